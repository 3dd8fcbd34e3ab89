// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/Label.h"
#include "platform/desktop/widgets/Panel.h"
#include "platform/desktop/widgets/SpeedButton.h"
#include "app/U1.h"
#include "tests/widget/WindowServices.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <clocale>
#include <memory>

// The main window with fake services: start-up state, layout, the tap meter, quitting.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWindowServices> fakes;
    // Declared after the fakes, so that destroying the test object also takes the window down
    // before the services it was built with.
    std::unique_ptr<TF1> F1;

    // Sets the fake clock before the key goes out, because the window reads the time while it
    // handles the press. The key is sent straight to the form, so this works without showing it
    // first.
    void press(int qtKey, uint32_t at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        fakes->ticks.now = at;
        QTest::keyClick(F1.get(), Qt::Key(qtKey), modifiers);
    }
    QString shown() const { return F1->Pnl_BPM->Caption(); }

private slots:
    // Runs before each test and each data row, so every case starts with a new window and an
    // untouched clock. The fakes come first because the window's constructor takes their services.
    void init()
    {
        fakes = std::make_unique<FakeWindowServices>();
        F1 = std::make_unique<TF1>(fakes->services(), std::string());
        fakes->app.setMainForm(F1.get());
    }
    // Runs after a failed test too. The window goes before the fakes whose services it was given,
    // and the numeric locale returns to "C" so that a decimal comma set by one test cannot reach
    // the captions of the next.
    void cleanup()
    {
        F1.reset();
        fakes.reset();
        std::setlocale(LC_NUMERIC, "C");
    }

    void startsCompactWithItsCaptionAndAResetMeter()
    {
        QVERIFY(!F1->isVisible());
        QCOMPARE(F1->size(), QSize(220, 61));
        // Equal minimum and maximum sizes fix the window at 220 by 61.
        QCOMPARE(F1->minimumSize(), QSize(220, 61));
        QCOMPARE(F1->maximumSize(), QSize(220, 61));
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3"));
        QCOMPARE(F1->BaseCaption, QStringLiteral("Tempivo v0.3"));
        QCOMPARE(fakes->app.Title(), QStringLiteral("Tempivo v0.3"));
        QCOMPARE(F1->windowIconText(), QStringLiteral("Tempivo v0.3"));
        QCOMPARE(F1->RepeatOn, 0);
        QCOMPARE(F1->Playing, 0);
        // -1 means no press yet; the first press brings the count to 0.
        QCOMPARE(F1->TapCount, -1);
        QCOMPARE(shown(), QStringLiteral("Space Key to Start"));
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("120"));
        QCOMPARE(F1->Pnl_BPMset->Tag, 120);
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::black));
        // At y 100 the panel starts below the 61-pixel-high client area, so it is out of sight.
        QCOMPARE(F1->Ver_Pnl->pos(), QPoint(0, 100));
        QVERIFY(F1->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(F1->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(fakes->boxes.errors.isEmpty());
    }

    // Each row pairs a point in form coordinates with the object name of the control expected
    // there. The points at x 43 and 44 sit on either side of an overlap, so moving a control by
    // one pixel can break a row.
    void laterControlsLieOnTop_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("control");
        QTest::newRow("Pnl_BPM covers Btn_Open's right column") << QPoint(44, 5) << "Pnl_BPM";
        QTest::newRow("Btn_Open left of it") << QPoint(43, 5) << "Btn_Open";
        QTest::newRow("Btn_Stop over Btn_Play's right column") << QPoint(44, 25) << "Btn_Stop";
        QTest::newRow("Pnl_Flash covers the second row's bottom") << QPoint(10, 38) << "Pnl_Flash";
        QTest::newRow("the tempo value lies on the strip") << QPoint(100, 50) << "Pnl_BPMset";
        QTest::newRow("up arrow") << QPoint(124, 43) << "Pnl_BPMup";
        QTest::newRow("down arrow") << QPoint(124, 55) << "Pnl_BPMdown";
        QTest::newRow("label on the strip") << QPoint(10, 47) << "Label1";
        QTest::newRow("the strip between label and value") << QPoint(86, 50) << "Flash_Pnl";
    }
    void laterControlsLieOnTop()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, control);
        // childAt() gives the innermost control on top at that point, and it works here although
        // the window has not been shown.
        QWidget* hit = F1->childAt(at);
        QVERIFY(hit != nullptr);
        QCOMPARE(hit->objectName(), control);
    }

    void noControlTakesTheKeyboard()
    {
        // findChildren() searches recursively, so controls nested in panels are checked as well.
        for (QWidget* child : F1->findChildren<QWidget*>())
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
        F1->show();
        QVERIFY(QTest::qWaitForWindowExposed(F1.get()));
        QTest::mouseClick(F1->Pnl_BPMset, Qt::LeftButton);
        QTest::mouseClick(F1->Btn_Open, Qt::LeftButton);
        QVERIFY(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == F1.get());
        press(Qt::Key_Space, 1000);
        QCOMPARE(shown(), QStringLiteral("Count Start"));
    }

    // The expected tempo is 60000 times the number of intervals, divided by the milliseconds from
    // the first press to the last. For 0, 500, 1000, 1600 that is 60000 * 3 / 1600 = 112.5.
    void taps_data()
    {
        QTest::addColumn<QList<uint>>("presses");
        QTest::addColumn<QString>("caption");
        QTest::newRow("first press") << QList<uint>{1000} << "Count Start";
        QTest::newRow("500 apart") << QList<uint>{1000, 1500} << "120.000 BPM";
        QTest::newRow("only first and last count")
            << QList<uint>{1000, 1100, 2000} << "120.000 BPM";
        QTest::newRow("0 500 1000 1600") << QList<uint>{0, 500, 1000, 1600} << "112.500 BPM";
        // The second press adds an interval but no time: 60000 * 2 / 500 = 240.
        QTest::newRow("same tick as the first: count advances")
            << QList<uint>{7, 7, 507} << "240.000 BPM";
        // With no time elapsed there is no tempo to work out, so the caption stays.
        QTest::newRow("same tick keeps the previous text") << QList<uint>{7, 7} << "Count Start";
        // The second time wraps to 244 in 32 bits, yet the unsigned difference is still 500.
        QTest::newRow("across the wrap of the counter")
            << QList<uint>{0xFFFFFF00u, 0xFFFFFF00u + 500u} << "120.000 BPM";
    }
    void taps()
    {
        QFETCH(QList<uint>, presses);
        QFETCH(QString, caption);
        for (uint at : presses)
            press(Qt::Key_Space, at);
        QCOMPARE(shown(), caption);
        QVERIFY(fakes->boxes.errors.isEmpty());
        // The count is of intervals, one fewer than the presses.
        QCOMPARE(F1->TapCount, int(presses.size()) - 1);
    }

    void modifiersCountOtherKeysDoNot()
    {
        press(Qt::Key_Space, 100, Qt::ShiftModifier);
        press(Qt::Key_Space, 600, Qt::ControlModifier);
        QCOMPARE(shown(), QStringLiteral("120.000 BPM"));
        const int readsBefore = fakes->ticks.reads;
        for (int key : {int(Qt::Key_A), int(Qt::Key_Return), int(Qt::Key_Shift), int(Qt::Key_F1)})
            press(key, 5000);
        QCOMPARE(shown(), QStringLiteral("120.000 BPM"));
        QCOMPARE(F1->TapCount, 1);
        QCOMPARE(fakes->ticks.reads, readsBefore + 4); // the clock is read first, for every key
        // Third counted press: two intervals over 1100 - 100 = 1000 ms give 120 again, which holds
        // only if the four other keys left the measurement alone.
        press(Qt::Key_Space, 1100, Qt::AltModifier);
        QCOMPARE(shown(), QStringLiteral("120.000 BPM"));
    }

    // Layouts with a no-break space on Shift+Space: the press is told by the key, not
    // by the character. A key that gives that character elsewhere is no space bar.
    void spaceBarCountsWhateverItTypes()
    {
        // The event is built by hand because QTest::keyClick() has no parameter for the native
        // scan code, the one thing that differs between the presses below.
        const auto pressKey = [this](quint32 scanCode, uint32_t at) {
            fakes->ticks.now = at;
            QKeyEvent key(QEvent::KeyPress, Qt::Key_nobreakspace, Qt::ShiftModifier, scanCode,
                          0xa0, 0, QString(QChar(0xa0)));
            QApplication::sendEvent(F1.get(), &key);
        };
        pressKey(65, 0);
        pressKey(65, 500);
        QCOMPARE(shown(), QStringLiteral("120.000 BPM"));
        // Same key and text but another scan code. Had it counted, two intervals over 9000 ms
        // would show 13.333 BPM.
        pressKey(66, 9000);
        QCOMPARE(shown(), QStringLiteral("120.000 BPM"));
    }

    void autoRepeatCounts()
    {
        press(Qt::Key_Space, 0);
        // 40 ms after the first press, one interval gives 60000 / 40 = 1500. The final constructor
        // argument marks the event as auto-repeat.
        fakes->ticks.now = 40;
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                         true);
        QApplication::sendEvent(F1.get(), &repeat);
        QCOMPARE(shown(), QStringLiteral("1500.000 BPM"));
    }

    void resetMidMeasurementAndTheResetButton()
    {
        press(Qt::Key_Space, 0);
        press(Qt::Key_Space, 500);
        F1->Reset();
        QCOMPARE(shown(), QStringLiteral("Space Key to Start"));
        // "Count Start" shows that the reset dropped the old starting time; otherwise this would
        // be a third press and show a tempo.
        press(Qt::Key_Space, 9000);
        QCOMPARE(shown(), QStringLiteral("Count Start"));
        press(Qt::Key_Space, 9500);
        QTest::mouseClick(F1->Btn_Reset, Qt::LeftButton);
        QCOMPARE(shown(), QStringLiteral("Space Key to Start"));
        QCOMPARE(F1->TapCount, -1);
    }

    void decimalSeparatorFollowsTheLocale()
    {
        // Set after the window exists, so the separator has to follow the locale in force when the
        // caption is written. setlocale() returns null if the system lacks the locale.
        QVERIFY2(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr,
                 "the de_DE.UTF-8 locale is missing: run scripts/install-deps");
        press(Qt::Key_Space, 0);
        press(Qt::Key_Space, 700);
        QCOMPARE(shown(), QStringLiteral("85,714 BPM"));
    }

    void quitResetsAndCloses()
    {
        F1->show();
        QVERIFY(QTest::qWaitForWindowExposed(F1.get()));
        // Moves the caption off its start text, so that the last check can tell a reset from a
        // window never used.
        press(Qt::Key_Space, 0);
        QTest::mouseClick(F1->Btn_Quit, Qt::LeftButton);
        QVERIFY(!F1->isVisible());
        QCOMPARE(shown(), QStringLiteral("Space Key to Start"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
