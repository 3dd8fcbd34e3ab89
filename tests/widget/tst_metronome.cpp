// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BeatPeriod.h"
#include "platform/shared/Exception.h"
#include "platform/desktop/widgets/Label.h"
#include "components/MMTimer.h"
#include "platform/desktop/widgets/Panel.h"
#include "platform/system/PosixTimerService.h"
#include "app/U1.h"
#include "tests/widget/WindowServices.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
// Drives the form TF1 through clicks and simulated timer ticks, and checks the strip's colour, the
// hint, the timer period and the calls the timer service receives. init() builds a fresh form on
// fake services for each test; clicks start or stop the flashing, and tick() fires the fake timer,
// then lets the UI thread handle the beat. TMM->Tag is the on/off flag, Pnl_BPMset->Tag holds the
// tempo, and a start turns that tempo into the period. The last test runs the same form on the
// real timer service.
const QString OffHint = QStringLiteral("設定されたメトロノーム値を表示します");
const QString OnHint = QStringLiteral("メトロノームを停止させます");
const QColor Black(Qt::black);
const QColor White(Qt::white);

// A double-click as the window system delivers it: press, release, then a second
// press that comes with a double-click event, and its release.
void realDoubleClick(QWidget* widget, QPoint at = QPoint(2, 2))
{
    const QPointF global = widget->mapToGlobal(QPointF(at));
    for (QEvent::Type type :
         {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
          QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // Qt reports the buttons still down after the event, so a release carries none, though
        // Left stays the button that caused it.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// The names of the widgets that got a paint event, each once, sorted.
class PaintCounter : public QObject {
public:
    QStringList names() const
    {
        // Sorting a copy keeps the result independent of the order in which Qt paints, and leaves
        // the recorded names untouched.
        QStringList sorted = names_;
        sorted.sort();
        sorted.removeDuplicates();
        return sorted;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            names_ << watched->objectName();
        // Returning false passes the event on, so the watched widget still paints itself.
        return false;
    }

private:
    QStringList names_;
};
} // namespace

// The metronome row: tempo steps, start and stop, beats carried to the UI thread.
class TestMetronome : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWindowServices> fakes;
    // Declared after fakes, so it is destroyed before the services it was built on.
    std::unique_ptr<TF1> F1;

    QColor strip() const { return F1->Flash_Pnl->Color(); }
    // A tick of the running event, as the timer thread delivers it, then the UI
    // thread's turn.
    void tick()
    {
        // A failed QVERIFY here returns from tick() alone; the calling test is marked as failed
        // but runs on.
        QVERIFY(fakes->timers.fire());
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        fakes = std::make_unique<FakeWindowServices>();
        F1 = std::make_unique<TF1>(fakes->services(), std::string());
    }
    void cleanup()
    {
        // The form goes first: its destructor still ends the timer event through the fake service,
        // as "kill 1" and "end 300" in the log show.
        F1.reset();
        fakes.reset();
    }

    void beatPeriod_data()
    {
        QTest::addColumn<int>("tempo");
        QTest::addColumn<uint>("period");
        QTest::newRow("50") << 50 << 1200u;
        QTest::newRow("60") << 60 << 1000u;
        QTest::newRow("64: just below the half") << 64 << 937u;
        QTest::newRow("79") << 79 << 759u;
        QTest::newRow("100") << 100 << 600u;
        QTest::newRow("120") << 120 << 500u;
        QTest::newRow("181") << 181 << 331u;
        QTest::newRow("192: exact half to even") << 192 << 312u;
        QTest::newRow("199") << 199 << 302u;
        QTest::newRow("200") << 200 << 300u;
    }
    void beatPeriod()
    {
        QFETCH(int, tempo);
        QFETCH(uint, period);
        QCOMPARE(BeatPeriod(tempo), period);
    }
    void beatPeriodOverTheWholeRange()
    {
        // 60000 / tempo to the nearest millisecond in integer arithmetic, with an exact half going
        // down. For 192, 60000 / 192 is 312.5 and 120191 / 384 gives 312; for 199, 301.51 becomes
        // 120198 / 398 = 302. The bounds 50 and 200 are the ones at which the arrows stop.
        for (int tempo = 50; tempo <= 200; ++tempo)
            QCOMPARE(BeatPeriod(tempo), uint32_t((2 * 60000 + tempo - 1) / (2 * tempo)));
    }

    void loadingStartsTheBeatOnceAt300()
    {
        // The timer event is already running when the constructor returns, with the flag still 0:
        // starting the metronome later means setting the flag, not creating the first event.
        QCOMPARE(fakes->timers.log(), QStringList({"begin 300", "set 300 300"}));
        QCOMPARE(F1->TMM->Interval(), 300u);
        QCOMPARE(F1->TMM->Tag, 0);
        tick(); // ticks while off change nothing
        QCOMPARE(strip(), Black);
    }

    void startFlashesAtOnceThenOnEveryTick()
    {
        fakes->timers.clearLog();
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton, {}, QPoint(60, 10));
        QCOMPARE(F1->TMM->Tag, 1);
        QCOMPARE(F1->Pnl_BPMset->Hint(), OnHint);
        // A fresh form stands at tempo 120, and 60000 / 120 is 500.
        QCOMPARE(F1->TMM->Interval(), 500u);
        // The old event is killed and its period of 300 ended before the new one begins, so each
        // begin is matched by an end with the same value.
        QCOMPARE(fakes->timers.log(),
                 QStringList({"kill 1", "end 300", "begin 500", "set 500 500"}));
        // White without a tick in between: the start itself makes the first change, and the ticks
        // alternate from there.
        QCOMPARE(strip(), White);
        tick();
        QCOMPARE(strip(), Black);
        tick();
        QCOMPARE(strip(), White);

        // Again at the same tempo: no restart, one more change at once.
        fakes->timers.clearLog();
        QTest::mouseClick(F1->Label2, Qt::LeftButton);
        QCOMPARE(fakes->timers.log(), QStringList());
        QCOMPARE(strip(), Black);
    }

    void labelsStartItAndTakeTheStripsColour()
    {
        QTest::mouseClick(F1->Label1, Qt::LeftButton);
        QCOMPARE(F1->TMM->Tag, 1);
        QCOMPARE(strip(), White);
        QVERIFY(!F1->Label1->autoFillBackground()); // the strip shows through
        // grab() renders the strip together with its child labels, and does so without the window
        // being shown.
        const QImage shot = F1->Flash_Pnl->grab().toImage();
        QCOMPARE(QColor(shot.pixel(1, 1)), White);
        QCOMPARE(QColor(shot.pixel(F1->Label1->x() + 1, F1->Label1->y() + 1)), White);
    }

    void doubleClickOnTheStripStartsOnce()
    {
        realDoubleClick(F1->Flash_Pnl, QPoint(60, 10));
        QCOMPARE(F1->TMM->Tag, 1);
        // Two presses arrive, but the strip changed once. A second start would have turned it back
        // to Black.
        QCOMPARE(strip(), White);
    }

    // On each beat the window paints the strip and the labels on it, and
    // nothing else: not the window or the frame beneath it, nor the tempo and
    // its arrows on top of it. More work there makes the beat late on a busy
    // machine (bench/run-strip).
    void aBeatPaintsOnlyTheStripAndItsLabels()
    {
        // A hidden window gets no paint events, so it has to be on screen before painting can be
        // counted.
        F1->show();
        QVERIFY(QTest::qWaitForWindowExposed(F1.get()));
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton, {}, QPoint(60, 10));
        // Handles the repaint caused by the start before the filter is installed; otherwise it
        // would be counted with the beat.
        QCoreApplication::processEvents();
        PaintCounter painted;
        // The list includes the widgets that must stay unpainted, so an unwanted repaint of one of
        // them shows up as an extra name.
        const QList<QWidget*> watched = {F1.get(),      F1->Pnl_Flash,  F1->Flash_Pnl,
                                         F1->Label1,    F1->Label2,     F1->Pnl_BPMset,
                                         F1->Pnl_BPMup, F1->Pnl_BPMdown};
        for (QWidget* w : watched)
            w->installEventFilter(&painted);
        const QColor before = strip();
        tick();
        QVERIFY(strip() != before);
        QCOMPARE(painted.names(), QStringList({"Flash_Pnl", "Label1", "Label2"}));
    }

    void stopByTheValue()
    {
        QTest::mouseClick(F1->Pnl_BPMset, Qt::LeftButton); // off: nothing, not even the hint
        QCOMPARE(F1->Pnl_BPMset->Hint(), OffHint);
        QCOMPARE(F1->TMM->Tag, 0);

        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        QCOMPARE(strip(), White);
        QTest::mouseClick(F1->Pnl_BPMset, Qt::LeftButton);
        QCOMPARE(F1->TMM->Tag, 0);
        QCOMPARE(F1->Pnl_BPMset->Hint(), OffHint);
        // This stop also blackens the strip, unlike the player's Stop, which clears the flag
        // alone.
        QCOMPARE(strip(), Black);
        QCOMPARE(F1->TMM->Interval(), 500u); // the event runs on
        tick();
        QCOMPARE(strip(), Black);
    }

    void aTickAlreadyOnItsWayDoesNotOutliveAStop()
    {
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        // The tick is fired but not processed, so the stop below slips in between the timer and
        // the UI thread's handling. The late tick must then look at the flag and leave the strip
        // alone.
        QVERIFY(fakes->timers.fire()); // on its way, not yet handled on the UI thread
        F1->Pnl_BPMsetClick(F1->Pnl_BPMset);
        QCoreApplication::processEvents();
        QCOMPARE(strip(), Black);

        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        QVERIFY(fakes->timers.fire());
        F1->TMM->Tag = 0; // what the player's Stop does: flag only
        QCoreApplication::processEvents();
        // White is the colour the second start left. With the flag at 0 the waiting tick changes
        // nothing, and nobody blackened the strip.
        QCOMPARE(strip(), White);
    }

    void steps_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("arrow");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("to");
        QTest::newRow("up") << 120 << "up" << false << 121;
        QTest::newRow("up at the top") << 200 << "up" << false << 200;
        QTest::newRow("down") << 120 << "down" << false << 119;
        QTest::newRow("down at the bottom") << 50 << "down" << false << 50;
        // The first click adds one and the double-click event adds ten: 120 + 1 + 10 = 131. From
        // 195 the sum would be 206 and is held at 200; from 55 downwards 44 is held at 50.
        QTest::newRow("double up: click + ten") << 120 << "up" << true << 131;
        QTest::newRow("double up near the top") << 195 << "up" << true << 200;
        QTest::newRow("double down") << 120 << "down" << true << 109;
        QTest::newRow("double down near the bottom") << 55 << "down" << true << 50;
    }
    void steps()
    {
        QFETCH(int, from);
        QFETCH(QString, arrow);
        QFETCH(bool, doubleClick);
        QFETCH(int, to);
        // The tempo is set straight into the Tag the arrows work on, which saves clicking up to
        // the starting value.
        F1->Pnl_BPMset->Tag = from;
        Panel* panel = arrow == u"up" ? F1->Pnl_BPMup : F1->Pnl_BPMdown;
        if (doubleClick)
            realDoubleClick(panel);
        else
            QTest::mouseClick(panel, Qt::LeftButton);
        QCOMPARE(F1->Pnl_BPMset->Tag, to);
        QCOMPARE(F1->Pnl_BPMset->Caption(), QString::number(to));
    }

    void aStepWhileFlashingKeepsThePeriodUntilTheNextStart()
    {
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        fakes->timers.clearLog();
        QTest::mouseClick(F1->Pnl_BPMup, Qt::LeftButton);
        QCOMPARE(F1->TMM->Interval(), 500u);
        QCOMPARE(fakes->timers.log(), QStringList());
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        // The step moved the tempo to 121 without touching the timer. The next click on the strip
        // applies it: 60000 / 121 is 495.87, so 496.
        QCOMPARE(F1->TMM->Interval(), BeatPeriod(121));
    }

    void aPeriodTheTimerRefusesIsReported()
    {
        // The form from init() has to go before its fakes are replaced.
        F1.reset();
        fakes = std::make_unique<FakeWindowServices>();
        // The 300 used at load lies inside this range, so the form is built; the 500 needed for
        // tempo 120 lies outside, so the start is what fails.
        fakes->timers.caps = {300, 400};
        F1 = std::make_unique<TF1>(fakes->services(), std::string());
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(fakes->boxes.errors[0].caption, QStringLiteral("Tempivo v0.3"));
        QCOMPARE(
            fakes->boxes.errors[0].text,
            QStringLiteral("Intervalの値がタイマ・デバイスの能力を超えています　（300 ～ 400）."));
        QCOMPARE(F1->Pnl_BPMset->Hint(), OnHint); // the steps before it stay done
        QCOMPARE(F1->TMM->Tag, 1);
        QCOMPARE(strip(), Black); // no change at once
        tick();                   // the old beat goes on, and flashes
        QCOMPARE(strip(), White);
    }

    void noTimerEventMeansNoWindow()
    {
        F1.reset();
        fakes = std::make_unique<FakeWindowServices>();
        fakes->timers.failSetEvent = true;
        // The exception leaves the constructor, so no form exists afterwards, and cleanup() finds
        // F1 already empty.
        QVERIFY_THROWS_EXCEPTION(EOutOfResources, TF1(fakes->services(), std::string()));
    }

    void destroyingTheWindowStopsTheBeatFirst()
    {
        fakes->timers.clearLog();
        F1.reset();
        // The event is killed before its period is ended, and fire() then reports that there is no
        // event left to run.
        QCOMPARE(fakes->timers.log(), QStringList({"kill 1", "end 300"}));
        QVERIFY(!fakes->timers.fire());
    }

    void realTimerFlashesOnTheUiThread()
    {
        F1.reset();
        // The service and the fakes are declared before the window, so they outlive it when the
        // scope ends.
        PosixTimerService service;
        FakeWindowServices real;
        TF1 window(TF1::Services{real.app, real.ticks, service, real.media, real.files,
                                 real.dialogs, real.clicks, real.fileTempo, real.links},
                   std::string());
        // Tempo 200 gives a period of 300 ms, so four changes take about 1.2 seconds, far below
        // the limit of 10.
        window.Pnl_BPMset->Tag = 200;
        QTest::mouseClick(window.Flash_Pnl, Qt::LeftButton);
        int changes = 0;
        QColor last = window.Flash_Pnl->Color();
        QElapsedTimer clock;
        clock.start();
        while (changes < 4 && clock.elapsed() < 10000) {
            // Looking every 20 ms is much finer than the 300 ms beat; two changes between two
            // looks would cancel out and go unseen.
            QTest::qWait(20);
            if (window.Flash_Pnl->Color() != last) {
                last = window.Flash_Pnl->Color();
                ++changes;
            }
        }
        QCOMPARE(changes, 4);
        QTest::mouseClick(window.Pnl_BPMset, Qt::LeftButton);
        // 700 ms spans two beats of 300 ms, so ticks that come after the stop are handled before
        // the colour is read.
        QTest::qWait(700);
        QCOMPARE(window.Flash_Pnl->Color(), Black);
    }
};

// Supplies main() with a QApplication. The .moc include below it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestMetronome)
#include "tst_metronome.moc"
