#!/usr/bin/python3
"""The probe application's accessibility tree, read and driven by a real AT-SPI client.

Starts Xvfb, a private session bus, the accessibility bus launcher (whose bus starts the
registry on demand) and the probe, then uses pyatspi: the tree must list the expected names,
roles, states and extents, and actions sent through AT-SPI must reach the probe as semantic
actions. Every wait has a deadline. Exits 77 (skipped) when a required program is missing.
"""
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
WAIT = 15.0  # seconds for anything the desktop has to start


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def wait_for(what, probe, timeout=WAIT, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def read_line_from_fd(fd, what, timeout=WAIT):
    """Reads one line a child writes to `fd` (its -displayfd / --print-address)."""
    result = queue.Queue()

    def reader():
        with os.fdopen(fd, "r") as stream:
            result.put(stream.readline().strip())

    threading.Thread(target=reader, daemon=True).start()
    try:
        line = result.get(timeout=timeout)
    except queue.Empty:
        raise AssertionError("timed out waiting for " + what)
    if not line:
        raise AssertionError(what + " did not start")
    return line


class Desktop:
    """Xvfb, a session bus and the accessibility bus, all private to this test."""

    def __init__(self):
        self.children = []
        self.dir = tempfile.mkdtemp(prefix="orvo-atspi-")
        self.env = dict(os.environ)
        for name in ("AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env["XDG_RUNTIME_DIR"] = self.dir
        self.env["HOME"] = self.dir
        self.env["SDL_VIDEODRIVER"] = "x11"

    def spawn(self, args, **kwargs):
        child = subprocess.Popen(args, env=self.env, start_new_session=True, **kwargs)
        self.children.append(child)
        return child

    def start(self):
        read_end, write_end = os.pipe()
        # -noreset: the server otherwise resets whenever its last client leaves (short-lived ones come
        # and go, such as the accessibility library reading the bus address off the root window), and
        # a program that connects during a reset is refused.
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                    "-noreset"],
                   pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.env["DISPLAY"] = ":" + read_line_from_fd(read_end, "Xvfb")

        read_end, write_end = os.pipe()
        self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_end],
                   pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from_fd(read_end, "the session bus")

        self.spawn([BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Applications ask the launcher for the accessibility bus when they start: wait for it.
        wait_for("the accessibility bus launcher", lambda: self.name_has_owner("org.a11y.Bus"))
        # The client library below reads these when it first connects.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[name] = self.env[name]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def name_has_owner(self, name):
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                               env=self.env, capture_output=True, text=True, timeout=WAIT)
        return reply.returncode == 0 and "boolean true" in reply.stdout

    def stop(self):
        for child in reversed(self.children):
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for child in reversed(self.children):
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait(timeout=5)
        shutil.rmtree(self.dir, ignore_errors=True)


class Probe:
    """The application under test; collects the semantic actions it reports."""

    def __init__(self, desktop, program):
        self.lines = queue.Queue()
        self.process = desktop.spawn([program], stdout=subprocess.PIPE, text=True, encoding="utf-8")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect_action(self, expected, timeout=WAIT):
        """The next action the probe reports must be `expected`."""
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("the probe did not report %r" % expected)
        check(line == expected, "the probe reported %r instead of %r" % (line, expected))

    def cpu_ticks(self):
        with open("/proc/%d/stat" % self.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime


def attribute(accessible, name):
    for entry in accessible.getAttributes():
        key, _, value = entry.partition(":")
        if key == name:
            return value
    return None


def listing(accessible, depth=0, out=None):
    out = [] if out is None else out
    out.append((depth, accessible.name, accessible.getRoleName(), attribute(accessible, "id")))
    for index in range(accessible.childCount):
        listing(accessible.getChildAtIndex(index), depth + 1, out)
    return out


def find(accessible, node_id):
    if attribute(accessible, "id") == node_id:
        return accessible
    for index in range(accessible.childCount):
        found = find(accessible.getChildAtIndex(index), node_id)
        if found is not None:
            return found
    return None


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_checks(pyatspi, probe):
    desktop = pyatspi.Registry.getDesktop(0)

    def probe_application():
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == "Atspi Probe":
                return app
        return None

    app = wait_for("the probe on the accessibility bus", probe_application)
    check(app.getRoleName() == "application", "the root is an application, got " + app.getRoleName())
    wait_for("the probe's window node", lambda: app.childCount == 1)

    expected = [
        (1, "Atspi Probe", "frame", "probe"),
        (2, "Press me", "push button", "probe.button"),
        (2, "Pressed 0 times", "label", "probe.count"),
        (2, "Rooms", "list", "probe.rooms"),
        (3, "# general", "list item", "probe.room:general"),
        (3, "# random", "list item", "probe.room:random"),
        (2, "Mute", "toggle button", "probe.mute"),
        (2, "Message", "entry", "probe.entry"),
    ]
    got = listing(app)[1:]
    check(got == expected, "tree listed as %r" % (got,))

    states = {
        "probe.room:general": ([pyatspi.STATE_SELECTABLE, pyatspi.STATE_SELECTED], []),
        "probe.room:random": ([pyatspi.STATE_SELECTABLE], [pyatspi.STATE_SELECTED]),
        "probe.mute": ([pyatspi.STATE_PRESSED, pyatspi.STATE_CHECKED], []),
        "probe.entry": ([pyatspi.STATE_EDITABLE, pyatspi.STATE_MULTI_LINE], [pyatspi.STATE_SINGLE_LINE]),
        "probe.button": ([pyatspi.STATE_ENABLED, pyatspi.STATE_SHOWING, pyatspi.STATE_FOCUSABLE], []),
    }
    for node_id, (present, absent) in states.items():
        state_set = find(app, node_id).getState()
        for state in present:
            check(state_set.contains(state), "%s lacks %s" % (node_id, state))
        for state in absent:
            check(not state_set.contains(state), "%s has %s" % (node_id, state))

    extents = find(app, "probe.button").queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    check((extents.x, extents.y, extents.width, extents.height) == (20, 30, 120, 40),
          "button extents in the window %r" % (extents,))
    entry = find(app, "probe.room:random").queryComponent().getExtents(pyatspi.XY_PARENT)
    check((entry.x, entry.y) == (0, 40), "list entry relative to its list %r" % (entry,))

    # Actions come back as semantic actions; the application's new tree reaches the client.
    button = find(app, "probe.button")
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(names == ["activate", "press"], "button actions %r" % (names,))
    check(action.doAction(0), "activating the button reported failure")
    probe.expect_action("action probe.button activate 1")
    count = find(app, "probe.count")
    wait_for("the label to follow the press", lambda: count.name == "Pressed 1 times")

    check(find(app, "probe.room:random").queryAction().doAction(0), "activating an entry reported failure")
    probe.expect_action("action probe.room:random activate 1")
    wait_for("the selection to move", lambda: find(app, "probe.room:random").getState().contains(
        pyatspi.STATE_SELECTED) and not find(app, "probe.room:general").getState().contains(pyatspi.STATE_SELECTED))

    # The bridge answers DoAction before running it, so a refusal shows only in the probe.
    count.queryAction().doAction(1)
    probe.expect_action("action probe.count press 0")

    text_field = find(app, "probe.entry")
    field_actions = text_field.queryAction()
    check([field_actions.getName(i) for i in range(field_actions.nActions)] == ["activate"],
          "a text field offers only activation")
    editable = text_field.queryEditableText()
    text = text_field.queryText()
    # Tools count characters; the field's actions take bytes ("é" is two).
    edits = [
        (lambda: editable.setTextContents("héllo"), ["set-value 1 héllo"], "héllo"),
        (lambda: editable.insertText(2, "XY", 2), ["select 1 3-3", "insert 1 XY"], "héXYllo"),
        (lambda: editable.deleteText(0, 2), ["select 1 0-3", "delete 1"], "XYllo"),
        (lambda: editable.insertText(40, "Z", 1), [], "XYllo"),  # past the end: refused
    ]
    for edit, actions, result in edits:
        edit()
        for reported in actions:
            probe.expect_action("action probe.entry " + reported)
        wait_for("the field to hold %r" % result, lambda: text.getText(0, -1) == result)
        check(text.characterCount == len(result), "character count of %r" % result)
    check(text_field.queryComponent().grabFocus(), "focusing the text field reported failure")
    probe.expect_action("action probe.entry focus 1")

    # Nothing to do: once the focus change has been handled, the window and the bus watcher sleep.
    # The CPU clock is read over a whole second, the window the limit below is stated for.
    settled = [probe.cpu_ticks()]

    def cpu_settled():
        settled.append(probe.cpu_ticks())
        return settled[-1] == settled[-2]

    wait_for("the probe to go idle", cpu_settled, step=0.1)
    before = probe.cpu_ticks()
    time.sleep(1.0)
    used = probe.cpu_ticks() - before
    check(used <= 2, "the idle probe used %d clock ticks in a second" % used)


def main():
    if len(sys.argv) != 2:
        print("usage: atspi_client_test.py PROBE_PROGRAM")
        return 2
    for program in ("Xvfb", "dbus-daemon", "dbus-send"):
        if shutil.which(program) is None:
            skip(program + " is not installed")
    if not os.access(BUS_LAUNCHER, os.X_OK):
        skip("at-spi2-core's " + BUS_LAUNCHER + " is not installed")
    import importlib.util
    if importlib.util.find_spec("gi") is None or importlib.util.find_spec("pyatspi") is None:
        skip("python3-pyatspi is not installed")

    def out_of_time(signum, frame):
        raise AssertionError("the test ran out of time")

    # Raised rather than killed, so the daemons below are still stopped.
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(100)
    desktop = Desktop()
    try:
        desktop.start()
        probe = Probe(desktop, sys.argv[1])
        # The client connects when first imported, with the environment start() set.
        import pyatspi
        from gi.repository import Atspi
        Atspi.set_timeout(5000, 5000)
        run_checks(pyatspi, probe)
        probe.process.terminate()
        code = probe.process.wait(timeout=WAIT)
        check(code == 0, "the probe ended with status %d" % code)
    finally:
        desktop.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
