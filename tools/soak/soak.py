#!/usr/bin/env python3
"""Soak run: many real consoles on one private Firebird server and one call
panel, with tickets issued and "Chamar" pressed at random, then a comparison
of what the panel heard with what the database recorded.

    soak.py [STATIONS] [MINUTES] --bin BUILD/bin [--work DIR] [options]

Everything it starts it also stops: the server, the listener standing for the
call panel, an X display of its own (Xvfb), the ticket issuers and the
consoles. The exit status is 0 when every target is met, 1 when one is not,
2 when the run itself could not be carried out.
"""
import argparse
import datetime
import json
import os
import random
import secrets
import shutil
import signal
import subprocess
import sys
import threading
import time
from collections import Counter

# The harness's modules are read from the source tree: no compiled copies
# left beside them.
sys.dont_write_bytecode = True
import analise  # noqa: E402

try:
    import x11
    from Xlib import error as xerror
except ImportError as e:
    sys.exit("soak: %s (Debian package python3-xlib, for the system's python3)" % e)

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
FBSERVER = os.path.join(TOP, "tests", "fixture", "fbserver.sh")
SCHEMA = os.path.join(TOP, "schema", "fila.sql")
BANNER = os.path.join(TOP, "resources", "demo", "figuras", "BarraPrincipal.bmp")

# The queue types of the run, as the demo has them.
QUEUES = [(1, "CONSULTA", "CON"), (2, "PREFERENCIAL", "PRE"), (3, "EXAMES", "EXA")]

# Where the Call button stands in the console's window: the column of 150
# pixels at the right, below the 60-pixel header.
CALL_COLUMN = 150
HEADER = 60

TARGETS = ("two_desks", "unreported", "unannounced", "crashes", "hangs", "stalls", "paint")

# Where the clock stands in the console's header (x, y, width, height); it
# shows the seconds, so a window that paints changes it every second.
CLOCK = (650, 30, 90, 22)
# Longest the clock may stand still: a tick, and the probe's half-second look.
CLOCK_STILL = 2.0

# After the server is back, the stations reconnect and read their lists
# anew: stalls this long after it still belong to the freeze or the kill.
AFTERMATH = 30.0


class RunError(Exception):
    pass


def log(msg):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), msg), flush=True)


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def isql(path, script, check=True):
    """Runs an isql script (the password is inside it, on standard input)."""
    isql_bin = shutil.which("isql-fb") or shutil.which("isql") or "isql-fb"
    p = subprocess.run([isql_bin, "-q", "-bail"], input=script.encode("cp1252"), capture_output=True,
                       timeout=120, env=dict(os.environ, ISC_USER="", ISC_PASSWORD=""))
    out = p.stdout.decode("cp1252", "replace") + p.stderr.decode("cp1252", "replace")
    if check and (p.returncode != 0 or "Statement failed" in out or "SQL error" in out):
        raise RunError("isql failed on %s:\n%s" % (path, out))
    return out


def write_stacks(pid, path):
    """The stacks of every thread of a live process, by gdb; False when gdb
    is not there or fails. (The console leaves no core when it dies: it
    forbids them, for the secrets in its memory.)"""
    gdb = shutil.which("gdb")
    if not gdb:
        return False
    try:
        p = subprocess.run([gdb, "-batch", "-nx", "-ex", "set pagination off", "-ex", "thread apply all bt",
                            "-p", str(pid)],
                           capture_output=True, timeout=90, stdin=subprocess.DEVNULL)
    except (subprocess.SubprocessError, OSError):
        return False
    with open(path, "wb") as f:
        f.write(p.stdout + p.stderr)
    return p.returncode == 0


def sql_text(value):
    return "'" + value.replace("'", "''") + "'"


class Station:
    def __init__(self, number, folder):
        self.number = number
        self.name = "%02d" % number
        self.desk = number
        # The queue selection is not the desk number: the record names the
        # station by it, the panel by the desk.
        self.selecao = str(100 + number)
        self.folder = folder
        self.proc = None
        self.window = None
        self.rss_start = None
        self.rss_end = None
        self.ping_sent = None  # (serial, time) of the ping awaiting an answer
        self.last_answer = 0.0
        self.hung_since = None
        self.hangs = []
        self.crashed = None
        self.unprobed = False
        self.presses = 0
        self.open_boxes = {}


