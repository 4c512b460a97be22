"""What every journey stands on: a desktop session of its own for the real program.

A journey gets an X server (Xvfb), a private session bus, the accessibility bus with its
registry, fresh home and XDG folders, the stand-in services it asks for, and the program started
from its own executable. It then drives the window only as a person can: through the
accessibility tree (pyatspi) and through keys and clicks (xdotool). Nothing here calls the
program's code.

When a journey fails, the session prints what the accessibility tree showed and keeps a
screenshot in the journey's output folder.
"""
import base64
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
STANDINS = os.path.join(HERE, "standins")

# Every wait of a journey ends here at the latest; a healthy journey needs a fraction of it.
DEFAULT_WAIT = 30.0

# The letters beyond ASCII that journeys type. They are put on free keys of the display's keyboard
# before the program starts. xdotool would otherwise bind each to a spare key just before pressing
# it and unbind it after; a program that reads the keyboard's new layout only after the key press
# arrives (as a busy machine makes it) receives a key with no letter and the letter is lost.
TYPED_LETTERS = "âé"


def _put_letters_on_free_keys(display_name, letters):
    """Binds each letter that has no key on the display's keyboard to a key that has nothing."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise JourneyFailure(f"cannot open the display {display_name} to set up its keyboard")
    try:
        low, high, per_key = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        table = x11.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per_key))
        present, free = set(), []
        for i in range(count):
            row = [table[i * per_key.value + j] for j in range(per_key.value)]
            present.update(symbol for symbol in row if symbol)
            if not any(row):
                free.append(low.value + i)
        x11.XFree(table)
        # Latin-1 letters are their own key symbols; every other letter is 0x01000000 + its code.
        wanted = []
        for letter in letters:
            symbol = ord(letter) if 0xA0 <= ord(letter) <= 0xFF else 0x01000000 + ord(letter)
            if symbol not in present and symbol not in wanted:
                wanted.append(symbol)
        # One free key stays free for xdotool's own use.
        if len(wanted) >= len(free):
            raise JourneyFailure(f"the display's keyboard has {len(free)} free keys for {len(wanted)} letters")
        for key, symbol in zip(free, wanted):
            row = (ctypes.c_ulong * 2)(symbol, symbol)
            x11.XChangeKeyboardMapping(display, key, 2, row, 1)
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


class JourneyFailure(AssertionError):
    pass


def wait_until(what, condition, timeout=DEFAULT_WAIT, interval=0.1):
    """Polls `condition` until it gives something true, which is returned."""
    start = time.monotonic()
    end = start + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                if time.monotonic() - start > 1.0:
                    print(f"  waited {time.monotonic() - start:.1f} s for {what}", flush=True)
                return value
        except Exception as error:  # the tree changes under our feet; try again
            last_error = error
        if time.monotonic() > end:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise JourneyFailure(f"timed out waiting for {what}{detail}")
        time.sleep(interval)


class Session:
    """One journey's desktop. Use as a context manager; `app()` starts the program."""

    def __init__(self, name, executable, out_dir):
        self.name = name
        self.executable = executable
        self.out = os.path.abspath(out_dir)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.root = os.path.join(self.out, "session")
        self.home = os.path.join(self.root, "home")
        for folder in ("home", "config", "data", "cache", "runtime", "work"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700)
        self.work = os.path.join(self.root, "work")
        self.processes = []
        self.services = {}  # the stand-in services' processes, by name
        self.program = None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        }
        self.settings_path = os.path.join(self.env["XDG_CONFIG_HOME"], "ripwell", "ripwell.json")
        self.log_path = os.path.join(self.out, "journey.log")

    # --- lifetime -----------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start_display()
            self._start_bus()
            self._start_accessibility()
            self._start_sound()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, error, trace):
        if error is not None and not isinstance(error, KeyboardInterrupt):
            self.report_failure(error, trace)
        self.close()
        return False

    def close(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        # Each helper leads a process group of its own: the accessibility bus launcher's bus and
        # registry go with it.
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.processes.clear()

    def spawn(self, args, env=None, **kwargs):
        log = open(os.path.join(self.out, os.path.basename(args[0]) + ".log"), "ab")
        process = subprocess.Popen(args, env=env or self.env, stdout=kwargs.pop("stdout", log),
                                   stderr=log, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start_display(self):
        read_end, write_end = os.pipe()
        # No auto-repeat: on a busy machine a typed key's release can come late enough for the
        # server to repeat it ("rip---offline" for "rip-offline").
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                    "-noreset", "-r"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise JourneyFailure("Xvfb did not start")
                number += chunk
        self.env["DISPLAY"] = ":" + number.decode().strip()
        _put_letters_on_free_keys(self.env["DISPLAY"], TYPED_LETTERS)

    def _start_bus(self):
        process = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        address = process.stdout.readline().decode().strip()
        if not address:
            raise JourneyFailure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_accessibility(self):
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_until("the accessibility bus", lambda: self.name_owned("org.a11y.Bus"), timeout=10)
        # The client side of the tree lives in this process: it reads the bus from the environment.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        import pyatspi  # noqa: F401  (imported once the bus is known)

    def _start_sound(self):
        """A sound server whose only output is a silent sink, so that playing has somewhere to go."""
        self.spawn(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                    "--load=module-null-sink sink_name=journey",
                    "--load=module-native-protocol-unix", "--use-pid-file=no", "--system=no"])
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
        wait_until("the sound server", lambda: os.path.exists(socket), timeout=10)

    def name_owned(self, name):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True)
        return "boolean true" in result.stdout

    # --- stand-ins ----------------------------------------------------------------------------

    def start_desktop_service(self, service):
        """A notification server ("notifications"), a file manager ("filemanager") or the disk
        service ("udisks") on the bus; returns the path of the log its calls go to."""
        log = os.path.join(self.out, f"{service}-calls.jsonl")
        open(log, "w").close()
        self.services[service] = self.spawn([sys.executable, os.path.join(STANDINS, "desktop_services.py"), service,
                                             "--log", log])
        wait_until(f"the {service} stand-in", lambda: os.path.exists(log + ".ready"), timeout=10)
        return log

    @staticmethod
    def calls(log, method=None):
        with open(log, encoding="utf-8") as file:
            entries = [json.loads(line) for line in file if line.strip()]
        return [e for e in entries if method is None or e["method"] == method]

    def start_musicbrainz(self, routes):
        """The loopback MusicBrainz and Cover Art Archive with `routes` (see the stand-in);
        points the program's settings at it and returns the log of requested paths."""
        folder = os.path.join(self.root, "musicbrainz")
        os.makedirs(folder, exist_ok=True)
        self.routes_path = os.path.join(folder, "routes.json")
        self.set_routes(routes)
        log = os.path.join(self.out, "musicbrainz-requests.log")
        open(log, "w").close()
        port_file = os.path.join(folder, "port")
        self.spawn([sys.executable, os.path.join(STANDINS, "musicbrainz.py"), "--routes", self.routes_path,
                    "--log", log, "--port-file", port_file])
        port = wait_until("the MusicBrainz stand-in", lambda: os.path.exists(port_file) and open(port_file).read(),
                          timeout=10)
        base = f"http://127.0.0.1:{port}"
        self.update_settings({"services/musicBrainzBase": base + "/ws/2",
                              "services/coverArtBase": base + "/caa/"})
        return log

    def set_routes(self, routes):
        """Replaces the stand-in's answers; files named in a route are copied next to the table."""
        folder = os.path.dirname(self.routes_path)
        table = []
        for prefix, route in routes:
            route = dict(route)
            if "file" in route:
                target = os.path.join(folder, os.path.basename(route["file"]))
                if os.path.abspath(route["file"]) != target:
                    shutil.copyfile(route["file"], target)
                route["file"] = os.path.basename(target)
            table.append([prefix, route])
        with open(self.routes_path + ".part", "w", encoding="utf-8") as file:
            json.dump(table, file)
        os.replace(self.routes_path + ".part", self.routes_path)

    # --- the program's settings ---------------------------------------------------------------

    def settings(self):
        try:
            with open(self.settings_path, encoding="utf-8") as file:
                return json.load(file)
        except FileNotFoundError:
            return {}

    def update_settings(self, values):
        """Writes settings as an earlier run of the program would have left them (only while it
        isn't running)."""
        current = self.settings()
        current.update(values)
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w", encoding="utf-8") as file:
            json.dump(current, file, indent=4)

    @staticmethod
    def stored_bytes(value):
        """A setting the program keeps as bytes ({"data": base64})."""
        return {"data": base64.b64encode(value).decode()}

    # --- the program --------------------------------------------------------------------------

    def app(self, extra_env=None):
        """Starts the program and waits until its main window is in the accessibility tree."""
        program = self.launch(extra_env)
        started = time.monotonic()
        program.wait_for_window()
        print(f"  the program's window after {time.monotonic() - started:.1f} s", flush=True)
        return program

    def launch(self, extra_env=None):
        """Starts the program and returns at once, whatever it shows."""
        env = dict(self.env)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_QPA_PLATFORMTHEME": "",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_XCB_NO_XI2": "1",
        })
        env.update(extra_env or {})
        log = open(os.path.join(self.out, "ripwell.log"), "ab")
        self.program = subprocess.Popen([self.executable], env=env, stdout=log, stderr=log, start_new_session=True)
        from accessible import Program
        return Program(self)

    # --- keys and pointer ---------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)

    def focus_window(self, title=None):
        """Gives the keyboard to the program's window named `title` (its newest window when
        None), as a click on its title bar would; the session has no window manager to do it
        when a sheet closes."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid)],
                                env=self.env, capture_output=True, text=True)
        windows = result.stdout.split()
        if title is not None:
            named = []
            for window in windows:
                name = subprocess.run(["xdotool", "getwindowname", window], env=self.env, capture_output=True,
                                      text=True).stdout.strip()
                if name == title:
                    named.append(window)
            windows = named
        if not windows:
            raise JourneyFailure(f"no window {title!r} of the program to give the keyboard to")
        subprocess.run(["xdotool", "windowfocus", windows[-1]], env=self.env, capture_output=True)
        time.sleep(0.1)

    def keys(self, *keys):
        """Presses keys (xdotool names: "ctrl+o", "Return", "Tab") on whatever has the focus."""
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.05)

    def type_text(self, text):
        beyond = sorted({letter for letter in text if ord(letter) > 0x7E and letter not in TYPED_LETTERS})
        if beyond:
            raise JourneyFailure(f"add {''.join(beyond)!r} to TYPED_LETTERS: typed through a key bound on the fly, "
                                 "a busy machine loses it")
        self.xdotool("type", "--delay", "30", "--", text)

    def click_at(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")

    # --- failure report -----------------------------------------------------------------------

    def screenshot(self, name="failure.png"):
        path = os.path.join(self.out, name)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x900", "-i",
                        self.env["DISPLAY"], "-frames:v", "1", path], env=self.env, capture_output=True)
        return path

    def report_failure(self, error, trace):
        print(f"journey {self.name} failed: {error}", flush=True)
        traceback.print_tb(trace)
        try:
            from accessible import dump_tree
            print("--- what the accessibility tree showed ---")
            print(dump_tree())
        except Exception as dump_error:
            print(f"(no accessibility tree: {dump_error!r})")
        try:
            print(f"--- screenshot: {self.screenshot()}")
        except Exception as shot_error:
            print(f"(no screenshot: {shot_error!r})")
        program_log = os.path.join(self.out, "ripwell.log")
        if os.path.exists(program_log):
            with open(program_log, encoding="utf-8", errors="replace") as file:
                tail = file.read()[-4000:]
            print("--- the program's output (end) ---")
            print(tail)
        sys.stdout.flush()


def end_program(session, sig=signal.SIGTERM, timeout=15):
    """Sends the program a signal and returns its exit status."""
    session.program.send_signal(sig)
    return session.program.wait(timeout)
