# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for the desktop's GlobalShortcuts portal, on the session bus
named by DBUS_SESSION_BUS_ADDRESS: it answers CreateSession and BindShortcuts
as a desktop that grants them, and emits Activated for every line
"activate MS" read from standard input (MS the activation's timestamp in
milliseconds). It prints "ready" once it holds the name, "bound" once a
shortcut is bound and "closed" when the session is closed. Run under Debian's
/usr/bin/python3 (python3-dbus, python3-gi)."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"


def say(text):
    print(text, flush=True)


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.portal.session = None
        self.remove_from_connection()
        say("closed")


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.session = None
        self.requests = []

    def request(self, sender, token):
        path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        request = Request(self.bus, path)
        self.requests.append(request)
        return request, path

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface == SHORTCUTS and prop == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        request, path = self.request(sender, options["handle_token"])
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
        self.session = Session(self.bus, session, self)
        GLib.idle_add(lambda: request.Response(dbus.UInt32(0),
                                               {"session_handle": dbus.String(session)}) and False)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        request, path = self.request(sender, options["handle_token"])
        self.bound = [str(s[0]) for s in shortcuts]

        def answer():
            request.Response(dbus.UInt32(0), {"shortcuts": dbus.Array(shortcuts,
                                                                      signature="(sa{sv})")})
            say("bound " + ",".join(self.bound))
            return False
        GLib.idle_add(answer)
        return dbus.ObjectPath(path)

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    name = dbus.service.BusName(NAME, bus)  # noqa: F841 (held while it lives)
    loop = GLib.MainLoop()

    def line(source, condition):
        text = sys.stdin.readline()
        if not text:
            loop.quit()
            return False
        words = text.split()
        if words[:1] == ["activate"] and portal.session is not None:
            portal.Activated(dbus.ObjectPath(portal.session.__dbus_object_path__), "tap",
                             dbus.UInt64(int(words[1])), {})
            say("activated")
        return True
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, line)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
