# SPDX-License-Identifier: GPL-3.0-or-later
"""The real program as a screen reader meets it, through AT-SPI (pyatspi): every
control named, with a role, the clickable ones pressable; the tap result told
as it changes; the open menu and its items in the tree; the metronome started,
changed and stopped by keyboard alone; an error box owned by the window."""

import re
import time

import harness

VALUE_OFF = "設定されたメトロノーム値を表示します"
VALUE_ON = "メトロノームを停止させます"
TEMPO = re.compile(r"^\d+\.\d{3} BPM$")
MENU_ITEMS = ["Click on each beat", "Metronome at tapped tempo", "Copy tempo", "Taps: 0",
              "Metronome at file tempo", "Metronome on", "Tempo up", "Tempo down",
              "Share tempo with Link", "Beats per bar", "Repeat without a gap",
              "Listen to the desktop's sound", "Listen to the microphone", "Metronome at heard tempo",
              "Subdivision", "Count in one bar", "Speed trainer…", "Click volume",
              "Click sound", "Start again after a pause", "Tap from anywhere",
              "Taps from MIDI", "Send MIDI clock", "Follow MIDI clock"]


class Accessibility(harness.TestCase):

    def start_read(self):
        app = self.start()
        app.wait_managed()
        a11y = harness.Accessible(self.services, app)
        return app, a11y, a11y.find(description=VALUE_OFF)

    def window_node(self, a11y):
        return harness.wait_until(lambda: a11y.find(name=harness.TITLE), what="the window")

    def program_node(self, a11y):
        return harness.wait_until(a11y._app_root, what="the program")

    def open_menu(self, app, a11y):
        """Opens the menu with the Menu key; its node, found in the window's tree."""
        app.key("Menu")
        app.wait_menu()
        return self.menu_node(a11y)

    def menu_node(self, a11y):
        """The open menu, found among the program's children."""
        program = self.program_node(a11y)

        def menu():
            for i in range(program.childCount):
                child = program.getChildAtIndex(i)
                if child is not None and child.getRoleName() == "popup menu":
                    return child
            return None
        return harness.wait_until(menu, what="the menu in the program's tree")

    def test_every_control_named_with_a_role(self):
        app, a11y, _ = self.start_read()
        window = self.window_node(a11y)
        unnamed = []
        seen = {}
        for node in a11y._walk(window):
            role = node.getRoleName()
            if not node.name or role in ("unknown", "filler", "invalid"):
                unnamed.append((node.name, role))
            seen[node.name] = (role, [node.queryAction().getName(i)
                                      for i in range(node.queryAction().nActions)]
                               if "Action" in node.get_interfaces() else [])
        self.assertEqual(unnamed, [])
        for name in ("Open", "Play", "Stop", "Reset", "Repeat", "Version", "Quit", "Metronome",
                     "BPM Flash !!", "120", "Tempo up", "Tempo down", "Close"):
            with self.subTest(control=name):
                self.assertEqual(seen[name][0], "push button")
                self.assertIn("Press", seen[name][1])
        self.assertEqual(seen["Space Key to Start"], ("status bar", []))
        value = a11y.find(description=VALUE_OFF).queryValue()
        self.assertEqual((value.currentValue, value.minimumValue, value.maximumValue),
                         (120, 50, 200))

    def test_strip_value_and_arrows_pressed_through_their_actions(self):
        app, a11y, value = self.start_read()
        a11y.press(a11y.find(name="Metronome"))
        harness.wait_until(lambda: value.description == VALUE_ON, what="the metronome on")
        harness.wait_until(lambda: self.services.pixel(86, 57, app.window()) == (255, 255, 255),
                           what="the strip flashing")
        for arrow in ("Tempo up", "Tempo up", "Tempo down", "Tempo up"):
            a11y.press(a11y.find(name=arrow))
        harness.wait_until(lambda: value.name == "122", what="the value 122")
        self.assertEqual(value.queryValue().currentValue, 122)
        a11y.press(value)
        harness.wait_until(lambda: value.description == VALUE_OFF, what="the metronome off")

    def test_tap_result_told_as_it_changes(self):
        app, a11y, _ = self.start_read()
        told = []

        def on_name(event):
            if event.source is not None and event.source.getRoleName() == "status bar":
                told.append(event.source.name)
        registry = a11y.pyatspi.Registry
        registry.registerEventListener(on_name, "object:property-change:accessible-name")
        self.addCleanup(registry.deregisterEventListener, on_name,
                        "object:property-change:accessible-name")
        reader = harness.MenuReader(a11y)  # only to pump the events
        self.addCleanup(reader.close)

        def heard(count):
            reader.pump()
            return len(told) >= count
        app.key("space")
        harness.wait_until(lambda: heard(1), what="the first tap told")
        time.sleep(0.3)
        app.key("space")
        harness.wait_until(lambda: heard(2), what=f"the second tap told (told: {told})")
        self.assertEqual(told[0], "Count Start")
        self.assertRegex(told[1], TEMPO)

    def test_menu_and_its_items_in_the_tree_while_open(self):
        app, a11y, _ = self.start_read()
        menu = self.open_menu(app, a11y)
        items = [menu.getChildAtIndex(i).name for i in range(menu.childCount)]
        self.assertEqual([item for item in items if item], MENU_ITEMS)
        app.key("Escape")
        app.wait_menu(shown=False)
        program = self.program_node(a11y)
        harness.wait_until(lambda: all(program.getChildAtIndex(i).getRoleName() != "popup menu"
                                       for i in range(program.childCount)),
                           what="the menu gone from the tree")

    def test_metronome_by_keyboard_alone(self):
        app, a11y, value = self.start_read()
        app.key("Menu")
        app.wait_menu()
        app.key("m")
        harness.wait_until(lambda: value.description == VALUE_ON, what="the metronome on")
        for key, tempo in (("plus", "121"), ("plus", "122"), ("minus", "121"), ("KP_Add", "122")):
            app.key("Menu")
            app.wait_menu()
            app.key(key)
            harness.wait_until(lambda: value.name == tempo, what=f"the value {tempo}")
            app.wait_menu(shown=False)
        app.key("Menu")
        app.wait_menu()
        app.key("m")
        harness.wait_until(lambda: value.description == VALUE_OFF, what="the metronome off")
        # The window's own keys are as they were: Space taps, the others do nothing.
        app.wait_menu(shown=False)
        app.key("m", "plus", "minus")
        time.sleep(0.3)
        self.assertEqual((value.name, value.description), ("122", VALUE_OFF))
        tapped = a11y.find(description="測定されたBPM値を表示します")
        self.assertEqual(tapped.name, "Space Key to Start")
        app.key("space")
        harness.wait_until(lambda: tapped.name == "Count Start", what="Count Start")

    def test_two_steps_down_from_an_empty_menu_never_reach_link(self):
        app, a11y, _ = self.start_read()
        app.key("Menu")
        app.wait_menu()
        app.key("Down", "Down", "Return")  # the greyed tapped tempo: nothing
        time.sleep(0.3)
        menu = self.menu_node(a11y)  # still open
        link = next(menu.getChildAtIndex(i) for i in range(menu.childCount)
                    if menu.getChildAtIndex(i).name == "Share tempo with Link")
        self.assertFalse(link.getState().contains(a11y.pyatspi.STATE_CHECKED))
        self.assertFalse(any(menu.getChildAtIndex(i).name.startswith("Link:")
                             for i in range(menu.childCount)))

    def test_error_box_owned_by_the_window(self):
        app = self.start("/nonexistent/missing.wav")

        def box():
            out = self.services.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                     str(app.proc.pid), "--name", r"^missing\.wav$"]).stdout
            return [int(w) for w in out.split()]
        # The first comes before the window shows: it has no window to belong to.
        first = harness.wait_until(box, timeout=30, what="the start-up error box")[0]
        self.services.xdotool("windowactivate", "--sync", first, "key", "Return")
        wid = app.wait_managed()
        app.click(0 + 22, 19 + 10)  # Play, the same missing file
        second = harness.wait_until(box, what="the error box of Play")[0]
        owner = self.services.run(["xprop", "-id", str(second), "WM_TRANSIENT_FOR"]).stdout
        self.assertIn(f"{wid:#x}", owner)
        self.services.xdotool("windowactivate", "--sync", second, "key", "Return")
