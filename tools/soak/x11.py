"""What the soak run does on the X display: finds each console's windows by
process, places them, clicks, reads and closes message boxes, and asks the
consoles whether they still answer.

No window manager runs on the display. The consoles' windows are therefore
children of the root window, placed where the harness puts them, and a click
lands on whatever window is on top at that point: the harness checks that it
is the console's own before pressing.
"""
import os
import select
import signal
import subprocess
import sys
import time
import zlib

from Xlib import X, XK, display, error, protocol
from Xlib.ext import xtest

MAIN_TITLE = "Controle de Fila - Ordanix"

# The fourth word of a ping tells whose it is: the harness's own liveness
# pings carry 0, the stall probe's this one ("SOND"). Both see every answer.
PROBE_TAG = 0x534F4E44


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
        read again a moment later.

        Boxes without a parent all open in the middle of the screen, one on
        another, and Xvfb keeps no picture of what is covered: the box is
        raised first, and its program paints it anew."""
        try:
            w.configure(stack_mode=X.Above)
            self.d.sync()
            time.sleep(0.1)
        except error.XError:
            pass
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

    def answers_ping(self, w):
        """Whether the window says in WM_PROTOCOLS that it answers pings."""
        try:
            return self.NET_WM_PING in w.get_wm_protocols()
        except error.XError:
            return False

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
                if fmt == 32 and data[0] == self.NET_WM_PING and data[3] == 0:
                    self.pongs[int(data[2])] = int(data[1])



# -- the stall probe ---------------------------------------------------------

class Probe:
    """Pings each console's window every `interval` seconds and writes when
    each answer came back. Qt answers _NET_WM_PING from the window's thread
    when its event loop handles the message, so the time to the answer is how
    long that loop was held. It runs in a process of its own: the harness's
    own waits (reading a box takes a second) would otherwise be counted as
    the consoles' stalls.

    One ping per window is out at a time; a ping still unanswered is sent
    again once a second, so a lost one cannot look like a stall that never
    ends. The log, one line per event, tab-separated, times in seconds since
    the epoch:

        P  serial  station  due  sent     a ping (due: when it was meant to go)
        A  serial  received               its answer
        M  window  mapped                 a top-level window was mapped
        K  station seen                   the window's clock shows another time
        G  station time                   the window is gone
        C  user    system                 the probe's own CPU seconds, at its end
    """

    RESEND = 1.0
    # The clock is looked at this often: it ticks once a second, so a window
    # that paints shows a change at least every 1.5 s.
    LOOK = 0.5

    def __init__(self, name, windows, interval, log, clock=None):
        self.d = display.Display(name)
        self.root = self.d.screen().root
        self.PROTOCOLS = self.d.intern_atom("WM_PROTOCOLS")
        self.PING = self.d.intern_atom("_NET_WM_PING")
        # Structure: the answers come back to the root; substructure: when a
        # box is mapped, to the millisecond, however busy the harness is.
        self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.d.set_error_handler(self._x_error)
        self.windows = windows  # window id -> station name
        self.objects = {wid: self.d.create_resource_object("window", wid) for wid in windows}
        self.interval = interval
        self.log = log
        self.serial = 0
        self.out = {}  # window id -> (serial, sent) of the ping awaiting its answer
        self.gone = set()
        self.stopping = False
        now = time.time()
        n = max(len(windows), 1)
        # Spread over the interval, so the pings do not come in bursts.
        self.due = {wid: now + k * interval / n for k, wid in enumerate(sorted(windows))}
        # The clock's rectangle in the window (x, y, width, height): a window
        # that answers pings may still paint nothing.
        self.clock = clock
        self.look_at = {wid: now + k * self.LOOK / n for k, wid in enumerate(sorted(windows))}
        self.shown = {}

    def _x_error(self, err, request):
        wid = getattr(err, "resource_id", None)
        if wid in self.windows and wid not in self.gone:
            self.gone.add(wid)
            self.write("G", self.windows[wid], "%.6f" % time.time())

    def write(self, *fields):
        self.log.write("\t".join(str(f) for f in fields) + "\n")

    def send(self, wid, due, now):
        self.serial += 1
        ev = protocol.event.ClientMessage(window=wid, client_type=self.PROTOCOLS,
                                          data=(32, [self.PING, self.serial, wid, PROBE_TAG, 0]))
        self.objects[wid].send_event(ev, event_mask=0)
        self.out[wid] = (self.serial, now)
        self.write("P", self.serial, self.windows[wid], "%.6f" % due, "%.6f" % now)

    def look(self, wid, now):
        x, y, w, h = self.clock
        try:
            img = self.objects[wid].get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        except error.XError:
            return
        crc = zlib.crc32(img.data)
        if self.shown.get(wid) != crc:
            self.shown[wid] = crc
            self.write("K", self.windows[wid], "%.6f" % time.time())

    def read_events(self):
        while self.d.pending_events():
            ev = self.d.next_event()
            now = time.time()
            kind = ev.type & 0x7F
            if kind == X.ClientMessage and ev.client_type == self.PROTOCOLS:
                fmt, data = ev.data
                if fmt == 32 and data[0] == self.PING and data[3] == PROBE_TAG:
                    wid = int(data[2])
                    self.write("A", int(data[1]), "%.6f" % now)
                    if wid in self.out and self.out[wid][0] <= int(data[1]):
                        del self.out[wid]
            elif kind == X.MapNotify:
                self.write("M", ev.window.id, "%.6f" % now)

    def run(self):
        last_flush = time.time()
        while not self.stopping:
            now = time.time()
            for wid in self.windows:
                if wid in self.gone:
                    continue
                pending = self.out.get(wid)
                if pending is None and now >= self.due[wid]:
                    self.send(wid, self.due[wid], now)
                    # A late probe keeps its rhythm instead of catching up.
                    self.due[wid] = max(self.due[wid] + self.interval, now)
                elif pending is not None and now - pending[1] >= self.RESEND:
                    self.send(wid, pending[1] + self.RESEND, now)
            self.d.flush()
            self.read_events()
            if self.clock:
                for wid in self.windows:
                    if wid not in self.gone and now >= self.look_at[wid]:
                        self.look(wid, now)
                        self.look_at[wid] = max(self.look_at[wid] + self.LOOK, now)
                # Answers that came in during the looks' round trips wait in
                # the library's queue, where select() does not see them.
                self.read_events()
            if now - last_flush > 0.5:
                self.log.flush()
                last_flush = now
            wait = min([self.due[w] for w in self.windows if w not in self.gone and w not in self.out] +
                       [self.out[w][1] + self.RESEND for w in self.out] + [now + 0.5] +
                       ([self.look_at[w] for w in self.windows if w not in self.gone] if self.clock else [])) - \
                time.time()
            if wait > 0:
                try:
                    select.select([self.d.fileno()], [], [], wait)
                except InterruptedError:
                    pass
            self.read_events()
        t = os.times()
        self.write("C", "%.3f" % t.user, "%.3f" % t.system)
        self.log.flush()


def probe_main(argv):
    """x11.py probe DISPLAY LOG INTERVAL CLOCK WINDOW=STATION...; CLOCK is
    X,Y,WIDTH,HEIGHT or "-"; ends on SIGTERM."""
    name, log_path, interval = argv[0], argv[1], float(argv[2])
    clock = tuple(int(v) for v in argv[3].split(",")) if argv[3] != "-" else None
    windows = {}
    for arg in argv[4:]:
        wid, _, station = arg.partition("=")
        windows[int(wid)] = station
    try:
        # Its answers are only as punctual as its own turn on the processor.
        os.nice(-5)
    except OSError:
        pass
    with open(log_path, "w", encoding="ascii") as log:
        p = Probe(name, windows, interval, log, clock)

        def stop(signum, frame):
            p.stopping = True

        signal.signal(signal.SIGTERM, stop)
        p.run()


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] != "probe":
        sys.exit("usage: x11.py probe DISPLAY LOG INTERVAL CLOCK WINDOW=STATION...")
    probe_main(sys.argv[2:])
