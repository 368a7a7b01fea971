#!/usr/bin/env python3
"""A GlobalShortcuts portal backend for window tests.

Runs on the test's private session bus behind the real xdg-desktop-portal,
which finds it through the .portal file that TestPortal (test_portal.h) writes.
It answers like a desktop whose user accepts every binding with the preferred
trigger, or (--refuse) like one whose user declines.

  test_portal.py --log FILE [--refuse]

Every call it receives is appended to FILE as one JSON line:
  {"call": "BindShortcuts", "shortcuts": [{"id": "quick-add",
   "description": "Quick add", "preferred_trigger": "CTRL+SHIFT+space"}]}

The test presses and releases a bound shortcut through the control interface
app.elvane.TestPortal at /app/elvane/TestPortal:
  Activate(s shortcut_id), Deactivate(s shortcut_id)
which emit Activated / Deactivated for every session that bound that id.
"""
import argparse
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.elvanetest"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
PORTAL_INTERFACE = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION_INTERFACE = "org.freedesktop.impl.portal.Session"
CONTROL_PATH = "/app/elvane/TestPortal"
CONTROL_INTERFACE = "app.elvane.TestPortal"

RESPONSE_SUCCESS = 0
RESPONSE_OTHER = 2


def plain(value):
    """A D-Bus value as plain JSON-ready Python."""
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64,
                          dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    return value


def describe(trigger):
    """'CTRL+SHIFT+space' as a desktop shows it: 'Ctrl+Shift+Space'."""
    return "+".join(part[:1].upper() + part[1:].lower() for part in trigger.split("+"))


class Session(dbus.service.Object):
    def __init__(self, bus, path, sessions):
        super().__init__(bus, path)
        self.path = path
        self.sessions = sessions

    @dbus.service.method(SESSION_INTERFACE, in_signature="", out_signature="")
    def Close(self):
        self.sessions.pop(self.path, None)
        self.remove_from_connection()


class GlobalShortcuts(dbus.service.Object):
    def __init__(self, bus, log, refuse):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.log = log
        self.refuse = refuse
        self.sessions = {}  # session path -> Session
        self.bound = {}  # session path -> [shortcut id]

    def note(self, entry):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    @dbus.service.method(PORTAL_INTERFACE, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.note({"call": "CreateSession", "app_id": str(app_id)})
        self.sessions[str(session_handle)] = Session(self.bus, str(session_handle), self.sessions)
        return RESPONSE_SUCCESS, {"session_handle": dbus.String(str(session_handle))}

    @dbus.service.method(PORTAL_INTERFACE, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        asked = [dict(plain(props), id=str(shortcut_id)) for shortcut_id, props in shortcuts]
        self.note({"call": "BindShortcuts", "shortcuts": asked})
        if self.refuse:
            return RESPONSE_OTHER, {}
        self.bound[str(session_handle)] = [s["id"] for s in asked]
        answer = dbus.Array([], signature="(sa{sv})")
        for shortcut in asked:
            trigger = shortcut.get("preferred_trigger", "")
            answer.append(dbus.Struct((shortcut["id"], dbus.Dictionary({
                "description": dbus.String(shortcut.get("description", "")),
                "trigger_description": dbus.String(describe(trigger)),
            }, signature="sv"))))
        return RESPONSE_SUCCESS, {"shortcuts": answer}

    @dbus.service.method(PORTAL_INTERFACE, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        return RESPONSE_SUCCESS, {"shortcuts": dbus.Array([], signature="(sa{sv})")}

    @dbus.service.signal(PORTAL_INTERFACE, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(PORTAL_INTERFACE, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    def emit(self, signal, shortcut_id):
        count = 0
        for session, ids in self.bound.items():
            if shortcut_id in ids:
                signal(dbus.ObjectPath(session), shortcut_id, dbus.UInt64(int(time.time() * 1000)),
                       dbus.Dictionary({}, signature="sv"))
                count += 1
        return count


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, CONTROL_PATH)
        self.portal = portal

    @dbus.service.method(CONTROL_INTERFACE, in_signature="s", out_signature="u")
    def Activate(self, shortcut_id):
        return self.portal.emit(self.portal.Activated, str(shortcut_id))

    @dbus.service.method(CONTROL_INTERFACE, in_signature="s", out_signature="u")
    def Deactivate(self, shortcut_id):
        return self.portal.emit(self.portal.Deactivated, str(shortcut_id))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--refuse", action="store_true")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = GlobalShortcuts(bus, args.log, args.refuse)
    control = Control(bus, portal)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)  # SIGTERM
    loop.run()
    del name, control
    return 0


if __name__ == "__main__":
    sys.exit(main())
