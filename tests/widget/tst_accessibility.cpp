// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ContextMenu.h"
#include "platform/desktop/widgets/Label.h"
#include "components/MMTimer.h"
#include "platform/desktop/widgets/Panel.h"
#include "resources/ProgramInfo.h"
#include "platform/desktop/widgets/SpeedButton.h"
#include "app/U1.h"
#include "tests/widget/WindowServices.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>
#include <memory>

// The window as a screen reader sees it: a name, a role and, where a click
// does something, an action for every control; the tempo value's value; the
// open menu among the program's children. (What is told as it changes goes
// through the platform's bridge, which the offscreen platform has not: the
// end-to-end suite test_accessibility hears it.)
class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWindowServices> fakes;
    // Declared after the fakes, so the window would be the first to go even if members were
    // destroyed without cleanup().
    std::unique_ptr<TF1> F1;

    // Looks the widget up by object name at any depth below the window, and gives null when there
    // is none. Qt keeps and owns the interface, so callers must not delete it.
    QAccessibleInterface* control(const QString& name) const
    {
        QObject* widget = F1->findChild<QWidget*>(name);
        return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    }
    // A failed check here leaves only this helper: the test is marked as failed, but the calling
    // slot goes on with its next line.
    void press(const char* name)
    {
        QAccessibleInterface* iface = control(QString::fromUtf8(name));
        QVERIFY(iface != nullptr);
        // doAction() returns nothing, so an action the control does not offer could pass
        // unnoticed; it is looked for first.
        QVERIFY(iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
private slots:
    // Qt Test runs this before each test function and each data row, so tempo, strip and menu
    // start afresh every time.
    void init()
    {
        fakes = std::make_unique<FakeWindowServices>();
        F1 = std::make_unique<TF1>(fakes->services(), std::string());
        F1->show();
        // show() only asks for the window; the tests wait until the window system has really put
        // it up.
        QVERIFY(QTest::qWaitForWindowExposed(F1.get()));
    }
    void cleanup()
    {
        // The window goes first, because it was built on services that belong to the fakes.
        F1.reset();
        fakes.reset();
    }

    void everyControlNamedWithARoleAndItsAction_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("pressable");
        // Held as an int to match the "role" column: a row's values must have exactly the types of
        // its columns. The other roles are cast for the same reason.
        const int button = QAccessible::Button;
        const QString noName;
        // The caption serves three times: as the row's tag, as the end of the object name ("Open"
        // gives Btn_Open) and as the name expected.
        for (const char* caption : {"Open", "Play", "Stop", "Reset", "Repeat", "Version", "Quit"})
            QTest::newRow(caption)
                << QStringLiteral("Btn_%1").arg(caption) << caption << button << true;
        QTest::newRow("the measured tempo")
            << "Pnl_BPM"
            << "Space Key to Start" << int(QAccessible::StatusBar) << false;
        QTest::newRow("the row") << "Pnl_Flash"
                                 << "Metronome controls" << int(QAccessible::Pane) << false;
        QTest::newRow("the strip") << "Flash_Pnl"
                                   << "Metronome" << button << true;
        QTest::newRow("its left label") << "Label1"
                                        << "BPM Flash !!" << button << true;
        QTest::newRow("its right label") << "Label2"
                                         << "BPM Flash !!" << button << true;
        // The name is the tempo shown, 120 in a fresh window, so a different starting tempo would
        // change this row too.
        QTest::newRow("the tempo value") << "Pnl_BPMset"
                                         << "120" << button << true;
        QTest::newRow("up") << "Pnl_BPMup"
                            << "Tempo up" << button << true;
        QTest::newRow("down") << "Pnl_BPMdown"
                              << "Tempo down" << button << true;
        // The version panel's controls are looked up without pressing Btn_Version: findChild()
        // finds hidden widgets as well.
        QTest::newRow("the version panel") << "Ver_Pnl"
                                           << "Version panel" << int(QAccessible::Pane) << false;
        QTest::newRow("the logo") << "Ver_Img"
                                  << "Tempivo logo" << int(QAccessible::Graphic) << false;
        // Compared with the program's own constant, so a new version needs no edit here.
        QTest::newRow("the version")
            << "Ver_Lbl" << program::VersionCaption << int(QAccessible::StaticText) << false;
        QTest::newRow("Close") << "Ver_Btn"
                               << "Close" << button << true;
    }
    void everyControlNamedWithARoleAndItsAction()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(bool, pressable);
        // The fetched variable hides the method of the same name, hence this->.
        QAccessibleInterface* iface = this->control(control);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(int(iface->role()), role);
        // A control without an action interface counts as having no actions, which is what rows
        // with pressable false allow.
        const QStringList actions =
            iface->actionInterface() ? iface->actionInterface()->actionNames() : QStringList();
        QCOMPARE(actions.contains(QAccessibleActionInterface::pressAction()), pressable);
    }

    // Pressed through its action, each control does what its click does; the
    // tempo value tells its tempo, also when the arrows change it.
    void pressedAsClicked()
    {
        // Fetched once and read again after the presses below, so it must give the current tempo
        // and not the one it was fetched at.
        QAccessibleValueInterface* value = control("Pnl_BPMset")->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toInt(), 120);
        QCOMPARE(value->minimumValue().toInt(), 50);
        QCOMPARE(value->maximumValue().toInt(), 200);

        press("Flash_Pnl");
        QCOMPARE(F1->TMM->Tag, 1);
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::white));
        // The strip's press starts the metronome (Tag 1), the tempo value's stops it (Tag 0), and
        // a label on the strip starts it again.
        press("Pnl_BPMset");
        QCOMPARE(F1->TMM->Tag, 0);
        press("Label2");
        QCOMPARE(F1->TMM->Tag, 1);
        // 120 + 1 + 1 - 1 = 121. The mix shows both arrows at work: without the ups it would be
        // 119, without the down 122.
        press("Pnl_BPMup");
        press("Pnl_BPMup");
        press("Pnl_BPMdown");
        QCOMPARE(F1->Pnl_BPMset->Tag, 121);
        QCOMPARE(value->currentValue().toInt(), 121);
        // Nothing else moved: the tap meter, the player.
        QCOMPARE(F1->Pnl_BPM->Caption(), QStringLiteral("Space Key to Start"));
        QVERIFY(fakes->boxes.errors.isEmpty());
    }

    // Qt leaves popups out of the tree: the program lists its open menu, whose
    // items a screen reader then finds, and forgets it once closed.
    void openMenuAmongTheProgramsChildren()
    {
        QAccessibleInterface* program = QAccessible::queryAccessibleInterface(qApp);
        // Counted before the menu opens, so the checks hold however many top-level windows there
        // are.
        const int windows = program->childCount();
        QTest::keyClick(F1.get(), Qt::Key_Menu);
        QVERIFY(F1->Mnu_Context->isVisible());
        QCOMPARE(program->childCount(), windows + 1);
        // Indexes start at 0, so the old count is the index of the one child added: the menu comes
        // after the windows.
        QAccessibleInterface* menu = program->child(windows);
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->object(), F1->Mnu_Context);
        QCOMPARE(menu->role(), QAccessible::PopupMenu);
        // The way back must agree with the way down, as a screen reader walks the tree in both
        // directions.
        QCOMPARE(program->indexOfChild(menu), windows);
        QCOMPARE(menu->parent(), program);
        QStringList items;
        for (int i = 0; i < menu->childCount(); ++i)
            items << menu->child(i)->text(QAccessible::Name);
        // Only asks that these are present, so other items and their order do not matter here.
        // "Taps: 0" holds because this test makes no taps.
        for (const char* item : {"Click on each beat", "Taps: 0", "Metronome on", "Tempo up",
                                 "Tempo down", "Share tempo with Link", "Beats per bar"})
            QVERIFY2(items.contains(QString::fromUtf8(item)), item);
        // An open submenu stays its item's child, not the program's.
        F1->Mnu_Context->setActiveAction(F1->Mnu_Context->BeatsPerBar->menuAction());
        // Right opens the submenu of the active item, which is why that item is made active first;
        // the check then retries, as the submenu need not show at once.
        QTest::keyClick(F1->Mnu_Context, Qt::Key_Right);
        QTRY_VERIFY(F1->Mnu_Context->BeatsPerBar->isVisible());
        QCOMPARE(program->childCount(), windows + 1);
        F1->Mnu_Context->hide();
        QCOMPARE(program->childCount(), windows);
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include has to follow because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
