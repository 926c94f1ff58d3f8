# Drives the real program from outside: an X server (Xvfb) and an accessibility bus of the
# test's own, real keys and clicks through xdotool, and what is on screen read back through AT-SPI.
import contextlib
import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import traceback

WAIT = 30.0  # seconds any one wait may take: generous, since only a failing run waits that long
SCREEN = "1024x768x24"


class StepFailed(Exception):
    pass


def _start_group(argv, **kwargs):
    # Each helper gets a process group of its own, so that stopping it also stops what it started.
    return subprocess.Popen(argv, start_new_session=True, **kwargs)


def _stop_group(process):
    if process is None or process.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait(5)


def _read_line(stream, timeout, what):
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise RuntimeError("%s did not start within %.0f s" % (what, timeout))
    line = stream.readline().strip()
    if not line:
        raise RuntimeError("%s did not start" % what)
    return line


class Desktop:
    """Xvfb on a free display, a D-Bus session bus and the accessibility bus."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.processes = []
        self.env = {}
        self._log = open(os.path.join(logdir, "desktop.log"), "w")
        try:
            self._start()
        except Exception:
            self.close()
            raise

    def _start(self):
        read_end, write_end = os.pipe()
        # 96 dpi: 15 twips to the pixel, the resolution the forms were laid out for.
        xvfb = _start_group(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-dpi", "96",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=self._log, stderr=self._log)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as display_pipe:
            self.display = ":" + _read_line(display_pipe, WAIT, "Xvfb")
        runtime = tempfile.mkdtemp(prefix="xdg-", dir=self.logdir)
        os.chmod(runtime, 0o700)
        self.env = {"DISPLAY": self.display, "XDG_RUNTIME_DIR": runtime}
        bus = _start_group(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=self._log, text=True, env=self.environ())
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(bus.stdout, WAIT, "dbus-daemon")
        self.processes.append(_start_group(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                           stdout=self._log, stderr=self._log, env=self.environ()))
        os.environ.update(self.env)
        global pyatspi, Atspi
        import pyatspi  # reads the bus address from the environment
        from gi.repository import Atspi
        self.root = pyatspi.Registry.getDesktop(0)
        # Read every name and text afresh: the tests do not run the event loop that keeps a cache current.
        self.root.set_cache_mask(Atspi.Cache.NONE)

    def environ(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "LC_", "LANG"))}
        env.update(self.env)
        env.update(extra)
        return env

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.environ(LC_ALL="C.UTF-8"),
                                capture_output=True, text=True, timeout=WAIT)
        if check and result.returncode != 0:
            raise StepFailed("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr.strip()))
        return result.stdout

    def visible_windows(self, pid=None):
        """[(window id, title)] of the mapped windows, of one process or of all."""
        args = ["search", "--onlyvisible"] + (["--pid", pid] if pid else ["--name", ""])
        windows = []
        for wid in self.xdotool(*args, check=False).split():
            name = self.xdotool("getwindowname", wid, check=False).rstrip("\n")
            windows.append((int(wid), name))
        return windows

    def window_icon(self, wid):
        """(width, height, [ARGB pixels]) of the first picture in the window's _NET_WM_ICON."""
        result = subprocess.run(["xprop", "-notype", "-id", str(wid), "32c", "_NET_WM_ICON"], env=self.environ(),
                                capture_output=True, text=True, timeout=WAIT)
        if "=" not in result.stdout:
            raise StepFailed("the window has no icon: %s%s" % (result.stdout, result.stderr))
        numbers = [int(n) for n in result.stdout.split("=", 1)[1].replace(",", " ").split()]
        width, height = numbers[0], numbers[1]
        return width, height, numbers[2:2 + width * height]

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-display", self.display, "-window", str(window), path],
                       check=True, timeout=WAIT, capture_output=True)
        return path

    def _x11(self):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        return x11

    def map_letters(self, letters):
        """Gives each small letter beyond ASCII, with its capital on Shift, a key of its own.
        Without it xdotool remaps a spare key for every such character as it types, and the
        program may read the key before the new mapping: letters go missing or lose their case.
        Call it before the program starts, so that it reads the keyboard with them."""
        x11 = self._x11()
        x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int)]
        x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise StepFailed("cannot open display " + self.display)
        try:
            low, high, per_key = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
            count = high.value - low.value + 1
            current = x11.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per_key))
            free = [low.value + i for i in range(1, count)
                    if not any(current[i * per_key.value + j] for j in range(per_key.value))]
            x11.XFree(current)
            letters = sorted(set(letters))
            if len(letters) > len(free):
                raise StepFailed("only %d free keys for %d letters" % (len(free), len(letters)))
            for keycode, letter in zip(free, letters):
                # Latin-1 letters have their code point as keysym.
                keysyms = (ctypes.c_ulong * 2)(ord(letter), ord(letter.upper()))
                x11.XChangeKeyboardMapping(display, keycode, 2, keysyms, 1)
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def close_window(self, wid):
        """What a window manager's close button does: WM_DELETE_WINDOW to the window."""
        x11 = self._x11()
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise StepFailed("cannot open display " + self.display)
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = wid
            event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.data[1] = 0  # CurrentTime
            if not x11.XSendEvent(display, wid, 0, 0, ctypes.byref(event)):
                raise StepFailed("the close request could not be sent")
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def close(self):
        for process in reversed(self.processes):
            _stop_group(process)
        self.processes = []
        self._log.close()


