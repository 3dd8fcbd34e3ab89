// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ContextMenu.h"
#include "platform/desktop/widgets/Label.h"
#include "components/MMTimer.h"
#include "platform/sound/MediaPlayer.h"
#include "platform/shared/MonotonicClock.h"
#include "platform/desktop/widgets/Panel.h"
#include "platform/desktop/widgets/SpeedButton.h"
#include "app/PracticeItems.h"
#include "app/SpeedTrainerDialog.h"
#include "app/U1.h"
#include "tests/widget/WindowServices.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <clocale>
#include <memory>

// The right-click menu: how it opens, what it never does to the controls, and
// each of its items.
class TestContextMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWindowServices> fakes;
    std::unique_ptr<TF1> F1;

    QWidget* control(const QString& name) const { return F1->findChild<QWidget*>(name); }
    // Presses of the space bar, each `ms` after the one before.
    void tap(std::initializer_list<uint32_t> gaps)
    {
        for (uint32_t gap : gaps) {
            fakes->ticks.now += gap;
            QTest::keyClick(F1.get(), Qt::Key_Space);
        }
    }
    // The strip's grid after the last alignment of its timer: where the strip
    // shows (5 ms after the deadline) and the period, in ns.
    std::optional<std::pair<int64_t, int64_t>> lastAlignment() const
    {
        const QStringList log = fakes->timers.log();
        for (auto entry = log.rbegin(); entry != log.rend(); ++entry)
            if (entry->startsWith(QStringLiteral("align "))) {
                const QStringList parts = entry->split(' ');
                return std::pair{parts[2].toLongLong() + 5000000, parts[3].toLongLong()};
            }
        return std::nullopt;
    }
    // How far `ns` lies from the nearest point of the grid `at` + k x `period`.
    static int64_t offGrid(int64_t ns, int64_t at, int64_t period)
    {
        const int64_t apart = ((ns - at) % period + period) % period;
        return std::min(apart, period - apart);
    }
    void openMenuByKey()
    {
        QTest::keyClick(F1.get(), Qt::Key_Menu);
        QVERIFY(F1->Mnu_Context->isVisible());
    }
    void tick()
    {
        QVERIFY(fakes->timers.fire());
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        fakes = std::make_unique<FakeWindowServices>();
        F1 = std::make_unique<TF1>(fakes->services(), std::string());
        F1->show();
        QVERIFY(QTest::qWaitForWindowExposed(F1.get()));
    }
    void cleanup()
    {
        F1.reset();
        fakes.reset();
    }

    void itemsInOrder()
    {
        QStringList texts;
        for (QAction* item : F1->Mnu_Context->actions())
            texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
        openMenuByKey(); // the lines are written as the menu opens
        texts[4] = F1->Mnu_Context->TapsLine->text();
        QCOMPARE(texts, QStringList({"Click on each beat", "Metronome at tapped tempo",
                                     "Copy tempo", "-", "Taps: 0", "", "Metronome at file tempo",
                                     "-", "Metronome on", "Tempo up", "Tempo down", "-",
                                     "Share tempo with Link", "", "Beats per bar",
                                     "Repeat without a gap", "-", "Listen to the desktop's sound",
                                     "Listen to the microphone", "", "Metronome at heard tempo", "-",
                                     "Subdivision",
                                     "Count in one bar", "Speed trainer…", "Click volume",
                                     "Click sound", "Start again after a pause", "-",
                                     "Tap from anywhere", "Taps from MIDI", "Send MIDI clock",
                                     "Follow MIDI clock"}));
        QVERIFY(!F1->Mnu_Context->FileLine->isVisible()); // no file open
        QVERIFY(!F1->Mnu_Context->FileMetronome->isEnabled());
        QVERIFY(F1->Mnu_Context->Click->isCheckable());
        QVERIFY(!F1->Mnu_Context->Click->isChecked());
        QVERIFY(!F1->Mnu_Context->TapsLine->isEnabled());
        QVERIFY(F1->Mnu_Context->Link->isCheckable());
        QVERIFY(!F1->Mnu_Context->Link->isChecked());
        QVERIFY(!F1->Mnu_Context->LinkLine->isVisible());
        const auto* anywhere = F1->Mnu_Context->findChild<QAction*>("Mnu_TapFromAnywhere");
        QVERIFY(anywhere && anywhere->isCheckable() && !anywhere->isChecked());
        QStringList beats;
        for (QAction* item : F1->Mnu_Context->BeatsPerBar->actions())
            beats << item->text() + (item->isChecked() ? "*" : "");
        QCOMPARE(beats, QStringList({"1*", "2", "3", "4", "5", "6", "7"}));
        QCOMPARE(fakes->links.log, QStringList()); // no Link peer, so no socket
    }

    // Through the window, as the window system delivers it: the right button on a
    // control brings the menu and is not that control's click.
    void rightClickOnAnyControl_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"Flash_Pnl", "Label1", "Label2", "Pnl_BPMset", "Pnl_BPMup", "Pnl_BPMdown", "Pnl_BPM",
              "Btn_Play", "Btn_Repeat", "Btn_Reset", "Btn_Quit", "Btn_Version"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void rightClickOnAnyControl()
    {
        QFETCH(QString, name);
        QWidget* target = control(name);
        QVERIFY(target != nullptr);
        const QString caption = F1->Caption();
        const QPoint at = target->mapTo(F1.get(), target->rect().center());
        QTest::mouseClick(F1->windowHandle(), Qt::RightButton, {}, at);
        QTRY_VERIFY(F1->Mnu_Context->isVisible());
        F1->Mnu_Context->hide();
        QVERIFY(F1->isVisible());
        QCOMPARE(F1->TMM->Tag, 0);
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::black));
        QCOMPARE(F1->Pnl_BPMset->Tag, 120);
        QCOMPARE(F1->Caption(), caption);
        QCOMPARE(F1->Pnl_BPM->Caption(), QStringLiteral("Space Key to Start"));
        QCOMPARE(F1->ClientHeight(), 61); // not the version panel
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
        QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+Shift+F10")
            << int(Qt::Key_F10) << int(Qt::ShiftModifier | Qt::ControlModifier) << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        QTest::keyClick(F1.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        QCOMPARE(F1->Mnu_Context->isVisible(), opens);
    }

    // The keys shown beside the metronome's items, pressed while the menu is
    // open (each press opens it afresh): as clicks on the strip, the tempo
    // value and the arrows.
    void metronomeByKeys_data()
    {
        QTest::addColumn<QList<int>>("keys"); // key | modifiers
        QTest::addColumn<int>("on");
        QTest::addColumn<int>("tempo");
        QTest::addColumn<bool>("menuStaysOpen");
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("M starts") << QList<int>{Qt::Key_M} << 1 << 120 << false;
        QTest::newRow("M again stops") << QList<int>{Qt::Key_M, Qt::Key_M} << 0 << 120 << false;
        QTest::newRow("Shift+M starts") << QList<int>{Qt::Key_M | shift} << 1 << 120 << false;
        QTest::newRow("+ (Shift on most layouts)")
            << QList<int>{Qt::Key_Plus | shift} << 0 << 121 << false;
        QTest::newRow("keypad +") << QList<int>{Qt::Key_Plus | int(Qt::KeypadModifier)} << 0 << 121
                                  << false;
        QTest::newRow("-, twice") << QList<int>{Qt::Key_Minus, Qt::Key_Minus} << 0 << 118 << false;
        QTest::newRow("Ctrl+M is no item's key")
            << QList<int>{Qt::Key_M | int(Qt::ControlModifier)} << 0 << 120 << true;
    }
    void metronomeByKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, on);
        QFETCH(int, tempo);
        QFETCH(bool, menuStaysOpen);
        for (int key : keys) {
            if (!F1->Mnu_Context->isVisible())
                openMenuByKey();
            QTest::keyClick(F1->Mnu_Context, Qt::Key(key & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        }
        QCOMPARE(F1->Mnu_Context->isVisible(), menuStaysOpen);
        QCOMPARE(F1->TMM->Tag, on);
        QCOMPARE(F1->Pnl_BPMset->Tag, tempo);
        QCOMPARE(F1->Pnl_BPMset->Caption(), QString::number(tempo));
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(on ? Qt::white : Qt::black));
        QCOMPARE(F1->Pnl_BPMset->Hint(),
                 QString::fromUtf8(on ? "メトロノームを停止させます"
                                      : "設定されたメトロノーム値を表示します"));
        QVERIFY(fakes->boxes.errors.isEmpty());
    }

    // With the menu closed they are the window's keys, which do nothing.
    void metronomeKeysDoNothingWhileTheMenuIsClosed()
    {
        for (Qt::Key key : {Qt::Key_M, Qt::Key_Plus, Qt::Key_Minus})
            QTest::keyClick(F1.get(), key);
        QCoreApplication::processEvents();
        QVERIFY(!F1->Mnu_Context->isVisible());
        QCOMPARE(F1->TMM->Tag, 0);
        QCOMPARE(F1->Pnl_BPMset->Tag, 120);
        QCOMPARE(F1->Pnl_BPM->Caption(), QStringLiteral("Space Key to Start"));
    }

    // The arrow keys stop on greyed lines too, so the steps to an item never
    // depend on what is greyed: from a menu with no taps, Down, Down, Return
    // is the greyed tapped tempo (nothing), never Link.
    void keyStepsToAnItemDoNotDependOnGreyedLines()
    {
        auto stepsTo = [&](QAction* item) {
            openMenuByKey();
            int steps = 0;
            while (F1->Mnu_Context->activeAction() != item && steps < 40) {
                QTest::keyClick(F1->Mnu_Context, Qt::Key_Down);
                ++steps;
            }
            F1->Mnu_Context->hide();
            return steps;
        };
        const int withoutTaps = stepsTo(F1->Mnu_Context->Link);
        QVERIFY(withoutTaps < 40);
        tap({0, 500});
        QCOMPARE(stepsTo(F1->Mnu_Context->Link), withoutTaps);
        QTest::mouseClick(F1->Btn_Reset, Qt::LeftButton);

        openMenuByKey();
        QTest::keyClick(F1->Mnu_Context, Qt::Key_Down);
        QTest::keyClick(F1->Mnu_Context, Qt::Key_Down);
        QCOMPARE(F1->Mnu_Context->activeAction(), F1->Mnu_Context->TappedTempo);
        QTest::keyClick(F1->Mnu_Context, Qt::Key_Return);
        QVERIFY(!F1->Mnu_Context->Link->isChecked());
        QCOMPARE(fakes->links.log, QStringList());
        QCOMPARE(F1->Pnl_BPMset->Tag, 120);
    }

    // The last line and the two tempo items follow the meter as the menu opens.
    void tapsLineAndEnabling()
    {
        struct Step {
            std::initializer_list<uint32_t> gaps;
            const char* line;
            bool tempoShown;
        };
        const Step steps[] = {
            {{}, "Taps: 0", false},
            {{0}, "Taps: 1", false},
            {{500}, "Taps: 2", true},
            {{500}, "Taps: 3, spread ±0.0 ms", true},
            {{600}, "Taps: 4, spread ±57.7 ms", true}, // 500, 500, 600
        };
        for (const Step& step : steps) {
            tap(step.gaps);
            openMenuByKey();
            QCOMPARE(F1->Mnu_Context->TapsLine->text(), QString::fromUtf8(step.line));
            QCOMPARE(F1->Mnu_Context->TappedTempo->isEnabled(), step.tempoShown);
            QCOMPARE(F1->Mnu_Context->CopyTempo->isEnabled(), step.tempoShown);
            F1->Mnu_Context->hide();
        }
        QTest::mouseClick(F1->Btn_Reset, Qt::LeftButton);
        openMenuByKey();
        QCOMPARE(F1->Mnu_Context->TapsLine->text(), QStringLiteral("Taps: 0"));
        QVERIFY(!F1->Mnu_Context->TappedTempo->isEnabled());
        F1->Mnu_Context->hide();
        tap({1000});
        tap({1000}); // a new measurement: the old intervals are gone
        openMenuByKey();
        QCOMPARE(F1->Mnu_Context->TapsLine->text(), QStringLiteral("Taps: 2"));
    }

    // Outside 50-200 the tempo is folded by octaves, and the item says so.
    void tappedTempo_data()
    {
        QTest::addColumn<uint>("gap");
        QTest::addColumn<int>("tempo");
        QTest::addColumn<QString>("item");
        const QString plain = QStringLiteral("Metronome at tapped tempo");
        QTest::newRow("120.000") << 500u << 120 << plain;
        QTest::newRow("85.714 rounds up") << 700u << 86 << plain;
        QTest::newRow("119.760 rounds up") << 501u << 120 << plain;
        QTest::newRow("200.000") << 300u << 200 << plain;
        QTest::newRow("240.000 halved") << 250u << 120 << plain + " (240 → 120)";
        QTest::newRow("39.063 doubled") << 1536u << 78 << plain + " (39 → 78)";
        QTest::newRow("60000.000 halved nine times") << 1u << 117 << plain + " (60000 → 117)";
    }
    void tappedTempo()
    {
        QFETCH(uint, gap);
        QFETCH(int, tempo);
        QFETCH(QString, item);
        tap({0, gap});
        openMenuByKey();
        QCOMPARE(F1->Mnu_Context->TappedTempo->text(), item);
        F1->Mnu_Context->hide();
        fakes->timers.clearLog();
        F1->Mnu_Context->TappedTempo->trigger();
        QCOMPARE(F1->Pnl_BPMset->Tag, tempo);
        QCOMPARE(F1->Pnl_BPMset->Caption(), QString::number(tempo));
        // Off, the metronome stays off and its beat untouched.
        QCOMPARE(F1->TMM->Tag, 0);
        QCOMPARE(fakes->timers.log(), QStringList());
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::black));
        QVERIFY(fakes->boxes.errors.isEmpty());
    }

    void tappedTempoRestartsAFlashingStrip()
    {
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton); // 120: white
        tap({0, 600});                                    // 100 BPM
        fakes->timers.clearLog();
        F1->Mnu_Context->TappedTempo->trigger();
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("100"));
        QCOMPARE(F1->TMM->Interval(), 600u);
        QCOMPARE(fakes->timers.log().mid(0, 4),
                 QStringList({"kill 2", "end 500", "begin 600", "set 600 600"}));
        QVERIFY(lastAlignment()); // onto the taps' beat
        QCOMPARE(lastAlignment()->second, 600000000);
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::black)); // a beat at once
        tick();
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::white));
    }

    // The strip carries on where the musician tapped: 8 presses, each up to
    // 5 ms off a 500 ms grid, put its beat within 10 ms of that grid.
    void tappedTempoKeepsTheTapsBeat()
    {
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        const int slips[] = {4, -5, 3, 5, -2, -4, 5, -5};
        // The tick count is CLOCK_MONOTONIC in ms: the presses lie just past.
        const uint32_t grid = uint32_t(monotonicNs() / 1000000) - 4000 + 137;
        for (int i = 0; i < 8; ++i) {
            fakes->ticks.now = grid + uint32_t(500 * i + slips[i]);
            QTest::keyClick(F1.get(), Qt::Key_Space);
        }
        F1->Mnu_Context->TappedTempo->trigger();
        QCOMPARE(F1->Pnl_BPMset->Tag, 120);
        const auto aligned = lastAlignment();
        QVERIFY(aligned);
        QCOMPARE(aligned->second, 500000000);
        const int64_t off = offGrid(aligned->first, int64_t(grid) * 1000000, 500000000);
        QVERIFY2(off <= 10000000, qPrintable(QStringLiteral("%1 ms off").arg(off / 1e6)));
    }

    // Taps made to other music, before the file was opened, leave its
    // reading alone; taps begun after it move it.
    void tapsBeforeTheFileDoNotSteerIt()
    {
        tap({0, 500, 500});
        fakes->dialogs.answers = {QStringLiteral("/m/drums.wav")};
        QTest::mouseClick(F1->Btn_Open, Qt::LeftButton);
        fakes->fileTempo.tempo = FileTempo{FileTempo::Kind::Detected, 92.0};
        tap({500}); // the same measurement goes on
        openMenuByKey();
        QCOMPARE(F1->Mnu_Context->FileLine->text(), QStringLiteral("File: ≈ 92.0 BPM"));
        F1->Mnu_Context->hide();
        QTest::mouseClick(F1->Btn_Reset, Qt::LeftButton);
        tap({0, 500});
        openMenuByKey();
        QCOMPARE(F1->Mnu_Context->FileLine->text(), QStringLiteral("File: ≈ 122.7 BPM"));
    }

    // While the file plays, the item starts the strip on the file's beats as
    // they reach the speaker, and each replay puts it back on them.
    void fileTempoFollowsThePlayingFilesBeats()
    {
        fakes->dialogs.answers = {QStringLiteral("/m/drums.wav")};
        QTest::mouseClick(F1->Btn_Open, Qt::LeftButton);
        QTest::mouseClick(F1->Btn_Play, Qt::LeftButton);
        FileTempo tempo{FileTempo::Kind::Written, 120.0};
        for (int k = 0; k < 400; ++k)
            tempo.beats.push_back(0.137 + 0.5 * k);
        fakes->fileTempo.tempo = tempo;
        const int64_t start = monotonicNs() - 3000000000 + 41000000;
        fakes->media.passStart = start;
        F1->Mnu_Context->FileMetronome->trigger();
        QCOMPARE(F1->TMM->Tag, 1);
        auto aligned = lastAlignment();
        QVERIFY(aligned);
        QCOMPARE(aligned->second, 500000000);
        QVERIFY(offGrid(aligned->first, start + 137000000, 500000000) <= 1);

        const int64_t replay = start + 2222000000; // a replay: a new pass
        fakes->media.passStart = replay;
        QTRY_VERIFY(lastAlignment() &&
                    offGrid(lastAlignment()->first, replay + 137000000, 500000000) <= 1);

        // A step of the tempo leaves the file's beat.
        QTest::mouseClick(F1->Pnl_BPMup, Qt::LeftButton);
        fakes->timers.clearLog();
        fakes->media.passStart = replay + 100000000;
        QTest::qWait(50);
        QVERIFY(!lastAlignment());
    }

    // Measured once per file chosen or opened: playing or replaying the same
    // file keeps its tempo, a file that cannot be opened has none.
    void fileTempoFollowsTheOpenedFile()
    {
        fakes->dialogs.answers = {std::nullopt, QStringLiteral("/m/a.mid")};
        QTest::mouseClick(F1->Btn_Open, Qt::LeftButton); // cancelled
        QVERIFY(fakes->fileTempo.log.isEmpty());
        QTest::mouseClick(F1->Btn_Open, Qt::LeftButton);
        QTest::mouseClick(F1->Btn_Play, Qt::LeftButton);
        QTest::mouseClick(F1->Btn_Play, Qt::LeftButton);
        QCOMPARE(fakes->fileTempo.log, QStringList({"measure /m/a.mid"}));
        openMenuByKey();
        QVERIFY(F1->Mnu_Context->FileLine->isVisible());
        QCOMPARE(F1->Mnu_Context->FileLine->text(), QStringLiteral("File: measuring…"));
        QVERIFY(!F1->Mnu_Context->FileLine->isEnabled());
        QVERIFY(!F1->Mnu_Context->FileMetronome->isEnabled());
        F1->Mnu_Context->hide();

        F1->MP->FileName = "/m/b.wav";
        fakes->media.openError = QStringLiteral("refused");
        QTest::mouseClick(F1->Btn_Play, Qt::LeftButton);
        QCOMPARE(fakes->fileTempo.log, QStringList({"measure /m/a.mid", "clear"}));
        openMenuByKey();
        QVERIFY(!F1->Mnu_Context->FileLine->isVisible());
    }

    void fileTempoLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("bpm");
        QTest::addColumn<uint>("tapGap"); // 0: no taps
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("metronome"); // 0: the item is disabled
        using K = FileTempo::Kind;
        QTest::newRow("written") << int(K::Written) << 126.00012600012600 << 0u
                                 << "File: 126.000 BPM" << 126;
        QTest::newRow("written, taps change nothing")
            << int(K::Written) << 90.0 << 500u << "File: 90.000 BPM" << 90;
        QTest::newRow("detected") << int(K::Detected) << 119.94 << 0u << "File: ≈ 119.9 BPM" << 120;
        QTest::newRow("detected, an octave down")
            << int(K::Detected) << 230.0 << 0u << "File: ≈ 230.0 BPM" << 115;
        QTest::newRow("detected at half, taps at 120")
            << int(K::Detected) << 60.26 << 500u << "File: ≈ 120.5 BPM" << 121;
        QTest::newRow("detected at 2/3, taps at 150")
            << int(K::Detected) << 99.9 << 400u << "File: ≈ 149.9 BPM" << 150;
        QTest::newRow("measuring") << int(K::Measuring) << 0.0 << 0u << "File: measuring…" << 0;
        QTest::newRow("no steady beat")
            << int(K::NoSteadyBeat) << 0.0 << 500u << "File: no steady beat" << 0;
    }
    void fileTempoLine()
    {
        QFETCH(int, kind);
        QFETCH(double, bpm);
        QFETCH(uint, tapGap);
        QFETCH(QString, line);
        QFETCH(int, metronome);
        fakes->fileTempo.tempo = FileTempo{FileTempo::Kind(kind), bpm};
        if (tapGap)
            tap({0, tapGap});
        openMenuByKey();
        QCOMPARE(F1->Mnu_Context->FileLine->text(), line);
        QCOMPARE(F1->Mnu_Context->FileMetronome->isEnabled(), metronome != 0);
        QCOMPARE(F1->Mnu_Context->FileMetronome->text(),
                 QStringLiteral("Metronome at file tempo") +
                     (metronome == 115 ? QStringLiteral(" (230 → 115)") : QString()));
        F1->Mnu_Context->hide();
        F1->Mnu_Context->FileMetronome->trigger();
        QCOMPARE(F1->Pnl_BPMset->Tag, metronome ? metronome : 120);
        QCOMPARE(F1->TMM->Tag, 0);
    }

    // The taps are read back and the line written with the locale's separator.
    void fileTempoWithADecimalComma()
    {
        QVERIFY2(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr,
                 "the de_DE.UTF-8 locale is missing: run scripts/install-deps");
        fakes->fileTempo.tempo = FileTempo{FileTempo::Kind::Detected, 60.26};
        tap({0, 500});
        openMenuByKey();
        const QString line = F1->Mnu_Context->FileLine->text();
        F1->Mnu_Context->hide();
        F1->Mnu_Context->FileMetronome->trigger();
        std::setlocale(LC_NUMERIC, "C");
        QCOMPARE(line, QStringLiteral("File: ≈ 120,5 BPM"));
        QCOMPARE(F1->Pnl_BPMset->Tag, 121);
    }

    void fileTempoRestartsAFlashingStrip()
    {
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton); // 120: white
        fakes->fileTempo.tempo = FileTempo{FileTempo::Kind::Written, 100};
        fakes->timers.clearLog();
        F1->Mnu_Context->FileMetronome->trigger();
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("100"));
        QCOMPARE(fakes->timers.log(),
                 QStringList({"kill 2", "end 500", "begin 600", "set 600 600"}));
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::black));
    }

    void copyTempo()
    {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        tap({0, 700});
        F1->Mnu_Context->CopyTempo->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("85.714"));
        QTest::mouseClick(F1->Btn_Reset, Qt::LeftButton);
        F1->Mnu_Context->CopyTempo->trigger(); // no tempo shown: the clipboard keeps its text
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("85.714"));
    }

    // The click follows the running event's deadlines (the fake's event n starts
    // at n seconds), 5 ms later as the strip shows them, and stops with the
    // strip by every road.
    void clickFollowsTheStrip()
    {
        F1->Mnu_Context->Click->trigger();
        QVERIFY(F1->Mnu_Context->Click->isChecked());
        QCOMPARE(fakes->clicks.log, QStringList({"open", "stop"}));
        fakes->clicks.log.clear();

        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        QTest::mouseClick(F1->Pnl_BPMset, Qt::LeftButton);
        QTest::mouseClick(F1->Label1, Qt::LeftButton);
        QTest::mouseClick(F1->Btn_Stop, Qt::LeftButton);
        QCOMPARE(fakes->clicks.log, QStringList({"follow 2005000000 500000000", "stop",
                                                 "follow 2005000000 500000000", "stop"}));
        fakes->clicks.log.clear();

        F1->MP->FileName = "/a.wav";
        QTest::mouseClick(F1->Btn_Play, Qt::LeftButton);
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        fakes->media.openMode = MediaMode::Stopped;
        QMetaObject::invokeMethod(F1->T, "timeout"); // the poll finds the player stopped
        QCOMPARE(fakes->clicks.log, QStringList({"follow 2005000000 500000000", "stop"}));
        fakes->clicks.log.clear();

        // Turned on while the strip flashes: the beats to come, no extra click.
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        F1->Mnu_Context->Click->trigger();
        F1->Mnu_Context->Click->trigger();
        QCOMPARE(fakes->clicks.log, QStringList({"follow 2005000000 500000000", "close", "open",
                                                 "join 2005000000 500000000"}));
        fakes->clicks.log.clear();
        F1->Mnu_Context->Click->trigger();
        QTest::mouseClick(F1->Pnl_BPMset, Qt::LeftButton); // off: the click is not asked
        QCOMPARE(fakes->clicks.log, QStringList({"close"}));
    }

    // Bars of 3 from the strip's start: the click is told the bar before the
    // beat, and only when it is not one beat to a bar.
    void beatsPerBarGoToTheClick()
    {
        F1->Mnu_Context->Click->trigger();
        F1->Mnu_Context->BeatsPerBar->actions()[2]->trigger();
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        F1->Mnu_Context->BeatsPerBar->actions()[0]->trigger();
        QCOMPARE(fakes->clicks.log,
                 QStringList({"open", "stop", "bar 3 1505000000", "follow 2005000000 500000000",
                              "bar 1 0", "join 2005000000 500000000"}));
        QVERIFY(F1->Mnu_Context->BeatsPerBar->actions()[0]->isChecked());
        QVERIFY(!F1->Mnu_Context->BeatsPerBar->actions()[2]->isChecked());
    }

    // The practice items' voice goes to the click with the beats to come, and
    // again to an output opened afresh; the strip's beat stays as it was.
    void theClicksVoiceGoesToTheClick()
    {
        PracticeItems& practice = *F1->Mnu_Context->Practice;
        F1->Mnu_Context->Click->trigger();
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        fakes->clicks.log.clear();
        practice.Subdivision->actions()[2]->trigger(); // 3 per beat
        practice.Volume->actions()[1]->trigger();      // 50 %
        practice.Sound->actions()[2]->trigger();       // Cowbell
        practice.Sound->actions()[2]->trigger();       // the same again: nothing new
        QCOMPARE(fakes->clicks.log,
                 QStringList({"voice 0 1 3", "join 2005000000 500000000", "voice 0 0.5 3",
                              "join 2005000000 500000000", "voice 2 0.5 3",
                              "join 2005000000 500000000"}));
        fakes->clicks.log.clear();
        F1->Mnu_Context->Click->trigger();
        F1->Mnu_Context->Click->trigger();
        QCOMPARE(fakes->clicks.log, QStringList({"close", "open", "voice 2 0.5 3",
                                                 "join 2005000000 500000000"}));
        QVERIFY(practice.Subdivision->actions()[2]->isChecked());
        QVERIFY(!practice.Subdivision->actions()[0]->isChecked());
    }

    // Each field of the speed trainer's dialog has a name for assistive
    // technology and a label with a key; the plan is what the fields say.
    void speedTrainerDialog()
    {
        SpeedTrainerDialog dialog(96, F1.get());
        QCOMPARE(dialog.Start->value(), 96);
        QCOMPARE(dialog.Target->value(), 120);
        for (QWidget* field : std::initializer_list<QWidget*>{
                 dialog.Start, dialog.Step, dialog.EveryBars, dialog.Target, dialog.Then}) {
            QVERIFY(!field->accessibleName().isEmpty());
            bool labelled = false;
            for (QLabel* label : dialog.findChildren<QLabel*>())
                labelled = labelled || (label->buddy() == field && label->text().contains('&'));
            QVERIFY2(labelled, qPrintable(field->accessibleName()));
        }
        dialog.Step->setValue(5);
        dialog.EveryBars->setValue(3);
        dialog.Target->setValue(110);
        dialog.Then->setCurrentIndex(2);
        const TrainerPlan plan = dialog.plan();
        QCOMPARE(plan.start, 96);
        QCOMPARE(plan.step, 5);
        QCOMPARE(plan.everyBars, 3);
        QCOMPARE(plan.target, 110);
        QCOMPARE(plan.then, TrainerPlan::Then::StepDown);
    }

    // On: a Link peer with the metronome's tempo, the strip's timer on the
    // session's beat (5 ms ahead, so the strip shows on it). Another peer's
    // tempo, outside 50-200, is followed an octave off, at once; the steps
    // become the session's tempo at that octave. Off: the peer goes, the beat stays.
    void linkFollowsTheSessionAndTakesTheSteps()
    {
        const int64_t bar = int64_t(10) * 1000000000;
        fakes->links.barNs = bar;
        fakes->timers.clearLog();
        F1->Mnu_Context->Link->trigger();
        QVERIFY(F1->Mnu_Context->Link->isChecked());
        QCOMPARE(fakes->links.log, QStringList({"join 120"}));
        QCOMPARE(fakes->timers.log(), QStringList({"align 1 9995000000 500000000"}));
        openMenuByKey();
        QVERIFY(F1->Mnu_Context->LinkLine->isVisible());
        QVERIFY(!F1->Mnu_Context->LinkLine->isEnabled());
        QCOMPARE(F1->Mnu_Context->LinkLine->text(), QStringLiteral("Link: no peers, 120.00 BPM"));

        fakes->timers.clearLog();
        fakes->links.peerCount = 1;
        fakes->links.setSession(300);
        fakes->links.changed();             // on Link's thread in the program
        QCOMPARE(F1->Pnl_BPMset->Tag, 120); // not before the UI thread's turn
        QCoreApplication::processEvents();
        QCOMPARE(F1->Pnl_BPMset->Tag, 150);
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("150"));
        QCOMPARE(fakes->links.lastQuantum, 2.0); // a metronome beat is half a session beat
        QCOMPARE(fakes->timers.log(), QStringList({"align 1 9995000000 400000000"}));
        QCOMPARE(F1->Mnu_Context->LinkLine->text(), QStringLiteral("Link: 1 peer, 300.00 BPM"));

        QTest::mouseClick(F1->Pnl_BPMup, Qt::LeftButton);
        QCOMPARE(fakes->links.log.last(), QStringLiteral("tempo 302.000"));
        QCOMPARE(F1->Pnl_BPMset->Tag, 151);

        fakes->links.setSession(37.5);
        fakes->links.changed();
        QCoreApplication::processEvents();
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("75"));
        QCOMPARE(fakes->timers.log().last(), QStringLiteral("align 1 9995000000 800000000"));
        QTest::mouseClick(F1->Pnl_BPMdown, Qt::LeftButton);
        QCOMPARE(fakes->links.log.last(), QStringLiteral("tempo 37.000"));

        // A fraction: the panel shows the whole BPM, the beat is the session's own.
        fakes->links.setSession(123.4);
        fakes->links.changed();
        QCoreApplication::processEvents();
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("123"));
        QCOMPARE(fakes->timers.log().last(), QStringLiteral("align 1 9995000000 486223663"));

        fakes->timers.clearLog();
        F1->Mnu_Context->Link->trigger();
        QCOMPARE(fakes->links.log.last(), QStringLiteral("leave"));
        QVERIFY(!F1->Mnu_Context->LinkLine->isVisible());
        QCOMPARE(F1->Pnl_BPMset->Tag, 123);
        QCOMPARE(fakes->timers.log(), QStringList()); // the beat goes on as it was
    }

    // The menu's tempos go to the session to the precision they are shown with.
    void tappedAndFileTempoGoToTheSessionInFull()
    {
        F1->Mnu_Context->Link->trigger();
        tap({0, 700});
        openMenuByKey(); // the items are enabled as the menu opens
        F1->Mnu_Context->hide();
        F1->Mnu_Context->TappedTempo->trigger();
        QCOMPARE(fakes->links.log.last(), QStringLiteral("tempo 85.714"));
        QCOMPARE(F1->Pnl_BPMset->Tag, 86);

        F1->MP->FileName = "/a.mid";
        QTest::mouseClick(F1->Btn_Play, Qt::LeftButton);
        fakes->fileTempo.tempo = FileTempo{FileTempo::Kind::Written, 97.5};
        openMenuByKey();
        F1->Mnu_Context->hide();
        F1->Mnu_Context->FileMetronome->trigger();
        QCOMPARE(fakes->links.log.last(), QStringLiteral("tempo 97.500"));
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("98"));
    }

    // While Link is on the click joins the session's beat, never a click at
    // once off it; each tick looks again, and a session beat that moved is
    // published to the timer and the click alike.
    void stripAndClickKeepToTheSessionsBeat()
    {
        const int64_t bar = int64_t(10) * 1000000000;
        fakes->links.barNs = bar;
        F1->Mnu_Context->Click->trigger();
        F1->Mnu_Context->Link->trigger();
        fakes->clicks.log.clear();
        fakes->timers.clearLog();
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::white)); // at once, as ever
        QCOMPARE(fakes->clicks.log, QStringList({"join 10000000000 500000000"}));
        QCOMPARE(fakes->timers.log().last(), QStringLiteral("align 2 9995000000 500000000"));

        fakes->clicks.log.clear();
        fakes->timers.clearLog();
        tick();
        QCOMPARE(fakes->clicks.log, QStringList()); // steady: nothing published
        fakes->links.barNs = bar + 1000000;
        tick();
        QCOMPARE(fakes->timers.log(), QStringList({"align 2 9996000000 500000000"}));
        QCOMPARE(fakes->clicks.log, QStringList({"join 10001000000 500000000"}));

        fakes->clicks.log.clear();
        F1->Mnu_Context->BeatsPerBar->actions()[3]->trigger();
        QCOMPARE(fakes->links.lastQuantum, 4.0);
        QCOMPARE(fakes->clicks.log,
                 QStringList({"bar 4 10001000000", "join 10001000000 500000000"}));
        QTest::mouseClick(F1->Pnl_BPMset, Qt::LeftButton);
        QCOMPARE(fakes->clicks.log.last(), QStringLiteral("stop"));
    }

    // The output opens on a thread of its own and reports there: the item says
    // while it starts and while it waits for a server that went away, and stays
    // checked through both.
    void clickItemTellsWhatTheOutputDoes()
    {
        QAction* item = F1->Mnu_Context->Click;
        fakes->clicks.openState = ClickService::State::Opening;
        item->trigger();
        QVERIFY(item->isChecked());
        QCOMPARE(item->text(), QStringLiteral("Click on each beat (starting…)"));
        const struct {
            ClickService::State state;
            const char* text;
        } news[] = {
            {ClickService::State::Open, "Click on each beat"},
            {ClickService::State::Reconnecting,
             "Click on each beat (no sound server, trying again…)"},
            {ClickService::State::Open, "Click on each beat"},
        };
        for (const auto& [state, text] : news) {
            fakes->clicks.report(state);
            QTRY_COMPARE(item->text(), QString::fromUtf8(text));
            QVERIFY(item->isChecked());
        }
        item->trigger();
        QCOMPARE(item->text(), QStringLiteral("Click on each beat"));
        QVERIFY(fakes->boxes.errors.isEmpty());
    }

    // A server that refuses or does not answer, found out on the output's
    // thread: one box, the item off and its output closed, the strip flashing on.
    void aFirstConnectionThatFailsIsReportedOnce()
    {
        const QString reason =
            QStringLiteral("No sound output for the click (cannot reach the sound server: Timeout)");
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        fakes->clicks.openState = ClickService::State::Opening;
        F1->Mnu_Context->Click->trigger();
        fakes->clicks.log.clear();
        fakes->clicks.report(ClickService::State::Failed, reason.toStdString());
        QTRY_COMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(fakes->boxes.errors[0].text, reason); // ends in ")": no full stop
        QVERIFY(!F1->Mnu_Context->Click->isChecked());
        QCOMPARE(F1->Mnu_Context->Click->text(), QStringLiteral("Click on each beat"));
        QCOMPARE(fakes->clicks.log, QStringList({"close"}));
        tick();
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::black));
        QCoreApplication::processEvents();
        QCOMPARE(fakes->boxes.errors.size(), 1);

        // News that arrives after the item was switched off changes nothing.
        F1->Mnu_Context->Click->trigger();
        fakes->clicks.report(ClickService::State::Failed, reason.toStdString());
        F1->Mnu_Context->Click->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QVERIFY(!F1->Mnu_Context->Click->isChecked());
    }

    void noSoundOutputIsReportedOnceAndTheStripFlashesOn()
    {
        fakes->clicks.openError = QStringLiteral("No sound server");
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        F1->Mnu_Context->Click->trigger();
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(fakes->boxes.errors[0].text, QStringLiteral("No sound server."));
        QVERIFY(!F1->Mnu_Context->Click->isChecked());
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::white));
        tick();
        tick();
        QCOMPARE(F1->Flash_Pnl->Color(), QColor(Qt::white));
        QTest::mouseClick(F1->Flash_Pnl, Qt::LeftButton);
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(fakes->clicks.log, QStringList({"open"}));
    }
};

QTEST_MAIN(TestContextMenu)
#include "tst_contextmenu.moc"
