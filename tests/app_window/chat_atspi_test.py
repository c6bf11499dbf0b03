#!/usr/bin/python3
"""orvo-chat's accessibility tree, read and driven by a real AT-SPI client.

Runs the program on a fresh data directory under Xvfb, with a private session bus and
accessibility bus (the desktop of tests/ui_atspi), then uses pyatspi: the tree must list the
chat's nodes with their names, and activating "chat.inbox" through AT-SPI must switch the window
to the inbox (its node becomes selected and the root's description says so). Every wait has a
deadline. Exits 77 (skipped) when Xvfb, D-Bus, at-spi2-core or pyatspi is missing.
"""
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui_atspi"))
import atspi_client_test as harness  # noqa: E402

APPLICATION_NAME = "so.orvo.chat"
INBOX = "Inbox: conversations across Orvo workspaces"
WORKSPACE = "Channels in the current Orvo workspace"


def run_checks(pyatspi, desktop_env):
    desktop = pyatspi.Registry.getDesktop(0)

    def chat_application():
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == APPLICATION_NAME:
                return app
        return None

    app = harness.wait_for("orvo-chat on the accessibility bus", chat_application, timeout=30)
    harness.wait_for("the chat window's node", lambda: app.childCount == 1)
    root = app.getChildAtIndex(0)
    harness.check(root.name == "Chat", "the root is named %r" % root.name)
    # The first frames select the starter workspace's first channel.
    harness.wait_for("the conversation heading", lambda: harness.find(root, "conversation-heading") is not None)
    harness.check(root.description == WORKSPACE, "root description %r" % root.description)

    listed = harness.listing(root)
    names = {node_id: name for depth, name, role, node_id in listed if depth == 1}
    expected = {
        "chat.inbox": ("Inbox", "page tab"),
        "chat.current-context": ("My Workspace channels, current workspace", "page tab"),
        "chat.channel:c_general": ("# general", "list item"),
        "chat.voice-channel:c_lounge": ("🔊 Lounge", "list item"),
        "chat.composer": ("Message composer", "entry"),
        "chat.send": ("Send message", "push button"),
        "conversation-heading": ("# general", "heading"),
        "message-list": ("Messages", "list"),
    }
    roles = {node_id: role for depth, name, role, node_id in listed if depth == 1}
    for node_id, (name, role) in expected.items():
        harness.check(names.get(node_id) == name, "%s is named %r, expected %r (tree %r)"
                      % (node_id, names.get(node_id), name, listed))
        harness.check(roles.get(node_id) == role, "%s has role %r, expected %r" % (node_id, roles.get(node_id), role))
    order = [node_id for depth, name, role, node_id in listed if depth == 1]
    harness.check(order[-2:] == ["conversation-heading", "message-list"] or
                  order[-3:-1] == ["conversation-heading", "message-list"],
                  "the heading and the message list follow the region nodes: %r" % order)
    harness.check(order.index("chat.inbox") < order.index("chat.channel:c_general") < order.index("chat.composer"),
                  "region nodes in painting order: %r" % order)

    inbox = harness.find(root, "chat.inbox")
    harness.check(not inbox.getState().contains(pyatspi.STATE_SELECTED), "the inbox starts unselected")
    action = inbox.queryAction()
    harness.check(action.getName(0) == "activate", "the inbox's first action is %r" % action.getName(0))
    harness.check(action.doAction(0), "activating the inbox reported failure")

    def switched():
        node = harness.find(root, "chat.inbox")
        return node is not None and node.getState().contains(pyatspi.STATE_SELECTED) and root.description == INBOX

    harness.wait_for("the window to switch to the inbox", switched)
    context = harness.find(root, "chat.current-context")
    harness.check(context is not None and not context.getState().contains(pyatspi.STATE_SELECTED),
                  "the workspace button is no longer selected")


def main():
    if len(sys.argv) != 2:
        print("usage: chat_atspi_test.py ORVO_CHAT_PROGRAM")
        return 2
    for program in ("Xvfb", "dbus-daemon", "dbus-send"):
        if shutil.which(program) is None:
            harness.skip(program + " is not installed")
    if not os.access(harness.BUS_LAUNCHER, os.X_OK):
        harness.skip("at-spi2-core's " + harness.BUS_LAUNCHER + " is not installed")
    import importlib.util
    if importlib.util.find_spec("gi") is None or importlib.util.find_spec("pyatspi") is None:
        harness.skip("python3-pyatspi is not installed")

    def out_of_time(signum, frame):
        raise AssertionError("the test ran out of time")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(110)
    desktop = harness.Desktop()
    try:
        desktop.start()
        data = os.path.join(desktop.dir, "data")
        os.makedirs(data)
        desktop.env["ORVO_CHAT_DATA"] = data
        desktop.env["USER"] = "atspi.tester"
        desktop.env["ORVO_P2P_BIND"] = "127.0.0.1"
        for name in ("ORVO_UI_TEXT_SCALE", "ORVO_UI_SCALE", "ORVO_UI_VIEW_ONLY", "ORVO_UI_ACCESSIBILITY",
                     "ORVO_CHAT_SYNC_SERVER"):
            desktop.env.pop(name, None)
        chat = desktop.spawn([sys.argv[1]])
        import pyatspi
        from gi.repository import Atspi
        Atspi.set_timeout(5000, 5000)
        run_checks(pyatspi, desktop.env)
        harness.check(chat.poll() is None, "orvo-chat ended early")
    finally:
        desktop.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
