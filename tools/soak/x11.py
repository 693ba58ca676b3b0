"""What the soak run does on the X display: finds each console's windows by
process, places them, clicks, reads and closes message boxes, and asks the
consoles whether they still answer.

No window manager runs on the display. The consoles' windows are therefore
children of the root window, placed where the harness puts them, and a click
lands on whatever window is on top at that point: the harness checks that it
is the console's own before pressing.
"""
import subprocess
import time

from Xlib import X, XK, display, error, protocol
from Xlib.ext import xtest

MAIN_TITLE = "Controle de Fila - Ordanix"


class Display:
    def __init__(self, name):
        self.name = name
        self.d = display.Display(name)
        self.root = self.d.screen().root
        atom = self.d.intern_atom
        self.NET_WM_PID = atom("_NET_WM_PID")
        self.NET_WM_NAME = atom("_NET_WM_NAME")
        self.UTF8_STRING = atom("UTF8_STRING")
        self.WM_PROTOCOLS = atom("WM_PROTOCOLS")
        self.WM_DELETE_WINDOW = atom("WM_DELETE_WINDOW")
        self.NET_WM_PING = atom("_NET_WM_PING")
        # Qt answers a ping by sending it back to the root window for the
        # clients that select structure notifications or substructure
        # redirection there; the first is enough, and redirects nothing: the
        # harness is no window manager.
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.d.sync()
        self._pid = {}
        self._ping_serial = 0
        self.pongs = {}  # window id -> ping serial answered last

    # -- windows -----------------------------------------------------------

    def _window_pid(self, w):
        if w.id not in self._pid:
            try:
                prop = w.get_full_property(self.NET_WM_PID, X.AnyPropertyType)
                self._pid[w.id] = int(prop.value[0]) if prop and len(prop.value) else None
            except error.XError:
                return None
        return self._pid[w.id]

    def title(self, w):
        try:
            prop = w.get_full_property(self.NET_WM_NAME, self.UTF8_STRING)
            if prop and prop.value:
                v = prop.value
                return v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v)
            name = w.get_wm_name()
            return name if isinstance(name, str) else (name or b"").decode("latin-1")
        except error.XError:
            return ""

    def visible_windows(self):
        """(window, pid) of every mapped top-level window that is not an
        override-redirect one (tooltips and menus are)."""
        out = []
        try:
            children = self.root.query_tree().children
        except error.XError:
            return out
        for w in children:
            try:
                attrs = w.get_attributes()
            except error.XError:
                continue
            if attrs.map_state != X.IsViewable or attrs.override_redirect:
                continue
            pid = self._window_pid(w)
            if pid is not None:
                out.append((w, pid))
        return out

    def geometry(self, w):
        g = w.get_geometry()
        return g.x, g.y, g.width, g.height

    def move(self, w, x, y):
        w.configure(x=x, y=y)
        self.d.sync()

    def top_window_at(self, x, y):
        self.pointer_to(x, y)
        return self.root.query_pointer().child

    # -- input -------------------------------------------------------------

    def pointer_to(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.sync()

    def click(self, x, y):
        self.pointer_to(x, y)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()

    def keys(self, *names):
        """Presses the keys in order and lets them go in reverse: a chord."""
        codes = [self.d.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]
        for c in codes:
            xtest.fake_input(self.d, X.KeyPress, c)
        for c in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, c)
        self.d.sync()

    def focus(self, w):
        w.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
        self.d.sync()

    # -- message boxes -----------------------------------------------------

    def read_box(self, w, keep=None, tries=4):
        """The text of a message box, read from its picture (Qt's message
        box copies its text to the clipboard on Windows only); None when it
        cannot be read. The picture is kept in the file `keep` when given.
        A box just mapped may not be painted yet (a black picture): it is
        read again a moment later."""
        for attempt in range(tries):
            if attempt:
                time.sleep(0.25)
            text = self._read_box_once(w, keep)
            if text is not None:
                return text
        return None

    def _read_box_once(self, w, keep):
        env = {"DISPLAY": self.name, "PATH": "/usr/bin:/bin", "OMP_THREAD_LIMIT": "1"}
        try:
            shot = subprocess.run(["import", "-window", str(w.id), "png:-"], env=env, capture_output=True,
                                  timeout=5).stdout
            if not shot:
                return None
            if keep:
                with open(keep, "wb") as f:
                    f.write(shot)
            # The icon (saturated colours at its place) would be read as letters.
            sat = subprocess.run(["convert", "png:-", "-crop", "40x40+6+6", "+repage", "-colorspace", "HSL",
                                  "-format", "%[fx:maxima.g]", "info:"],
                                 input=shot, env=env, capture_output=True, timeout=5).stdout
            icon = float(sat or b"0") > 0.25
            page = subprocess.run(["convert", "png:-"] + (["-chop", "56x0"] if icon else []) +
                                  ["-resize", "200%", "-colorspace", "Gray", "png:-"],
                                  input=shot, env=env, capture_output=True, timeout=5).stdout
            out = subprocess.run(["tesseract", "stdin", "stdout", "-l", "por+eng", "--psm", "6"], input=page,
                                 env=env, capture_output=True, timeout=20)
        except (subprocess.SubprocessError, OSError, ValueError):
            return None
        lines = [l.strip() for l in out.stdout.decode("utf-8", "replace").splitlines()]
        text = " ".join(l for l in lines if l and l != "OK")
        return text or None

    def dismiss(self, w):
        try:
            self.focus(w)
            time.sleep(0.05)
            self.keys("Return")
        except error.XError:
            pass

    # -- liveness ----------------------------------------------------------

    def _client_message(self, w, data):
        ev = protocol.event.ClientMessage(window=w, client_type=self.WM_PROTOCOLS, data=(32, data))
        w.send_event(ev, event_mask=0)
        self.d.flush()

    def ping(self, w):
        """Sends a ping; its serial is found in pongs[w.id] once the program's
        event loop has answered it."""
        self._ping_serial += 1
        try:
            self._client_message(w, [self.NET_WM_PING, self._ping_serial, w.id, 0, 0])
        except error.XError:
            pass
        return self._ping_serial

    def ask_to_close(self, w):
        try:
            self._client_message(w, [self.WM_DELETE_WINDOW, X.CurrentTime, 0, 0, 0])
        except error.XError:
            pass

    def drain_events(self):
        while self.d.pending_events():
            ev = self.d.next_event()
            # A sent event keeps the high bit of its code.
            if ev.type & 0x7F == X.ClientMessage and ev.client_type == self.WM_PROTOCOLS:
                fmt, data = ev.data
                if fmt == 32 and data[0] == self.NET_WM_PING:
                    self.pongs[int(data[2])] = int(data[1])