def accessible_texts(node, depth=0, out=None):
    """[(depth, role, name, text)] of a window's accessible tree."""
    out = [] if out is None else out
    try:
        role = node.getRoleName()
        name = node.name or ""
        text = ""
        if role in ("text", "entry", "password text", "combo box"):
            with contextlib.suppress(Exception):
                text = node.queryText().getText(0, -1)
        out.append((depth, role, name, text))
        for child in node:
            if child is not None:
                accessible_texts(child, depth + 1, out)
    except Exception as error:  # a window that went away while it was read
        out.append((depth, "?", "<%s>" % error, ""))
    return out


FIELD_ROLES = ("text", "password text", "combo box")
CONTROL_ROLES = FIELD_ROLES + ("list", "push button")


def field_name(caption):
    """The name a field gets from the label that names it: its text without the colon."""
    name = caption.strip()
    return name[:-1].strip() if name.endswith(":") else name


def labels_of(node):
    """The texts of the labels that name a control (its labelled-by relations)."""
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names.extend(relation.getTarget(i).name or "" for i in range(relation.getNTargets()))
    return names


def unnamed_controls(window):
    """What a screen reader could not tell of a window's focusable controls: [(role, name, why)].
    A text box is named after the label whose buddy it is, as that label's text without the
    colon; a combo box's name is its text on this platform, so its label alone names it."""
    problems = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            role, name = child.getRoleName(), child.name or ""
            if child.getState().contains(pyatspi.STATE_FOCUSABLE):
                labels = labels_of(child) if role in FIELD_ROLES else []
                if role not in CONTROL_ROLES:
                    problems.append((role, name, "takes the focus in a role a reader does not expect"))
                elif not name and role != "combo box":
                    problems.append((role, name, "has no name"))
                elif role in FIELD_ROLES and not labels:
                    problems.append((role, name, "no label names it"))
                elif role in ("text", "password text") and name != field_name(labels[0]):
                    problems.append((role, name, "its name is not its label %r" % labels[0]))
            # A list's lines and a combo box's editor and list belong to it.
            if role not in ("list", "combo box"):
                walk(child)
    walk(window)
    return problems


class NameChanges:
    """The names that controls announce when they change, as a screen reader hears them. Listen
    before the program starts: it sends only the events that some client asked for."""

    def __init__(self):
        self.heard = []
        pyatspi.Registry.registerEventListener(self._hear, "object:property-change:accessible-name")

    def _hear(self, event):
        with contextlib.suppress(Exception):
            self.heard.append((event.source.getRoleName(), event.source.name or ""))

    def wait_for(self, role, name, timeout=WAIT):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.monotonic() + timeout
        while (role, name) not in self.heard:
            while context.iteration(False):
                pass
            if time.monotonic() > deadline:
                raise StepFailed("no change of name to %s %r was announced; heard %r" % (role, name, self.heard))
            time.sleep(0.02)


