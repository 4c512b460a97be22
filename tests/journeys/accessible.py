"""The program as an assistive tool sees it: its windows, their controls, and the actions the
controls offer, read over the accessibility bus."""
import time

import pyatspi
from gi.repository import Atspi

from harness import DEFAULT_WAIT, JourneyFailure, wait_until

APP_NAMES = ("ripwell", "Ripwell")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name in APP_NAMES:
            # The tree is read as it is now, never from a cache that the bus's events keep.
            try:
                Atspi.Accessible.set_cache_mask(app, Atspi.Cache.NONE)
            except Exception:
                pass
            return app
    return None


def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def showing(node):
    state = states(node)
    return state is not None and state.contains(pyatspi.STATE_SHOWING)


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    # A table's cells are walked only as far as the rows a journey reads.
    if role_name(node) in ("table", "tree table", "list") and count > 400:
        count = 400
    result = []
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            child = None
        if child is not None:
            result.append(child)
    return result


def walk(node, depth=0, max_depth=40, prune=None):
    """The node and everything under it; `prune` says of which nodes the children are skipped."""
    yield node, depth
    if depth < max_depth and not (prune and depth > 0 and prune(node)):
        for child in children(node):
            yield from walk(child, depth + 1, max_depth, prune)


def describe(node):
    name = node.name if node.name else ""
    text = ""
    try:
        text_interface = node.queryText()
        text = text_interface.getText(0, min(text_interface.characterCount, 80))
    except Exception:
        pass
    flags = []
    state = states(node)
    if state is not None:
        for flag, word in ((pyatspi.STATE_SHOWING, "showing"), (pyatspi.STATE_FOCUSED, "focused"),
                           (pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SELECTED, "selected"),
                           (pyatspi.STATE_SENSITIVE, "sensitive")):
            if state.contains(flag):
                flags.append(word)
    line = f"[{role_name(node)}] {name!r}"
    if text and text != name:
        line += f" text={text!r}"
    if node.description:
        line += f" description={node.description!r}"
    return line + (" (" + ", ".join(flags) + ")" if flags else "")


def dump_tree(only_showing=True):
    app = application()
    if app is None:
        return "(the program is not in the accessibility tree)"
    lines = []
    for node, depth in walk(app):
        if only_showing and depth > 1 and not showing(node):
            continue
        lines.append("  " * depth + describe(node))
    return "\n".join(lines)


def actions(node):
    try:
        interface = node.queryAction()
    except Exception:
        return []
    return [interface.getName(i) for i in range(interface.nActions)]


def do_action(node, *names):
    """Runs the first of `names` (for instance "Toggle", "Press") that the control offers."""
    interface = node.queryAction()
    offered = [interface.getName(i) for i in range(interface.nActions)]
    for name in names:
        if name in offered:
            interface.doAction(offered.index(name))
            return name
    raise JourneyFailure(f"{describe(node)} offers {offered}, none of {names}")


def do_action_unanswered(node, *names):
    """Runs the first of `names` the control offers without waiting for its answer: a control
    that opens a modal window (a file chooser) answers only once that window has closed."""
    import subprocess
    interface = node.queryAction()
    offered = [interface.getName(i) for i in range(interface.nActions)]
    name = next((name for name in names if name in offered), None)
    if name is None:
        raise JourneyFailure(f"{describe(node)} offers {offered}, none of {names}")
    address = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                             capture_output=True, text=True, check=True).stdout.strip()
    subprocess.run(["dbus-send", f"--bus={address}", f"--dest={node.app.bus_name}", "--type=method_call", node.path,
                    "org.a11y.atspi.Action.DoAction", f"int32:{offered.index(name)}"], check=True, capture_output=True)
    return name


def set_text(node, text):
    """Replaces a field's whole text, as a screen reader does, without a key press."""
    if not node.queryEditableText().setTextContents(text):
        raise JourneyFailure(f"{describe(node)} refused the text {text!r}")


def focus(node):
    """Gives the control the keyboard focus, as an assistive tool does."""
    if "SetFocus" in actions(node):
        do_action(node, "SetFocus")
    else:
        node.queryComponent().grabFocus()
    wait_until(f"{describe(node)} to have the focus", lambda: states(node).contains(pyatspi.STATE_FOCUSED))


def text_of(node):
    try:
        interface = node.queryText()
        return interface.getText(0, interface.characterCount)
    except NotImplementedError:
        return node.name


def is_checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def is_enabled(node):
    return states(node).contains(pyatspi.STATE_SENSITIVE)


def centre(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


class Program:
    """The running program as seen through the tree."""

    def __init__(self, session):
        self.session = session

    def app(self):
        app = application()
        if app is None:
            if self.session.program.poll() is not None:
                raise JourneyFailure(f"the program ended with status {self.session.program.returncode}")
            raise JourneyFailure("the program is not in the accessibility tree")
        return app

    def wait_for_window(self, timeout=DEFAULT_WAIT):
        return wait_until("the main window", lambda: self.window(main=True), timeout)

    def windows(self):
        app = application()
        return [w for w in children(app)] if app else []

    def window(self, title=None, main=False):
        for window in self.windows():
            if not showing(window) and role_name(window) != "frame":
                continue
            if main and role_name(window) == "frame":
                return window
            if title is not None and window.name == title:
                return window
        return None

    def find_all(self, role=None, name=None, within=None, only_showing=True, predicate=None, first=False):
        """Controls under `within` (the whole program by default), depth first in the order the
        tree lists them. Hidden parts and the entries of closed combo boxes are not looked into:
        the tree is read over the bus, node by node."""
        root = within or self.app()
        found = []
        stack = [(root, 0)]
        while stack:
            node, depth = stack.pop()
            node_role = role_name(node)
            if depth > 0:
                if only_showing and not showing(node):
                    continue
                if ((role is None or node_role == role) and (name is None or node.name == name)
                        and (predicate is None or predicate(node))):
                    found.append(node)
                    if first:
                        return found
                if node_role == "combo box" and role != "list item":
                    continue
            stack.extend((child, depth + 1) for child in reversed(children(node)))
        return found

    def find(self, role=None, name=None, within=None, only_showing=True, predicate=None):
        matches = self.find_all(role, name, within, only_showing, predicate, first=True)
        return matches[0] if matches else None

    def wait_for(self, role=None, name=None, within=None, timeout=DEFAULT_WAIT, predicate=None):
        what = f"[{role}] {name!r}" if name is not None else f"[{role}]"
        return wait_until(what, lambda: self.find(role, name, within() if callable(within) else within,
                                                  predicate=predicate), timeout)

    def wait_gone(self, role=None, name=None, timeout=DEFAULT_WAIT):
        wait_until(f"[{role}] {name!r} to go", lambda: self.find(role, name) is None, timeout)

    def press(self, name, role="push button", within=None, timeout=DEFAULT_WAIT):
        """Presses a button through its accessibility action, once it is there and enabled."""
        button = self.wait_for(role, name, within, timeout, predicate=is_enabled)
        do_action(button, "Press", "press", "click")
        return button

    def wait_until_running(self):
        if self.session.program.poll() is not None:
            raise JourneyFailure(f"the program ended with status {self.session.program.returncode}")

    def menu_command(self, title):
        """A menu bar command, through its menu item's accessibility action."""
        item = wait_until(f"the menu command {title!r}",
                          lambda: self.find("menu item", title, within=self.window(main=True), only_showing=False))
        do_action(item, "Press", "Click", "click")

    def pause(self, seconds=0.2):
        time.sleep(seconds)