class Soak:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.bin = os.path.abspath(args.bin)
        self.rng = random.Random(args.seed)
        self.stations = []
        self.boxes = []
        self.issuers = []
        self.presses = []
        self.skipped_presses = 0
        self.listener = None
        self.xvfb = None
        self.x = None
        self.restart_at = None
        self.restarts = []
        self.freeze_at = None
        self.frozen = None  # the freeze under way: {"pid", "stopped"}
        self.thaw_lock = threading.Lock()
        self.freezes = []
        self.probe = None
        self.probe_log = os.path.join(self.work, "sonda.log")
        self.probe_end = None
        self.started = None
        self.server_dir = os.path.join(self.work, "server")
        self.db_path = os.path.join(self.work, "soak.fdb")
        self.operator_password = secrets.token_hex(8)

    # -- setting up --------------------------------------------------------

    def server_env(self):
        env = {}
        with open(os.path.join(self.server_dir, "server.env")) as f:
            for line in f:
                k, _, v = line.strip().partition("=")
                env[k] = v
        return env

    def connection(self):
        return "127.0.0.1/%s:%s" % (self.server_env()["PORT"], self.db_path)

    def sysdba_connect(self, create=False):
        env = self.server_env()
        if create:
            return "CREATE DATABASE %s USER 'SYSDBA' PASSWORD %s PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;\n" % (
                sql_text(self.connection()), sql_text(env["PASSWORD"]))
        return "CONNECT %s USER 'SYSDBA' PASSWORD %s;\n" % (sql_text(self.connection()), sql_text(env["PASSWORD"]))

    def start_server(self):
        p = subprocess.run(["bash", FBSERVER, "start", self.server_dir], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        if p.returncode != 0:
            raise RunError("fbserver.sh start failed: %s%s" % (p.stdout, p.stderr))
        log(p.stdout.strip())
        with open(SCHEMA, encoding="utf-8") as f:
            schema = f.read()
        queues = "".join("INSERT INTO GUICHE (INDICE, NOME, APELIDO, GUICHE) VALUES (%d, '%s', '%s', %d);\n" %
                         (i, nome, apelido, i) for i, nome, apelido in QUEUES)
        # Some tickets waiting from the start, so every console has a list.
        tickets = "".join(
            "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
            "VALUES (%d, CURRENT_DATE, %d, %d, 'N', CAST('NOW' AS TIMESTAMP));\n" % (1000 + k * 10 + n, t, n)
            for k, t in enumerate((1, 2)) for n in range(1, self.args.initial + 1))
        isql(self.db_path, self.sysdba_connect(create=True) + schema + "\nCOMMIT;\n" + queues +
             "SET GENERATOR GEN_GUICHE_TIPO TO %d;\n" % len(QUEUES) + tickets +
             "CREATE OR ALTER USER OPERADOR PASSWORD %s USING PLUGIN Srp;\n" % sql_text(self.operator_password) +
             "GRANT ALL ON GUICHELISTA TO OPERADOR;\nGRANT ALL ON GUICHE TO OPERADOR;\nCOMMIT;\n")

    def stop_server(self):
        subprocess.run(["bash", FBSERVER, "stop", self.server_dir], capture_output=True, stdin=subprocess.DEVNULL)

    def restart_server(self):
        pid = int(self.server_env().get("PID") or 0)
        t0 = time.time()
        if pid:
            # Killed, not stopped: the stations see a server that crashed.
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(1.0)
        p = subprocess.run(["bash", FBSERVER, "resume", self.server_dir], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        ok = p.returncode == 0
        self.restarts.append({"killed": t0, "back": time.time(), "ok": ok})
        log("server killed and %s (%.1f s)" % ("started again" if ok else "NOT started again", time.time() - t0))
        if not ok:
            log(p.stderr.strip())

    def server_pid(self):
        """The pid of this run's server, checked to be a Firebird server that
        lives under this run's folder (a stale pid may name anything)."""
        try:
            pid = int(self.server_env().get("PID") or 0)
            exe = os.readlink("/proc/%d/exe" % pid)
            with open("/proc/%d/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
        except (OSError, ValueError):
            return None
        root = ("FIREBIRD=" + self.server_env().get("ROOT", "")).encode()
        if os.path.basename(exe.replace(" (deleted)", "")) != "firebird" or root not in environ:
            return None
        return pid

    def freeze_server(self):
        """Stops the server's process (SIGSTOP): its sockets stay open and
        answer nothing, as a server whose machine is swapping or paused."""
        pid = self.server_pid()
        if not pid:
            log("server not found: no freeze")
            return
        os.kill(pid, signal.SIGSTOP)
        self.frozen = {"pid": pid, "stopped": time.time()}
        log("server frozen for %g s" % self.args.freeze)
        # On a timer of its own: the harness's loop may be reading boxes for
        # many seconds just then.
        self.thaw_timer = threading.Timer(self.args.freeze, self.thaw_server)
        self.thaw_timer.daemon = True
        self.thaw_timer.start()

    def thaw_server(self):
        with self.thaw_lock:
            if not self.frozen:
                return
            try:
                os.kill(self.frozen["pid"], signal.SIGCONT)
            except ProcessLookupError:
                pass
            self.freezes.append({"stopped": self.frozen["stopped"], "continued": time.time()})
            log("server running again after %.1f s" % (time.time() - self.frozen["stopped"]))
            self.frozen = None

    def phases(self):
        """(name, start, end) of the moments the stalls are told apart by."""
        out = [("freeze", f["stopped"], f["continued"] + AFTERMATH) for f in self.freezes]
        out += [("kill", r["killed"], r["back"] + AFTERMATH) for r in self.restarts]
        return out

    def start_probe(self):
        """The stall probe, for every console whose window answers pings."""
        windows = []
        for s in self.stations:
            if self.x.answers_ping(s.window):
                windows.append("%d=%s" % (s.window.id, s.name))
            else:
                s.unprobed = True
                log("console %s: its window does not answer _NET_WM_PING; its stalls are not measured" % s.name)
        self.probe = subprocess.Popen([sys.executable, os.path.join(HERE, "x11.py"), "probe", self.display,
                                       self.probe_log, str(self.args.probe_every), ",".join(map(str, CLOCK))] +
                                      windows,
                                      stdin=subprocess.DEVNULL)

    def stop_probe(self):
        if self.probe and self.probe.poll() is None:
            self.probe_end = time.time()
            self.probe.terminate()
            try:
                self.probe.wait(5)
            except subprocess.TimeoutExpired:
                self.probe.kill()
                self.probe.wait()

    def start_listener(self):
        port_file = os.path.join(self.work, "ouvinte.port")
        self.listener_log = os.path.join(self.work, "ouvinte.log")
        self.listener = subprocess.Popen([sys.executable, os.path.join(HERE, "ouvinte.py"), self.listener_log,
                                          port_file], stdin=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(port_file):
                with open(port_file) as f:
                    self.panel_port = int(f.read().strip())
                log("call panel listener on 127.0.0.1:%d" % self.panel_port)
                return
            if self.listener.poll() is not None:
                break
            time.sleep(0.05)
        raise RunError("the listener did not start")

    def start_display(self):
        cols = min(3, self.args.stations)
        rows = (self.args.stations + cols - 1) // cols
        self.tile = (800, 380)
        width, height = cols * self.tile[0], rows * self.tile[1] + 40
        r, w = os.pipe()
        # Xvfb chooses a free display number itself and writes it to the pipe.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
                                      "-nolisten", "tcp"], pass_fds=(w,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                c = f.read(1)
                if not c:
                    break
                number += c
        if not number.strip():
            raise RunError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        log("X display %s (%dx%d)" % (self.display, width, height))
        self.x = x11.Display(self.display)

    def write_station(self, st):
        os.makedirs(os.path.join(st.folder, "figuras"), exist_ok=True)
        exe = os.path.join(st.folder, "MOX")
        # The console reads config.ini beside its executable, as the system
        # resolves it (a symbolic link leads back to the build folder).
        try:
            os.link(os.path.join(self.bin, "MOX"), exe)
        except OSError:
            shutil.copy2(os.path.join(self.bin, "MOX"), exe)
        shutil.copy(BANNER, os.path.join(st.folder, "figuras", "BarraPrincipal.bmp"))
        lines = ["[sgbd]", "usuario=OPERADOR", "senha=" + self.operator_password, "fatura=" + self.connection(), "",
                 "[chamador]", "porta=%d" % self.panel_port, "ip=127.0.0.1", "guiche=%d" % st.desk,
                 "guicheselecao=" + st.selecao]
        with open(os.path.join(st.folder, "config.ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
        fd = os.open(os.path.join(st.folder, "instalacao.ini"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(b"[instalacao]\r\nsenha_padrao=\r\nchave_instalacao=\r\n")

    def console_env(self):
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "ISC_USER", "ISC_PASSWORD"):
            env.pop(k, None)
        return env

    def start_stations(self):
        env = self.console_env()
        for i in range(1, self.args.stations + 1):
            st = Station(i, os.path.join(self.work, "stations", "%02d" % i))
            self.write_station(st)
            out = open(os.path.join(st.folder, "console.log"), "wb")
            st.proc = subprocess.Popen([os.path.join(st.folder, "MOX")], cwd=st.folder, env=env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            out.close()
            self.stations.append(st)
        # Each window is placed on its own tile as soon as it shows.
        deadline = time.time() + 60
        while time.time() < deadline:
            self.handle_boxes()
            pending = [s for s in self.stations if s.window is None and s.proc.poll() is None]
            if not pending:
                break
            for w, pid in self.x.visible_windows():
                for s in pending:
                    if pid == s.proc.pid and self.x.title(w) == x11.MAIN_TITLE:
                        s.window = w
                        k = s.number - 1
                        self.x.move(w, (k % 3) * self.tile[0], (k // 3) * self.tile[1])
            time.sleep(0.2)
        missing = [s.name for s in self.stations if s.window is None]
        if missing:
            raise RunError("no window from console(s) %s" % " ".join(missing))
        log("%d consoles up" % len(self.stations))

    def start_issuers(self):
        log_file = open(os.path.join(self.work, "emissor.log"), "ab")
        for t, priority, every in ((1, False, self.args.every), (2, True, self.args.every * 3)):
            cmd = [os.path.join(self.bin, "emissor"), "--database", self.connection(), "--type", str(t),
                   "--every", str(every), "--user", "OPERADOR", "--password-stdin"]
            if priority:
                cmd.append("--priority")
            p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=log_file, stderr=subprocess.STDOUT)
            p.stdin.write((self.operator_password + "\n").encode())
            p.stdin.close()
            self.issuers.append(p)
        log_file.close()

    # -- during the run ----------------------------------------------------

    def station_of(self, pid):
        for s in self.stations:
            if s.proc.pid == pid:
                return s
        return None

    def handle_boxes(self):
        """Counts, reads and closes every message box the consoles show."""
        now = time.time()
        found = []
        for w, pid in self.x.visible_windows():
            s = self.station_of(pid)
            if s is None or (s.window is not None and w.id == s.window.id):
                continue
            try:
                if self.x.title(w) == x11.MAIN_TITLE:
                    continue
                if w.id not in s.open_boxes:
                    # Stamped when seen, before any is read: reading takes time.
                    found.append((w, s))
                    continue
                box = s.open_boxes[w.id]
                # Still there after Return: try again, then Escape.
                if now - box["last_try"] > 1.0:
                    box["tries"] += 1
                    box["last_try"] = now
                    if box["tries"] > 3:
                        self.x.focus(w)
                        self.x.keys("Escape")
                    else:
                        self.x.dismiss(w)
                    if box["tries"] == 8:
                        box["stuck"] = True
                        log("console %s: a box does not close: %s" % (s.name, box["text"]))
            except xerror.XError:
                continue
        for w, s in found:
            title = self.x.title(w)
            # Each box's picture stays in the work folder, for the one the
            # reading gets wrong or cannot read.
            shot = os.path.join(self.work, "caixas", "%s-%03d.png" % (s.name, len(self.boxes) + 1))
            os.makedirs(os.path.dirname(shot), exist_ok=True)
            text = self.x.read_box(w, keep=shot)
            box = {"time": now, "seen": now, "window": w.id, "station": s.name, "title": title, "tries": 0,
                   "last_try": time.time(),
                   "text": text if text is not None else "(not read; title %r; pictures in caixas/)" % title}
            s.open_boxes[w.id] = box
            self.boxes.append(box)
            log("box at console %s: %s" % (s.name, box["text"]))
            self.x.dismiss(w)
        visible = {w.id for w, _ in self.x.visible_windows()}
        for s in self.stations:
            for wid in [wid for wid in s.open_boxes if wid not in visible]:
                del s.open_boxes[wid]

    def check_processes(self):
        now = time.time()
        for s in self.stations:
            if s.crashed is None and s.proc.poll() is not None:
                s.crashed = {"time": now, "status": s.proc.returncode}
                log("console %s ended (status %s) at +%.0f s" % (s.name, s.proc.returncode,
                                                                  now - (self.started or now)))
        for p in self.issuers:
            if p.poll() is not None and not getattr(p, "reported", False):
                p.reported = True
                log("issuer ended (status %s)" % p.returncode)

    def check_pings(self, interval=5.0):
        """A console whose event loop has not answered a ping for hang_after
        seconds is hung (a modal box still answers: its loop runs)."""
        self.x.drain_events()
        now = time.time()
        for s in self.stations:
            if s.crashed or s.window is None:
                continue
            if s.ping_sent:
                serial, sent = s.ping_sent
                if self.x.pongs.get(s.window.id, 0) >= serial:
                    if s.hung_since is not None:
                        s.hangs[-1]["until"] = now
                        log("console %s answers again after %.1f s" % (s.name, now - s.hung_since))
                    s.hung_since = None
                    s.ping_sent = None
                    s.last_answer = now
                elif now - sent > self.args.hang_after and s.hung_since is None:
                    s.hung_since = sent
                    s.hangs.append({"since": sent, "until": None})
                    log("console %s does not answer for %.0f s" % (s.name, now - sent))
            if s.ping_sent is None and now - s.last_answer >= interval:
                s.ping_sent = (self.x.ping(s.window), now)

    def press(self):
        ready = [s for s in self.stations if not s.crashed and not s.open_boxes and s.hung_since is None]
        if not ready:
            self.skipped_presses += 1
            return
        s = self.rng.choice(ready)
        try:
            x, y, w, h = self.x.geometry(s.window)
            px, py = x + w - CALL_COLUMN // 2, y + HEADER + (h - HEADER) // 2
            # Another window (a box of a neighbour) may cover the button.
            top = self.x.top_window_at(px, py)
            if top is None or top.id != s.window.id:
                self.skipped_presses += 1
                return
            self.x.click(px, py)
        except xerror.XError:
            # The window went away meanwhile: the process check tells why.
            self.skipped_presses += 1
            return
        s.presses += 1
        self.presses.append({"time": time.time(), "station": s.name})

    def run(self):
        a = self.args
        os.makedirs(self.work, exist_ok=True)
        self.start_server()
        self.start_listener()
        self.start_display()
        self.start_stations()
        self.start_probe()
        self.start_issuers()
        # Let the first lists open before anything is measured.
        settle_until = time.time() + 3
        while time.time() < settle_until:
            self.handle_boxes()
            time.sleep(0.2)
        for s in self.stations:
            s.rss_start = rss_kib(s.proc.pid)
        self.rss_others_start = self.others_rss()
        self.started = time.time()
        end = self.started + a.minutes * 60
        if a.restart:
            self.restart_at = self.started + a.minutes * 30
        if a.freeze:
            # A quarter in, well before the kill in the middle, so that each
            # has its own aftermath.
            self.freeze_at = self.started + a.minutes * 15
        log("running %d stations for %g min, a press every %.2f s on average%s%s" %
            (len(self.stations), a.minutes, a.press_every,
             ", server frozen %g s at +%.0f s" % (a.freeze, self.freeze_at - self.started) if self.freeze_at else "",
             ", server killed and restarted at +%.0f s" % (self.restart_at - self.started) if self.restart_at else ""))
        next_press = self.started
        next_ping = self.started
        while time.time() < end:
            now = time.time()
            self.check_processes()
            self.handle_boxes()
            if now >= next_ping:
                self.check_pings()
                next_ping = now + 1.0
            if self.freeze_at and now >= self.freeze_at:
                self.freeze_at = None
                self.freeze_server()
            if self.restart_at and now >= self.restart_at:
                self.restart_at = None
                self.restart_server()
            if now >= next_press:
                self.press()
                next_press = now + self.rng.uniform(0.5, 1.5) * a.press_every
            if all(s.crashed for s in self.stations):
                log("every console has ended")
                break
            time.sleep(0.1)
        self.thaw_server()
        # What was started may still end: calls under way and their boxes.
        drain = time.time() + 5
        while time.time() < drain:
            self.check_processes()
            self.handle_boxes()
            self.check_pings()
            time.sleep(0.2)
        self.final_liveness()
        self.stop_probe()
        for s in self.stations:
            if not s.crashed:
                s.rss_end = rss_kib(s.proc.pid)
        self.rss_others_end = self.others_rss()
        self.stop_issuers()
        self.close_consoles()

    def final_liveness(self):
        """Every console still running must answer a last ping."""
        for s in self.stations:
            if not s.crashed and s.window is not None:
                s.ping_sent = (self.x.ping(s.window), time.time())
        deadline = time.time() + self.args.hang_after
        while time.time() < deadline:
            self.x.drain_events()
            if all(s.crashed or s.window is None or self.x.pongs.get(s.window.id, 0) >= s.ping_sent[0]
                   for s in self.stations):
                break
            self.handle_boxes()
            time.sleep(0.1)
        for s in self.stations:
            if not s.crashed and s.window is not None and self.x.pongs.get(s.window.id, 0) < s.ping_sent[0]:
                if s.hung_since is None:
                    s.hung_since = s.ping_sent[1]
                    s.hangs.append({"since": s.ping_sent[1], "until": None})
                log("console %s does not answer at the end" % s.name)

    def others_rss(self):
        out = {}
        try:
            pid = int(self.server_env().get("PID") or 0)
        except (OSError, ValueError):
            pid = 0
        if pid:
            out["firebird"] = rss_kib(pid)
        if self.listener:
            out["listener"] = rss_kib(self.listener.pid)
        for i, p in enumerate(self.issuers):
            out["issuer %d" % (i + 1)] = rss_kib(p.pid)
        return out

    # -- ending ------------------------------------------------------------

    def stop_issuers(self):
        for p in self.issuers:
            if p.poll() is None:
                p.kill()
        for p in self.issuers:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                pass

    def close_consoles(self):
        """Asks each console to close as its operator would; one that does not
        end within the time left is ended and counted as hung."""
        running = [s for s in self.stations if not s.crashed and s.proc.poll() is None]
        for s in running:
            self.x.ask_to_close(s.window)
        deadline = time.time() + 15
        while time.time() < deadline and any(s.proc.poll() is None for s in running):
            self.handle_boxes()
            time.sleep(0.2)
        self.unclosed = []
        for s in running:
            if s.proc.poll() is None:
                self.unclosed.append(s.name)
                path = os.path.join(s.folder, "pilhas-ao-fechar.txt")
                if write_stacks(s.proc.pid, path):
                    log("console %s did not close: its threads' stacks in %s" % (s.name, path))
                s.proc.kill()
                s.proc.wait()
            elif s.proc.returncode != 0:
                # Ended when asked, but not cleanly.
                s.crashed = {"time": time.time(), "status": s.proc.returncode, "at_close": True}

    def cleanup(self):
        # A stopped server would not even stop.
        self.thaw_server()
        self.stop_probe()
        for s in self.stations:
            if s.proc and s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait()
        self.stop_issuers()
        if self.listener and self.listener.poll() is None:
            self.listener.terminate()
            self.listener.wait()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        self.stop_server()

    # -- the database's side -----------------------------------------------

    def read_records(self):
        out = isql(self.db_path, self.sysdba_connect() +
                   "SET HEADING OFF;\n"
                   "SELECT 'ROW|' || G.INDICE || '|' || G.SENHA || '|' || COALESCE(GN.APELIDO, '') || '|' || "
                   "CAST(G.DATA AS DATE) || '|' || COALESCE(G.STATUS, '') || '|' || "
                   "COALESCE(G.NR_GUICHE_CHAMOU, '') || '|' || "
                   "COALESCE(CAST(G.DATAUSER2 AS VARCHAR(24)), '') || '|' || "
                   "COALESCE(CAST(G.DATAUSER1 AS VARCHAR(24)), '') "
                   "FROM GUICHELISTA G LEFT JOIN GUICHE GN ON GN.GUICHE = G.GUICHE "
                   "WHERE G.DATA >= CAST(%s AS DATE);\n" % sql_text(
                       datetime.date.fromtimestamp(self.started).isoformat()))
        records = []
        for line in out.splitlines():
            line = line.strip()
            if not line.startswith("ROW|"):
                continue
            f = line.split("|")

            def stamp(text):
                try:
                    return datetime.datetime.fromisoformat(text[:19]).timestamp() if text else None
                except ValueError:
                    return None
            records.append({"indice": int(f[1]), "senha": int(f[2]), "apelido": f[3],
                            "day": datetime.date.fromisoformat(f[4]), "status": f[5],
                            "nr_guiche": f[6] or None, "called_at": stamp(f[7]), "created_at": stamp(f[8])})
        return records

    # -- the report --------------------------------------------------------

    def report(self):
        with open(self.listener_log, encoding="ascii") as f:
            connections = analise.parse_listener_log(f.read())
        stations = {s.desk: {"name": s.name, "selecao": s.selecao} for s in self.stations}
        records = self.read_records()
        probe = {"pings": [], "answers": {}, "mapped": {}, "gone": {}, "cpu": None}
        if os.path.exists(self.probe_log):
            with open(self.probe_log, encoding="ascii") as f:
                probe = analise.parse_probe_log(f.read())
        # A box counts from when it was mapped, not from when the harness,
        # busy reading another, came to it.
        for b in self.boxes:
            b["time"] = analise.mapped_at(probe["mapped"], b["window"], b["seen"])
        r = analise.analyse(connections, stations, records, self.boxes, called_since=self.started - 1)
        issued = sum(1 for rec in records) - 2 * self.args.initial
        lines = []  # the whole report, kept in relatorio.txt
        shown = []  # what is printed: long lists cut short

        def out(line):
            lines.append(line)
            shown.append(line)

        def details(items):
            lines.extend(items)
            shown.extend(items[:self.args.details])
            if len(items) > self.args.details:
                shown.append("    ... and %d more in relatorio.txt" % (len(items) - self.args.details))
        waived = set(self.args.waive)
        failed = []

        def target(name, count, label):
            ok = count == 0
            state = "ok" if ok else ("FAIL (waived)" if name in waived else "FAIL")
            if not ok and name not in waived:
                failed.append(name)
            out("%-44s %6d   target 0: %s" % (label, count, state))

        a = self.args
        out("== soak: %d stations, %g min, a press every %.2f s, issuers every %d and %d s%s%s" % (
            len(self.stations), a.minutes, a.press_every, a.every, a.every * 3,
            "; server frozen %s" % ", ".join("%.1f s at +%.0f s" % (x["continued"] - x["stopped"],
                                                                   x["stopped"] - self.started)
                                             for x in self.freezes) if self.freezes else "",
            "; server killed and restarted %s" % ", ".join(
                "at +%.0f s (%s)" % (x["killed"] - self.started, "back" if x["ok"] else "NOT back")
                for x in self.restarts) if self.restarts else ""))
        out("%-44s %6d   (%d not made: a box open or the button covered)" % (
            "calls pressed", len(self.presses), self.skipped_presses))
        out("%-44s %6d   (connections %d, of which %d sent nothing, %d malformed, %d unknown desk)" % (
            "announcements", len(r["announcements"]), r["connections"], r["empty_connections"],
            len(r["malformed"]), len(r["unknown_desk"])))
        out("%-44s %6d   (tickets issued during the run: %d, waiting at the start: %d)" % (
            "records (tickets called, committed)", len(r["records"]), issued, 2 * a.initial))
        out("%-44s %6d" % ("tickets announced more than once", len(r["announced_more_than_once"])))
        details(["    %-20s desks %s" % (analise.ticket_name(key), " ".join("%02d" % d for d in desks))
                 for key, desks in sorted(r["announced_more_than_once"].items())])
        target("two_desks", len(r["announced_by_two_desks"]), "tickets announced by two or more desks")
        nr = r["announced_not_recorded"]
        unreported = [x for x in nr if not x["reported"]]
        out("%-44s %6d   (reported to the operator: %d)" % ("announced, not recorded", len(nr),
                                                              len(nr) - len(unreported)))
        details(["    %-20s desk %02d at %s, %s: %s" % (
            analise.ticket_name(x["key"]), x["desk"], time.strftime("%H:%M:%S", time.localtime(x["accepted"])),
            x["database"], "reported: " + " / ".join(x["boxes"]) if x["reported"] else "NOT reported" + (
                " (a box %.1f s after: %s)" % x["late_box"] if x["late_box"] else "")) for x in nr])
        target("unreported", len(unreported), "announced, not recorded, not reported")
        target("unannounced", len(r["recorded_not_announced"]), "records without an announcement")
        details(["    %-20s NR_GUICHE_CHAMOU %s (desk %s)" % (
            analise.ticket_name((rec["senha"], rec["apelido"][:3], rec["day"])), rec["nr_guiche"],
            "%02d" % rec["desk"] if rec["desk"] else "?") for rec in r["recorded_not_announced"]])
        out("%-44s %6d" % ("boxes shown", len(self.boxes)))
        for text, n in Counter(b["text"] for b in self.boxes).most_common():
            at = Counter(b["station"] for b in self.boxes if b["text"] == text)
            out("    %4d x %s   [consoles %s]" % (n, text.replace("\n", " | "),
                                                  " ".join("%s:%d" % kv for kv in sorted(at.items()))))
        for name, start, end in self.phases():
            first = {}
            for b in sorted(self.boxes, key=lambda b: b["time"]):
                if start <= b["time"] <= end and b["station"] not in first:
                    first[b["station"]] = b["time"] - start
            if first:
                out("    after the %s at +%.0f s, the first box came at %d consoles after %.1f to %.1f s "
                    "(median %.1f s)" % (name, start - self.started, len(first), min(first.values()),
                                         max(first.values()), sorted(first.values())[len(first) // 2]))
            else:
                out("    after the %s at +%.0f s, no console showed a box" % (name, start - self.started))
        crashes = [s for s in self.stations if s.crashed]
        target("crashes", len(crashes), "crashes (consoles that died)")
        for s in crashes:
            st = s.crashed["status"]
            out("    console %s: %s at +%.0f s%s; its output in stations/%s/console.log" % (
                s.name, "signal %d" % -st if st < 0 else "status %d" % st, s.crashed["time"] - self.started,
                " (when asked to close)" if s.crashed.get("at_close") else "", s.name))
        stuck = [b for b in self.boxes if b.get("stuck")]
        # A freeze is a silence of its own length: presses meanwhile may be
        # refused without a word once the operator was told.
        silent = analise.silent_stretches(self.presses, r["announcements"], self.boxes, records,
                                          min_span=max(30.0, a.freeze + 10.0))
        hung = [s for s in self.stations if s.hangs or s.name in self.unclosed or s.name in silent or
                any(b["station"] == s.name for b in stuck)]
        target("hangs", len(hung), "hangs (no answer, box stuck, calls stop)")
        for s in self.stations:
            for h in s.hangs:
                out("    console %s: no answer from +%.0f s%s" % (
                    s.name, h["since"] - self.started,
                    " to +%.0f s" % (h["until"] - self.started) if h["until"] else " to the end"))
            for b in stuck:
                if b["station"] == s.name:
                    out("    console %s: a box would not close: %s" % (s.name, b["text"]))
            for f, t, n in silent.get(s.name, []):
                out("    console %s: %d presses from +%.0f s to +%.0f s came to nothing (no call, no box; "
                    "tickets waiting)" % (s.name, n, f - self.started, t - self.started))
            if s.name in self.unclosed:
                stacks = os.path.join(s.folder, "pilhas-ao-fechar.txt")
                out("    console %s: did not close when asked%s" % (
                    s.name, "; stacks in %s" % os.path.relpath(stacks, self.work) if os.path.exists(stacks) else ""))
        stalled = self.report_stalls(probe, out, details, target)
        for i, p in enumerate(self.issuers):
            if getattr(p, "reported", False):
                out("issuer %d ended during the run (status %s)" % (i + 1, p.returncode))
        out("memory (RSS, MiB)                             start      end")
        for s in self.stations:
            out("    console %s (%3d presses)                %8s %8s" % (s.name, s.presses, mib(s.rss_start),
                                                                       mib(s.rss_end)))
        for k in self.rss_others_start:
            out("    %-36s %8s %8s" % (k, mib(self.rss_others_start.get(k)), mib(self.rss_others_end.get(k))))
        out("result: %s" % ("all targets met" if not failed else "targets not met: " + ", ".join(failed)))
        print("\n".join(shown), flush=True)
        with open(os.path.join(self.work, "relatorio.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(self.work, "relatorio.json"), "w", encoding="utf-8") as f:
            json.dump({
                "presses": len(self.presses), "announcements": len(r["announcements"]),
                "records": len(r["records"]),
                "announced_more_than_once": len(r["announced_more_than_once"]),
                "announced_by_two_desks": len(r["announced_by_two_desks"]),
                "announced_not_recorded": len(nr), "unreported": len(unreported),
                "recorded_not_announced": len(r["recorded_not_announced"]), "boxes": len(self.boxes),
                "crashes": len(crashes), "hangs": len(hung),
                "stalled": len(stalled["over"]), "longest_stall_ms": stalled["longest"],
                "clock_still": len(stalled["still"]), "longest_clock_still_s": stalled["longest_still"],
                "failed": failed,
            }, f, indent=1)
        return 1 if failed else 0


    def report_stalls(self, probe, out, details, target):
        """From the probe: the longest hold of each console's event loop (the
        answers to its pings) and the longest its clock stood still (what it
        painted), over the whole run and around the freeze and the kill."""
        until = {}
        for s in self.stations:
            ends = [t for t in (self.probe_end, probe["gone"].get(s.name),
                                s.crashed["time"] if s.crashed else None) if t]
            until[s.name] = min(ends) if ends else time.time()
        pings = [p for p in probe["pings"] if p[3] >= self.started]
        held = analise.stalls(pings, probe["answers"], until)
        still = {s.name: analise.clock_still(probe["clock"][s.name], self.started, until[s.name])
                 for s in self.stations if probe["clock"].get(s.name)}
        phases = self.phases()
        names = [n for n in ("freeze", "kill") if any(p[0] == n for p in phases)]
        result = {"over": [], "longest": {}, "still": [], "longest_still": {}}

        def table(series, limit, unit, title, over, longest):
            digits = 1 if unit == 1 else 0
            out("%-44s %9s%s" % (title, "whole run", "".join("%9s" % n for n in names)))
            found = []
            for s in self.stations:
                h = series.get(s.name)
                if s.unprobed or not h:
                    out("    console %s %40s" % (s.name, "not measured"))
                    over.append(s.name)
                    continue
                whole = analise.longest(h)
                row = {"whole": round(whole[0] * unit, digits)}
                for n in names:
                    row[n] = round(max(analise.longest(h, a, b)[0] for name, a, b in phases if name == n) * unit,
                                   digits)
                longest[s.name] = row
                out("    console %s %37.*f%s   at +%.0f s" % (s.name, digits, row["whole"],
                                                             "".join("%9.*f" % (digits, row[n]) for n in names),
                                                             whole[1] - self.started))
                if whole[0] > limit:
                    over.append(s.name)
                for f, t, m in analise.episodes(h, limit):
                    during = [n for n, a, b in phases if f <= b and t >= a]
                    found.append((f, s.name, m, during))
            return found

        limit = self.args.stall_limit / 1000.0
        found = table(held, limit, 1000, "longest stall of the window's loop (ms)", result["over"],
                      result["longest"])
        target("stalls", len(result["over"]), "windows stalled past %g ms" % self.args.stall_limit)
        details(["    console %s: %6.0f ms from +%.1f s%s" % (
            name, m * 1000, f - self.started, " (%s)" % ", ".join(during) if during else "")
            for f, name, m, during in sorted(found)])
        found = table(still, CLOCK_STILL, 1, "longest the clock stood still (s)", result["still"],
                      result["longest_still"])
        target("paint", len(result["still"]), "windows whose clock stood still past %g s" % CLOCK_STILL)
        details(["    console %s: %6.1f s from +%.1f s%s" % (
            name, m, f - self.started, " (%s)" % ", ".join(during) if during else "")
            for f, name, m, during in sorted(found)])
        answered = sum(1 for p in pings if p[0] in probe["answers"])
        late = sorted(p[3] - p[2] for p in pings)
        if late:
            cpu = probe["cpu"]
            out("probe: %d pings, %d answered, one every %g ms per window; its own lateness max %.0f ms, "
                "99%% within %.0f ms; its CPU %s" % (
                    len(pings), answered, self.args.probe_every * 1000, late[-1] * 1000,
                    late[int(len(late) * 0.99)] * 1000, "%.1f s" % (cpu[0] + cpu[1]) if cpu else "not known"))
        return result


def mib(kib):
    return "-" if kib is None else "%.1f" % (kib / 1024.0)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Soak run of many consoles on one server and one call panel.")
    p.add_argument("stations", nargs="?", type=int, default=15)
    p.add_argument("minutes", nargs="?", type=float, default=10)
    p.add_argument("--bin", required=True, help="folder of the built MOX and emissor")
    p.add_argument("--work", default=None, help="folder for the run (emptied first)")
    p.add_argument("--press-every", type=float, default=None,
                   help="mean seconds between presses of Chamar (default: 1.4 s for 15 stations, scaled)")
    p.add_argument("--every", type=int, default=2, help="seconds between tickets of the ordinary issuer")
    p.add_argument("--initial", type=int, default=10, help="tickets of each of two queues waiting at the start")
    p.add_argument("--restart", dest="restart", action="store_true", default=None,
                   help="kill the server in the middle and start it again (default for 5 minutes or more)")
    p.add_argument("--no-restart", dest="restart", action="store_false")
    p.add_argument("--freeze", type=float, default=None, metavar="SECONDS",
                   help="stop the server's process (SIGSTOP) for that long a quarter into the run "
                        "(default 20 for 5 minutes or more)")
    p.add_argument("--no-freeze", dest="freeze", action="store_const", const=0.0)
    p.add_argument("--probe-every", type=float, default=0.15, metavar="SECONDS",
                   help="seconds between pings of the stall probe to each window")
    p.add_argument("--stall-limit", type=float, default=100.0, metavar="MS",
                   help="longest hold of a window's event loop that meets the target")
    p.add_argument("--hang-after", type=float, default=10.0,
                   help="seconds without an answer to a ping after which a console counts as hung")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--details", type=int, default=25, help="lines printed of each list (all are in relatorio.txt)")
    p.add_argument("--waive", default="", help="comma-separated targets reported but not failed: " +
                   ", ".join(TARGETS))
    a = p.parse_args(argv)
    if not 1 <= a.stations <= 99:
        p.error("stations: 1 to 99 (the desk field of the message has two digits)")
    if a.minutes <= 0:
        p.error("minutes must be positive")
    if a.restart is None:
        a.restart = a.minutes >= 5
    if a.freeze is None:
        a.freeze = 20.0 if a.minutes >= 5 else 0.0
    if a.freeze < 0:
        p.error("--freeze: seconds, 0 for none")
    if a.freeze and a.restart and a.minutes * 15 + a.freeze + 10 > a.minutes * 30:
        p.error("--freeze: too long to end 10 s before the kill in the middle of the run")
    if a.freeze and a.minutes * 15 + a.freeze + 10 > a.minutes * 60:
        p.error("--freeze: too long for the run")
    if a.probe_every <= 0:
        p.error("--probe-every must be positive")
    if a.press_every is None:
        a.press_every = 1.4 * 15 / max(a.stations, 1) if a.stations < 15 else 1.4
        a.press_every = min(a.press_every, 3.0)
    if a.seed is None:
        a.seed = random.randrange(1 << 30)
    a.waive = [w for w in a.waive.replace(" ", "").split(",") if w]
    for w in a.waive:
        if w not in TARGETS:
            p.error("unknown target %r (one of %s)" % (w, ", ".join(TARGETS)))
    if a.work is None:
        a.work = os.path.join(TOP, "build", "soak")
    return a


def main(argv):
    a = parse_args(argv)
    for tools in (("Xvfb",), ("isql-fb", "isql"), ("import",), ("convert",)):
        if not any(shutil.which(t) for t in tools):
            print("soak: %s not found" % tools[0], file=sys.stderr)
            return 2
    for prog in ("MOX", "emissor"):
        if not os.access(os.path.join(a.bin, prog), os.X_OK):
            print("soak: %s not found in %s (build first)" % (prog, a.bin), file=sys.stderr)
            return 2
    if not shutil.which("tesseract"):
        print("soak: tesseract not found: message boxes are counted, not read", file=sys.stderr)
    if os.path.isdir(a.work):
        subprocess.run(["bash", FBSERVER, "stop", os.path.join(a.work, "server")], capture_output=True)
        shutil.rmtree(a.work)
    log("seed %d, work folder %s" % (a.seed, a.work))
    soak = Soak(a)

    def interrupted(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, interrupted)
    try:
        soak.run()
        soak.listener.terminate()
        soak.listener.wait()
        return soak.report()
    except RunError as e:
        print("soak: %s" % e, file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("soak: interrupted", file=sys.stderr)
        return 2
    finally:
        soak.cleanup()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