class Program:
    """One run of the program in a folder of its own on the test's desktop."""

    def __init__(self, desktop, folder, output, executable="tallowick", env=None):
        self.desktop = desktop
        self.folder = folder
        self.executable = executable if os.path.isabs(executable) else os.path.join(folder, executable)
        self.process = None
        self.output = output
        self.extra_env = env or {}

    def start(self):
        # A scenario's own environment may set the conventions instead of C.UTF-8.
        env = self.desktop.environ(**{"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                                      "LANG": "C.UTF-8", **self.extra_env})
        self._out = open(self.output, "w")
        self.process = subprocess.Popen([self.executable], cwd="/", env=env, stdout=self._out,
                                        stderr=subprocess.STDOUT)
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def windows(self):
        return self.desktop.visible_windows(self.pid) if self.running() else []

    def titles(self):
        return sorted(title for _, title in self.windows())

    def wait_for(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise StepFailed("timed out after %.0f s waiting for %s" % (timeout, what))
            time.sleep(0.05)

    def expect_soon(self, read, expected, what, timeout=WAIT):
        """Until read() gives the expected value: a window's accessible tree fills in shortly after
        the window maps. On timeout the failure shows the last value read."""
        deadline = time.monotonic() + timeout
        while True:
            actual = read()
            if actual == expected:
                return
            if time.monotonic() > deadline:
                expect(actual, expected, what)
            time.sleep(0.05)

    def window(self, title, timeout=WAIT):
        """The id of the visible window with this exact title, once it is there."""
        def find():
            if not self.running():
                raise StepFailed("the program ended (exit code %s) while waiting for the window %r"
                                 % (self.process.returncode, title))
            # A message box may share its title with the dialog under it; the newer window has the higher id.
            return max((wid for wid, name in self.windows() if name == title), default=None)
        return self.wait_for(find, "the window %r" % title, timeout)

    def count(self, title):
        return sum(1 for _, name in self.windows() if name == title)

    def wait_gone(self, title, timeout=WAIT, leaving=0):
        """Until at most `leaving` windows of this title are shown."""
        self.wait_for(lambda: self.count(title) <= leaving, "the window %r to close" % title, timeout)

    def wait_exit(self, timeout=WAIT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise StepFailed("the program did not end within %.0f s" % timeout) from None

    # Input: real X events through xdotool, into the window that has the keyboard focus.
    def focus(self, title):
        wid = self.window(title)
        self.desktop.xdotool("windowfocus", "--sync", wid)
        return wid

    def type(self, title, text):
        self.focus(title)
        if text:
            self.desktop.xdotool("type", "--delay", "15", "--", text)

    def key(self, title, *keys):
        self.focus(title)
        self.desktop.xdotool("key", "--delay", "40", *keys)

    def click(self, title, role, name, double=False):
        """A real mouse click in the middle of the named control of a window."""
        node = self.wait_for(lambda: self._find(title, role, name), "%s %r in %r" % (role, name, title))
        x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # One xdotool run, so the move reaches the server before the click; no --sync, which waits
        # for a motion that never comes when the pointer is already there.
        self.desktop.xdotool("mousemove", x + width // 2, y + height // 2,
                             "click", "--repeat", 2 if double else 1, "--delay", 80, 1)

    def click_into(self, title, role, name):
        """A click into the control that a screen reader calls by this name; it then has the focus."""
        self.click(title, role, name)
        self.wait_for(lambda: self._find(title, role, name).getState().contains(pyatspi.STATE_FOCUSED),
                      "the focus in %s %r" % (role, name))

    # What the user sees, through the accessibility bus.
    def _application(self):
        for app in pyatspi.Registry.getDesktop(0):
            with contextlib.suppress(Exception):
                if app is not None and app.get_process_id() == self.pid:
                    return app
        return None

    def _accessible_window(self, title, roles=None):
        app = self._application()
        if app is None:
            return None
        for window in app:
            with contextlib.suppress(Exception):
                if window is not None and window.name == title and window.getState().contains(pyatspi.STATE_SHOWING) \
                        and (roles is None or window.getRoleName() in roles):
                    return window
        return None

    def _find(self, title, role, name):
        window = self._accessible_window(title)
        if window is None:
            return None
        found = []

        def walk(node):
            for child in node:
                if child is None:
                    continue
                if child.getRoleName() == role and child.name == name:
                    found.append(child)
                    return
                walk(child)
        with contextlib.suppress(Exception):
            walk(window)
        return found[0] if found else None

    def controls_named(self, title):
        """Until every focusable control of the window has a name a reader can use; else fails
        with what is missing."""
        last = []

        def named():
            window = self._accessible_window(title)
            if window is None or not any(True for _ in window):
                return False
            last[:] = unnamed_controls(window)
            return not last
        try:
            self.wait_for(named, "names for the controls of %r" % title, timeout=5)
        except StepFailed:
            raise StepFailed("%r: %s" % (title, "; ".join("%s %r %s" % problem for problem in last))) from None

    def labels_clear(self, title, clearance=2):
        """Fails unless every label of the window that shows a text lies inside the window and
        keeps `clearance` pixels from every control beside it: a label sizes itself to its text
        in its font, so one that reaches past the edge or under a field is cut off there."""
        window = self.accessible_window(title)
        wx, wy, width, height = self.extents(window)
        places = [(child.getRoleName(), child.name or "", self.extents(child)) for child in window]
        problems = []
        for role, name, (x, y, w, h) in places:
            if role != "label" or not name:
                continue
            if x < wx or y < wy or x + w > wx + width or y + h > wy + height:
                problems.append("%r reaches beyond the window" % name)
            for other_role, other_name, (ox, oy, ow, oh) in places:
                if other_role != "label" and x - clearance < ox + ow and ox < x + w + clearance \
                        and y < oy + oh and oy < y + h:
                    problems.append("%r touches %s %r" % (name, other_role, other_name))
        if problems:
            raise StepFailed("%r: %s" % (title, "; ".join(problems)))

    def labelled(self, title, role, caption):
        """The control of the window that the label with this caption names."""
        def find():
            window = self._accessible_window(title)
            found = []

            def walk(node):
                for child in node:
                    if child is not None:
                        if child.getRoleName() == role and caption in labels_of(child):
                            found.append(child)
                        walk(child)
            with contextlib.suppress(Exception):
                walk(window)
            return found[0] if found else None
        return self.wait_for(find, "the %s labelled %r in %r" % (role, caption, title))

    def accessible_window(self, title, roles=None):
        return self.wait_for(lambda: self._accessible_window(title, roles), "the accessible window %r" % title)

    @staticmethod
    def extents(node):
        """(x, y, width, height) on the screen."""
        return tuple(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))

    def texts(self, title, roles=None):
        window = self.wait_for(lambda: self._accessible_window(title, roles), "the accessible window %r" % title)
        return accessible_texts(window)

    def labels(self, title):
        """The non-empty label texts of a window, in tree order."""
        return [name for _, role, name, _ in self.texts(title) if role == "label" and name]

    def fields(self, title):
        """The texts of the text boxes in the window's order (password boxes expose none)."""
        return [text for _, role, _, text in self.texts(title) if role in ("text", "entry")]

    def list_items(self, title):
        return [name for _, role, name, _ in self.texts(title) if role == "list item"]

    def message_box(self, title, timeout=WAIT):
        """(text, buttons) of the message box with this title, once its text can be read."""
        self.window(title, timeout)

        def read():
            items = self.texts(title, roles=("alert",))
            labels = [name for _, role, name, _ in items if role == "label" and name]
            buttons = [name for _, role, name, _ in items if role == "push button"]
            return (labels, buttons) if labels and buttons else None
        labels, buttons = self.wait_for(read, "the text of the box %r" % title, timeout)
        return "\n".join(labels), buttons

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)
        if getattr(self, "_out", None):
            self._out.close()


class Scenario:
    """One scenario from a fresh start; its steps say, when they fail, what was on the screen."""

    def __init__(self, name, build_dir, workdir):
        self.name = name
        self.build_dir = build_dir
        self.workdir = workdir
        self.desktop = Desktop(workdir)
        self.programs = []
        self.current_step = None
        self.shots = 0

    def program_folder(self, name="program", settings=None, binary="tallowick"):
        """A fresh folder holding a copy of the built program, and tallowick.ini when given."""
        folder = os.path.join(self.workdir, name)
        os.makedirs(folder)
        shutil.copy2(os.path.join(self.build_dir, binary), folder)
        if settings is not None:
            with open(os.path.join(folder, "tallowick.ini"), "w", encoding="utf-8") as ini:
                ini.write(settings)
        return folder

    def start(self, folder, executable="tallowick", env=None):
        output = os.path.join(self.workdir, "program-output-%d.log" % (len(self.programs) + 1))
        program = Program(self.desktop, folder, output, executable, env).start()
        self.programs.append(program)
        return program

    @contextlib.contextmanager
    def step(self, description):
        self.current_step = description
        began = time.monotonic()
        try:
            yield
            print("  ok %-70s %5.1f s" % (description, time.monotonic() - began), flush=True)
        except Exception as error:
            raise StepFailed("%s: step %r failed: %s\n%s" % (self.name, description, error, self.screen_report())) \
                from error

    def screen_report(self):
        lines = ["--- what was on the screen ---"]
        try:
            for wid, title in self.desktop.visible_windows():
                lines.append("window 0x%x %r" % (wid, title))
        except Exception as error:
            lines.append("(window list unavailable: %s)" % error)
        for program in self.programs:
            state = "running" if program.running() else "ended with %s" % program.process.returncode
            lines.append("program %s (pid %d) %s" % (program.executable, program.pid, state))
            if program.running():
                for _, title in program.windows():
                    window = program._accessible_window(title)
                    if window is None:
                        lines.append("  window %r: nothing on the accessibility bus" % title)
                        continue
                    with contextlib.suppress(Exception):
                        for depth, role, name, text in accessible_texts(window):
                            lines.append("  %s%s %r%s" % ("  " * depth, role, name, " text=%r" % text if text else ""))
            with contextlib.suppress(Exception), open(program.output) as out:
                tail = out.read()[-2000:]
                if tail.strip():
                    lines.append("  its output:\n" + tail)
        self.shots += 1
        path = os.path.join(self.workdir, "failure-%d.png" % self.shots)
        try:
            lines.append("screenshot: " + self.desktop.screenshot(path))
        except Exception as error:
            lines.append("(no screenshot: %s)" % error)
        return "\n".join(lines)

    def close(self):
        for program in self.programs:
            program.stop()
        self.desktop.close()


def expect(actual, expected, what):
    if actual != expected:
        raise StepFailed("%s:\n  expected %r\n  actual   %r" % (what, expected, actual))


def run(scenarios, argv):
    """Command line: --build-dir DIR [NAME...]. Each scenario runs in a process of its own (the
    accessibility client binds to one bus per process) and a fresh work folder."""
    import argparse
    import sys
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("names", nargs="*", metavar="NAME", help="one of: " + ", ".join(scenarios))
    args = parser.parse_args(argv)
    unknown = [name for name in args.names if name not in scenarios]
    if unknown:
        parser.error("no such scenario: " + ", ".join(unknown))
    if len(args.names) != 1:
        failed = []
        for name in args.names or list(scenarios):
            command = [sys.executable, sys.argv[0], "--build-dir", args.build_dir] + (["--keep"] if args.keep else [])
            if subprocess.run(command + [name]).returncode != 0:
                failed.append(name)
        total = len(args.names or scenarios)
        print("%d passed, %d failed%s" % (total - len(failed), len(failed),
                                          ": " + " ".join(failed) if failed else ""))
        return 1 if failed else 0
    name = args.names[0]
    workdir = tempfile.mkdtemp(prefix="tallowick-e2e-%s-" % name)
    scenario = None
    ok = False
    try:
        scenario = Scenario(name, os.path.abspath(args.build_dir), workdir)
        scenarios[name](scenario)
        ok = True
        print("PASS %s" % name, flush=True)
    except StepFailed as error:
        print("FAIL %s\n%s" % (name, error), flush=True)
    except Exception:
        print("FAIL %s\n%s" % (name, traceback.format_exc()), flush=True)
    finally:
        if scenario is not None:
            scenario.close()
        if ok and not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)
        else:
            print("work folder kept: %s" % workdir)
    return 0 if ok else 1
