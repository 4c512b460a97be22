#!/usr/bin/env python3
"""Stand-ins for the desktop's services on the session bus: a notification server
(org.freedesktop.Notifications), a file manager (org.freedesktop.FileManager1) or the disk service
(org.freedesktop.UDisks2, which the program then finds on the same bus as its system bus).

Every call is written to the log as one JSON line {"method": ..., "args": [...]}, so that a
journey can see what the program asked of the desktop. The file "<log>.ready" appears once the
name is owned.
"""
import argparse
import json
import os
import signal
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS = """
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>
"""

FILE_MANAGER = """
<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>
"""

# The disk service, as the program's system bus: it knows no disks at first; SIGUSR1 makes it tell
# of a USB stick mounted at STICK_MOUNT_POINT, SIGUSR2 of that stick going away.
UDISKS = """
<node><interface name="org.freedesktop.DBus.ObjectManager">
  <method name="GetManagedObjects"><arg type="a{oa{sa{sv}}}" direction="out"/></method>
  <signal name="InterfacesAdded"><arg type="o"/><arg type="a{sa{sv}}"/></signal>
  <signal name="InterfacesRemoved"><arg type="o"/><arg type="as"/></signal>
</interface></node>
"""
STICK_OBJECT = "/org/freedesktop/UDisks2/block_devices/sdz1"
STICK_MOUNT_POINT = "/media/journey/USB STICK"

SERVICES = {
    "notifications": ("org.freedesktop.Notifications", "/org/freedesktop/Notifications", NOTIFICATIONS),
    "filemanager": ("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", FILE_MANAGER),
    "udisks": ("org.freedesktop.UDisks2", "/org/freedesktop/UDisks2", UDISKS),
}


def plain(value):
    """A D-Bus value as JSON can hold it."""
    if isinstance(value, GLib.Variant):
        value = value.unpack()
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("service", choices=sorted(SERVICES))
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    name, path, xml = SERVICES[args.service]
    interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    counter = [0]

    def call(connection, sender, object_path, interface_name, method, parameters, invocation):
        with open(args.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": method, "args": plain(parameters.unpack())}) + "\n")
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "journeys", "1.0", "1.2")))
        elif method == "GetManagedObjects":
            invocation.return_value(GLib.Variant("(a{oa{sa{sv}}})", ({},)))
        elif method == "Notify":
            counter[0] += 1
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        else:
            invocation.return_value(None)

    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object(path, interface, call, None, None)

    def acquired(*unused):
        open(args.log + ".ready", "w").close()

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, lambda *a: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    if args.service == "udisks":
        def mounted():
            block = {"Device": GLib.Variant("ay", b"/dev/sdz1\0"), "Drive": GLib.Variant("o", "/")}
            filesystem = {"MountPoints": GLib.Variant("aay", [STICK_MOUNT_POINT.encode() + b"\0"])}
            bus.emit_signal(None, path, "org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
                            GLib.Variant("(oa{sa{sv}})", (STICK_OBJECT, {"org.freedesktop.UDisks2.Block": block,
                                                                         "org.freedesktop.UDisks2.Filesystem": filesystem})))
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": "told InterfacesAdded", "args": [STICK_OBJECT]}) + "\n")
            return True

        def unmounted():
            bus.emit_signal(None, path, "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
                            GLib.Variant("(oas)", (STICK_OBJECT, ["org.freedesktop.UDisks2.Filesystem",
                                                                  "org.freedesktop.UDisks2.Block"])))
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": "told InterfacesRemoved", "args": [STICK_OBJECT]}) + "\n")
            return True

        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, mounted)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, unmounted)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
