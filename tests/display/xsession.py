"""A real X display for the program: Xvfb, a window manager, the program as
scripts/run starts it, and a hand on the mouse and keyboard through XTEST
(xdotool). Nothing here calls into the program or posts events to its
widgets; what the program shows is read back from the screen, the window
list and the files it writes.

Standard library only, run with Debian's /usr/bin/python3."""

import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# The bound on any one wait, scaled on a slow machine like the other tests'.
SCALE = 1.0
try:
    SCALE = max(1.0, float(os.environ.get("ORVEX_TEST_TIME_SCALE", "1") or 1))
except ValueError:
    SCALE = 1.0

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "AddressSanitizer:DEADLYSIGNAL", "Segmentation fault", "malloc_consolidate",
                   "double free", "Aborted")


# The xdotool commands that give the program input.
PACED_COMMANDS = {"mousemove", "click", "mousedown", "mouseup", "key", "keydown", "keyup", "type", "windowactivate"}


class ScenarioFailure(AssertionError):
    pass


def _die_with_parent():
    """In a child before it runs: it is killed when the scenario's process
    goes, however that ends (a test runner's time-out kills it outright),
    so no display, window manager or program outlives a scenario."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def log(*words):
    print("[display]", *words, flush=True)


class Display:
    """Xvfb with openbox on a display of its own; the screen's framebuffer
    is an XWD file that Xvfb keeps current."""

    def __init__(self, width=1280, height=1024):
        self.tmp = tempfile.mkdtemp(prefix="orvex-display-")
        self.fbdir = os.path.join(self.tmp, "fb")
        os.mkdir(self.fbdir)
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-fbdir", self.fbdir,
             "-nolisten", "tcp", "-noreset", "+extension", "XTEST"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.tmp, "xvfb.log"), "w"),
            start_new_session=True, preexec_fn=_die_with_parent)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30 * SCALE
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip().isdigit():
            self.close()
            raise ScenarioFailure("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ)
        self.env["DISPLAY"] = self.name
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        config = os.path.join(self.tmp, "openbox")
        os.mkdir(config)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(self.env, XDG_CONFIG_HOME=config),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                                   preexec_fn=_die_with_parent)
        # The window manager owns the root's substructure once it is up.
        self.wait(lambda: self._wm_running(), "the window manager to start")
        self.size = (width, height)
        # Called after each input when the program runs slowed down (see
        # Program.wait_quiet).
        self.pace = None

    def _wm_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                             text=True).stdout
        return "window id" in out

    def wait(self, predicate, what, seconds=60):
        deadline = time.monotonic() + seconds * SCALE
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise ScenarioFailure(f"timed out waiting for {what}")
            time.sleep(0.1)

    # ---- input, through XTEST ------------------------------------------------------------

    def xdo(self, *args):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True)
        if self.pace and args and args[0] in PACED_COMMANDS:
            self.pace()
        return r.stdout.strip()

    def move(self, x, y):
        self.xdo("mousemove", "--sync", int(x), int(y))

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.xdo("click", "--repeat", repeat, "--delay", 60, button)

    def press(self, x, y, button=1):
        self.move(x, y)
        self.xdo("mousedown", button)

    def release(self, x, y, button=1):
        self.move(x, y)
        self.xdo("mouseup", button)

    def drag(self, start, end, steps=8, button=1):
        self.press(*start, button=button)
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
            time.sleep(0.03)
        self.release(*end, button=button)

    def key(self, *keys):
        for k in keys:
            self.xdo("key", "--delay", 40, k)
            time.sleep(0.05)

    def type(self, text):
        self.xdo("type", "--delay", 30, text)

    # ---- windows ----------------------------------------------------------------------

    def windows(self, name=None, pid=None):
        args = ["search", "--onlyvisible"]
        if pid:
            args += ["--pid", pid]
        args += ["--name", name if name else "."]
        out = self.xdo(*args)
        return [w for w in out.split() if w.isdigit()]

    def title(self, window):
        return self.xdo("getwindowname", window)

    def titles(self, pid=None):
        return [self.title(w) for w in self.windows(pid=pid)]

    def geometry(self, window):
        """Where the window's own area is on the screen: x, y, width, height."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))

    def wait_window(self, pattern, seconds=60, gone=False):
        """The first visible window whose title matches, or, with gone, that
        none does any more."""
        regex = re.compile(pattern)

        misses = 0

        def look():
            nonlocal misses
            found = [w for w in self.windows() if regex.search(self.title(w))]
            if gone:
                # Twice in a row: a window list read while another window
                # comes or goes can miss one that is still there.
                misses = misses + 1 if not found else 0
                return misses >= 2
            return found[0] if found else None

        found = self.wait(look, f"a window titled /{pattern}/" + (" to close" if gone else ""), seconds)
        if not gone:
            self.settle(found)
        return found

    def settle(self, window):
        """Waits for the window manager to have placed the window: its place
        the same twice in a row."""
        last = None

        def placed():
            nonlocal last
            try:
                now = self.geometry(window)
            except (KeyError, ValueError):
                return False
            same = now == last
            last = now
            if not same:
                time.sleep(0.15)
            return same

        self.wait(placed, "the window to be placed", 10)

    def activate(self, window):
        self.xdo("windowactivate", "--sync", window)
        time.sleep(0.2)

    # ---- the screen ----------------------------------------------------------------------

    def screen(self):
        """The whole screen as (width, height, rows of RGB bytes)."""
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        byte_order, bpp, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
        offset = header_size + ncolors * 12
        if bpp != 32:
            raise ScenarioFailure(f"unexpected framebuffer depth {bpp}")
        rows = []
        for y in range(height):
            line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * 4]
            if byte_order == 0:  # LSB first: B G R x
                rgb = bytearray(width * 3)
                rgb[0::3] = line[2::4]
                rgb[1::3] = line[1::4]
                rgb[2::3] = line[0::4]
            else:
                rgb = bytearray(width * 3)
                rgb[0::3] = line[1::4]
                rgb[1::3] = line[2::4]
                rgb[2::3] = line[3::4]
            rows.append(bytes(rgb))
        return width, height, rows

    def pixel(self, x, y):
        """One pixel's RGB, read from the framebuffer alone."""
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            fields = struct.unpack(">25I", f.read(100))
            header_size, byte_order, bytes_per_line, ncolors = fields[0], fields[7], fields[12], fields[19]
            f.seek(header_size + ncolors * 12 + int(y) * bytes_per_line + int(x) * 4)
            p = f.read(4)
        return (p[2], p[1], p[0]) if byte_order == 0 else (p[1], p[2], p[3])

    def shot(self, path, box=None):
        """A PNG of the screen (or of the box x, y, w, h) for a person to look at."""
        width, height, rows = self.screen()
        if box:
            x, y, w, h = box
            x, y = max(0, x), max(0, y)
            w, h = min(w, width - x), min(h, height - y)
            rows = [r[x * 3:(x + w) * 3] for r in rows[y:y + h]]
            width, height = w, h
        raw = b"".join(b"\0" + r for r in rows)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)
        return path

    def close(self):
        for p in (getattr(self, "wm", None), getattr(self, "xvfb", None)):
            if p and p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                    p.wait(5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        shutil.rmtree(self.tmp, ignore_errors=True)


class Program:
    """The program on fresh data and settings roots, started as scripts/run
    starts it: the simulation defaults first, then the program itself."""

    def __init__(self, display, bindir, workdir, fonts=None, args=(), simargs=()):
        self.display = display
        self.bindir = bindir
        self.workdir = workdir
        self.home = os.path.join(workdir, "data")
        self.config = os.path.join(workdir, "config")
        self.runtime = os.path.join(workdir, "runtime")
        for d in (self.home, self.config, self.runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.env = dict(display.env)
        self.env.update({
            "ORVEX_HOME": self.home,
            "ORVEX_CONFIG_DIR": self.config,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(workdir, "xdg-config"),
            "XDG_DATA_HOME": os.path.join(workdir, "xdg-data"),
            "HOME": workdir,
            "ASAN_OPTIONS": "halt_on_error=1:detect_leaks=1:abort_on_error=0",
            "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
            "LSAN_OPTIONS": "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp"),
        })
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if fonts:
            self.env["FONTCONFIG_FILE"] = fonts
        self.stderr_path = os.path.join(workdir, "program.stderr")
        simdefaults = os.path.join(bindir, "orvex-simdefaults")
        if os.access(simdefaults, os.X_OK):
            subprocess.run([simdefaults, *simargs], env=self.env, check=True, capture_output=True, timeout=60 * SCALE)
        program = os.path.join(bindir, "OrvexK4Q")
        if not os.access(program, os.X_OK):
            raise ScenarioFailure(f"there is no program {program}")
        self.proc = subprocess.Popen([*wrapper(), program, *args], env=self.env, cwd=workdir,
                                     stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "w"),
                                     start_new_session=True, preexec_fn=_die_with_parent)
        self.pid = self.proc.pid
        if wrapper():
            display.pace = self.wait_quiet

    def cpu_ticks(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            return None

    def wait_quiet(self, window=0.3, most=30):
        """Under a wrapper that slows the program many times (valgrind), an
        input's effect comes long after the input, later than the pauses and
        checks the scenarios make: this waits until the program has used
        less than a tenth of a core over a short window, so that the next
        input or look at the screen meets what the last input made. A
        program busy for longer (a run in progress) is left to the waits."""
        ticks = window * os.sysconf("SC_CLK_TCK")
        deadline = time.monotonic() + most
        while time.monotonic() < deadline:
            before = self.cpu_ticks()
            time.sleep(window)
            after = self.cpu_ticks()
            if before is None or after is None or after - before <= ticks / 10:
                return

    def stderr(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def check_alive(self):
        """Fails when the program died or a sanitizer spoke."""
        text = self.stderr()
        for mark in SANITIZER_MARKS:
            if mark in text:
                raise ScenarioFailure(f"the program reported '{mark}':\n{tail(text)}")
        if self.proc.poll() is not None:
            raise ScenarioFailure(f"the program ended with code {self.proc.returncode}:\n{tail(text)}")

    def wait_exit(self, seconds=60):
        try:
            code = self.proc.wait(seconds * SCALE)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure("the program did not end")
        text = self.stderr()
        for mark in SANITIZER_MARKS:
            if mark in text:
                raise ScenarioFailure(f"the program reported '{mark}' on its way out:\n{tail(text)}")
        return code

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()


def wrapper():
    """The command the program runs under, from ORVEX_PROGRAM_WRAPPER (for
    example valgrind and its options, as scripts/memcheck sets it): words
    split as a shell splits them, but never run by a shell."""
    return shlex.split(os.environ.get("ORVEX_PROGRAM_WRAPPER", ""))


def tail(text, lines=60):
    return "\n".join(text.splitlines()[-lines:])


class Scenario:
    """One scenario's display, program and screenshots; a step checks what
    a user would see and the program's health after it."""

    def __init__(self, name, size=(1280, 1024), subfolder=None):
        """size: the screen's; subfolder: the screenshots go into a folder of
        that name under the scenario's own, which stays as it is."""
        self.name = name
        self.size = size
        self.bindir = os.path.abspath(os.environ.get("ORVEX_BIN_DIR") or sys.argv[1])
        self.out = os.environ.get("ORVEX_DISPLAY_OUT") or os.path.join(os.getcwd(), "display-" + name)
        if subfolder:
            self.out = os.path.join(self.out, subfolder)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.work = tempfile.mkdtemp(prefix=f"orvex-{name}-")
        self.fonts = os.environ.get("ORVEX_FONTS_CONF")
        self.display = None
        self.program = None
        self.shots = 0

    def __enter__(self):
        self.display = Display(*self.size)
        return self

    def start(self, args=(), simargs=()):
        self.program = Program(self.display, self.bindir, self.work, self.fonts, args, simargs)
        return self.program

    def main_window(self):
        """The program's main window once it is up and the splash has gone."""
        d = self.display
        window = d.wait_window(r"^Orvex K4Q", seconds=60)
        d.wait(lambda: d.title(window) == "Orvex K4Q", "the main window to settle")
        return window

    def shot(self, label, box=None):
        self.shots += 1
        path = os.path.join(self.out, f"{self.shots:02d}-{label}.png")
        self.display.shot(path, box)
        return path

    def step(self, label):
        log(f"step: {label}")
        if self.program:
            self.program.check_alive()

    def __exit__(self, kind, value, trace):
        if kind is not None:
            try:
                self.shot("failure")
            except Exception:
                pass
            if self.program:
                sys.stderr.write("--- program stderr ---\n" + tail(self.program.stderr()) + "\n")
        if self.program:
            self.program.kill()
        if self.display:
            self.display.close()
        shutil.rmtree(self.work, ignore_errors=True)
        return False
