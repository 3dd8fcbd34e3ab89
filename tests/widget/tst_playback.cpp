// SPDX-License-Identifier: GPL-3.0-or-later
// The window's player with fake services: every state and event of the playback,
// the poll, the title that follows the file, repeat, and the command-line start.

#include "components/MMTimer.h"
#include "platform/sound/MediaPlayer.h"
#include "platform/desktop/OpenDialog.h"
#include "platform/desktop/widgets/Panel.h"
#include "platform/desktop/widgets/SpeedButton.h"
#include "app/U1.h"
#include "tests/widget/WindowServices.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {
// Plays, stops and polls through the form TF1 and compares the calls that reach the fake media
// device with the state the form ends in. The state is not stored anywhere: state() derives it
// from F1->Playing and from whether the device is open and stopped. arrange() brings the form into
// a starting state with the same button clicks a user makes and then empties the logs, so a test
// sees just what its own event caused. tick() runs the poll by hand, while a few tests shorten T's
// interval and let the timer run it.
const std::string Song = "/m/a.wav";
// Written without a final full stop; the error box adds one, which is why the tests compare with
// Refused + ".".
const QString Refused = QStringLiteral("The file is not a medium this program plays: /m/a.wav");
} // namespace

// Tests start from an idle form made by init(). Those about the command line drop it and build
// another, because the argument is read by the constructor.
class TestPlayback : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWindowServices> fakes;
    // Declared after fakes so that it is destroyed first; it still calls the device while it goes.
    std::unique_ptr<TF1> F1;

    void start(const std::string& argument = {})
    {
        // With an argument, the file is opened and played inside this constructor, before the form
        // is made the main form.
        F1 = std::make_unique<TF1>(fakes->services(), argument);
        fakes->app.setMainForm(F1.get());
    }
    void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // One tick of the poll, as T's binding runs it.
    void tick()
    {
        fakes->app.guard([this] { F1->TTimer(F1->T); });
    }
    // Hands over the log and leaves it empty, so a second call returns just what was logged in
    // between.
    QStringList mediaCalls() { return std::exchange(fakes->media.log, {}); }
    // Drags `urls` onto the window and drops them there, as a file manager does;
    // whether the window took the drag.
    bool drop(const QList<QUrl>& urls)
    {
        // The events hold a pointer to this local object. That is fine because sendEvent() returns
        // after the handling is done.
        QMimeData data;
        data.setUrls(urls);
        const QPoint middle = F1->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(F1.get(), &enter);
        // A drag that is refused on entering gets no drop, so none is sent.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(F1.get(), &dropped);
        QCoreApplication::processEvents(); // the file plays once the drop has ended
        return dropped.isAccepted();
    }
    // The playback state, from Playing and the player's device.
    QString state() const
    {
        const bool open = fakes->media.isOpen();
        // Playing is the form's belief and isOpen() the device's. If they disagree at 0, the
        // returned text matches no expected state, so a device left open fails the comparison.
        if (F1->Playing == 0)
            return open ? QStringLiteral("Idle with a device open") : QStringLiteral("Idle");
        // Playing stays 1 when an open fails, and that is what sets Failed apart from Idle.
        if (!open)
            return QStringLiteral("Failed");
        // Ended lasts until the next poll: the device has stopped by itself but is still open.
        return fakes->media.openMode == MediaMode::Stopped ? QStringLiteral("Ended")
                                                           : QStringLiteral("Sounding");
    }
    void arrange(const QString& from, int repeat, bool fileSet)
    {
        // Set directly rather than through Btn_Open, so the title and the dialog stay out of it.
        F1->MP->FileName = Song;
        if (from != "Idle") {
            // The fault is in place just for this click and removed after it, so the event under
            // test meets a working device unless its script says otherwise.
            if (from == "Failed")
                fakes->media.openError = Refused;
            click(F1->Btn_Play);
            fakes->media.openError.reset();
            // The medium runs out without a poll noticing, which is how Ended comes about.
            if (from == "Ended")
                fakes->media.openMode = MediaMode::Stopped;
        }
        // The button toggles, so it is clicked only when the wanted value differs.
        if (F1->RepeatOn != repeat)
            click(F1->Btn_Repeat);
        // Cleared after playing has started, which makes "Sounding without a file" possible.
        if (!fileSet)
            F1->MP->FileName.clear();
        // The metronome flag is raised so that the table's last column can show which events clear
        // it.
        F1->TMM->Tag = 1;
        QCOMPARE(state(), from);
        // Discards the calls and the error box that came from getting into the state.
        mediaCalls();
        fakes->boxes.errors.clear();
    }

private slots:
    void init()
    {
        fakes = std::make_unique<FakeWindowServices>();
        start();
    }
    void cleanup()
    {
        F1.reset();
        fakes.reset();
    }

    void startsIdleWithThePollRunning()
    {
        QCOMPARE(state(), QStringLiteral("Idle"));
        QVERIFY(F1->MP->FileName.empty());
        QVERIFY(F1->Dlg_Open->FileName.empty());
        QCOMPARE(F1->T->interval(), 1000);
        QVERIFY(F1->T->isActive());
        QVERIFY(fakes->media.log.isEmpty()); // nothing open, so Stop sends nothing
        // Without an argument no path is looked up in the file system.
        QVERIFY(fakes->files.searched.empty());
    }

    // A row reads: from this state, with repeat and a file set or not, the event makes these
    // device calls in this order, and leaves this state, this number of error boxes and this value
    // in TMM->Tag. The script column says how the device behaves during the event; empty leaves it
    // as arrange() left it.
    void stateTable_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("fileSet");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("flag");

        const QString open = "open " + QString::fromStdString(Song);
        // A tick that replays asks the mode and finds it stopped, closes, opens and plays, then
        // asks once more to see whether the medium has ended again.
        const QStringList replay{"mode", "close", open, "play", "mode"};
        // clang-format off
        QTest::newRow("Idle, Play without a file") << "Idle" << "Play" << 0 << false << ""
            << QStringList{} << "Idle" << 0 << 1;
        // Play without a file returns before it touches the device, so what is sounding goes on.
        QTest::newRow("Sounding, Play without a file") << "Sounding" << "Play" << 0 << false << ""
            << QStringList{} << "Sounding" << 0 << 1;
        QTest::newRow("Idle, Play") << "Idle" << "Play" << 0 << true << ""
            << QStringList{open, "play"} << "Sounding" << 0 << 1;
        QTest::newRow("Idle, Play, the open fails") << "Idle" << "Play" << 0 << true << "open fails"
            << QStringList{open} << "Failed" << 1 << 1;
        // A play the device refuses shows no box. The device stays open but stopped, so the form
        // is in Ended and the next poll deals with it.
        QTest::newRow("Idle, Play, the play is refused") << "Idle" << "Play" << 0 << true
            << "play refused" << QStringList{open, "play"} << "Ended" << 0 << 1;
        QTest::newRow("Sounding, Play restarts") << "Sounding" << "Play" << 0 << true << ""
            << QStringList{"close", open, "play"} << "Sounding" << 0 << 1;
        QTest::newRow("Ended, Play") << "Ended" << "Play" << 1 << true << "sounds again"
            << QStringList{"close", open, "play"} << "Sounding" << 0 << 1;
        // No "close" comes first, because a failed open left no device to close; from Sounding or
        // Ended there is one.
        QTest::newRow("Failed, Play") << "Failed" << "Play" << 0 << true << ""
            << QStringList{open, "play"} << "Sounding" << 0 << 1;
        QTest::newRow("Failed, Play, fails again") << "Failed" << "Play" << 1 << true << "open fails"
            << QStringList{open} << "Failed" << 1 << 1;
        QTest::newRow("Idle, Stop") << "Idle" << "Stop" << 0 << true << ""
            << QStringList{} << "Idle" << 0 << 0;
        // Stop also clears the metronome flag, from Idle and Failed as well, where it sends
        // nothing to the device.
        QTest::newRow("Sounding, Stop") << "Sounding" << "Stop" << 1 << true << ""
            << QStringList{"close"} << "Idle" << 0 << 0;
        QTest::newRow("Failed, Stop") << "Failed" << "Stop" << 1 << true << ""
            << QStringList{} << "Idle" << 0 << 0;
        QTest::newRow("Sounding, Repeat") << "Sounding" << "Repeat" << 0 << true << ""
            << QStringList{} << "Sounding" << 0 << 1;
        QTest::newRow("Ended, Repeat") << "Ended" << "Repeat" << 1 << true << ""
            << QStringList{} << "Ended" << 0 << 1;
        // Choosing another file changes the name alone; the old one goes on sounding.
        QTest::newRow("Sounding, Open") << "Sounding" << "Open" << 0 << true << ""
            << QStringList{} << "Sounding" << 0 << 1;
        QTest::newRow("Ended, tick, repeat on") << "Ended" << "tick" << 1 << true << "sounds again"
            << replay << "Sounding" << 0 << 1;
        // With no script the device still answers stopped after the replay, so the second question
        // ends the playback: close, Idle, flag 0.
        QTest::newRow("Ended, tick, repeat on, stopped again at once") << "Ended" << "tick" << 1
            << true << "" << replay + QStringList{"close"} << "Idle" << 0 << 0;
        // The failed open leaves the poll at once. The second question is not asked and the flag
        // stays 1.
        QTest::newRow("Ended, tick, repeat on, the reopen fails") << "Ended" << "tick" << 1 << true
            << "open fails" << QStringList{"mode", "close", open} << "Failed" << 1 << 1;
        // The first question finds the medium ended, but Play does nothing without a file. The
        // second question finds it still ended and closes the device.
        QTest::newRow("Ended, tick, repeat on, file cleared") << "Ended" << "tick" << 1 << false
            << "" << QStringList{"mode", "mode", "close"} << "Idle" << 0 << 0;
        QTest::newRow("Ended, tick, repeat off") << "Ended" << "tick" << 0 << true << ""
            << QStringList{"mode", "close"} << "Idle" << 0 << 0;
        // The first question needs both repeat and Playing. In Idle Playing is 0, so one "mode" is
        // logged, and without an open device the answer does not lead to a stop.
        QTest::newRow("Idle, tick: no flag, no first question") << "Idle" << "tick" << 1 << true
            << "" << QStringList{"mode"} << "Idle" << 0 << 1;
        QTest::newRow("Sounding, tick") << "Sounding" << "tick" << 1 << true << ""
            << QStringList{"mode", "mode"} << "Sounding" << 0 << 1;
        // With repeat off the first question is skipped too, so one call remains against two in
        // the row above.
        QTest::newRow("Sounding, tick, repeat off") << "Sounding" << "tick" << 0 << true << ""
            << QStringList{"mode"} << "Sounding" << 0 << 1;
        QTest::newRow("Failed, tick") << "Failed" << "tick" << 1 << true << ""
            << QStringList{"mode", "mode"} << "Failed" << 0 << 1;
        // Quit closes the device and hides the window but leaves the metronome flag as it was.
        QTest::newRow("Sounding, Quit") << "Sounding" << "Quit" << 1 << true << ""
            << QStringList{"close"} << "Idle" << 0 << 1;
        // clang-format on
    }
    void stateTable()
    {
        QFETCH(QString, from);
        QFETCH(QString, event);
        QFETCH(int, repeat);
        QFETCH(bool, fileSet);
        QFETCH(QString, script);
        QFETCH(QStringList, calls);
        QFETCH(QString, to);
        QFETCH(int, boxes);
        QFETCH(int, flag);

        // The window is shown so that the check at the end means something: Quit must hide a
        // window that was visible.
        F1->show();
        QVERIFY(QTest::qWaitForWindowExposed(F1.get()));
        arrange(from, repeat, fileSet);
        // Scripts are applied after arrange(), which has already used the device to reach the
        // starting state.
        if (script == "open fails")
            fakes->media.openError = Refused;
        if (script == "play refused") {
            fakes->media.playThrows = true;
            fakes->media.openMode = MediaMode::Stopped;
        }
        if (script == "sounds again") {
            // The queued answer serves the first question, openMode the later ones. In the repeat
            // row the poll sees Stopped, replays, then sees Playing and leaves the medium
            // sounding.
            fakes->media.nextModes = {MediaMode::Stopped};
            fakes->media.openMode = MediaMode::Playing;
        }
        const QString caption = F1->Caption();

        if (event == "Play")
            click(F1->Btn_Play);
        else if (event == "Stop")
            click(F1->Btn_Stop);
        else if (event == "Repeat")
            click(F1->Btn_Repeat);
        else if (event == "Open") {
            // The fake dialog needs its answer before the click, because the click runs the dialog
            // to its end.
            fakes->dialogs.answers = {QStringLiteral("/m/b.mid")};
            click(F1->Btn_Open);
            QCOMPARE(F1->MP->FileName, std::string("/m/b.mid"));
        } else if (event == "tick")
            tick();
        else if (event == "Quit")
            click(F1->Btn_Quit);

        QCOMPARE(mediaCalls(), calls);
        QCOMPARE(state(), to);
        QCOMPARE(fakes->boxes.errors.size(), boxes);
        if (boxes == 1)
            QCOMPARE(fakes->boxes.errors[0].text, Refused + ".");
        QCOMPARE(F1->TMM->Tag, flag);
        // The Repeat event flips the value, 0 to 1 or 1 to 0; the other events must keep what
        // arrange() set.
        QCOMPARE(F1->RepeatOn, event == "Repeat" ? 1 - repeat : repeat);
        if (event != "Repeat")
            QCOMPARE(F1->Caption(), caption);
        QCOMPARE(F1->isVisible(), event != "Quit");
    }

    void titleFollowsTheFileName_data()
    {
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        using Answers = QList<std::optional<QString>>;
        // Even a cancel rewrites the title from the current file name, and with no file yet that
        // is an empty title.
        QTest::newRow("a cancel before any file") << Answers{std::nullopt} << ""
                                                  << "";
        QTest::newRow("a file") << Answers{"/m/Song One.wav"} << "Song One.wav"
                                << "/m/Song One.wav";
        QTest::newRow("a cancel after a file")
            << Answers{"/m/Song One.wav", std::nullopt} << "Song One.wav"
            << "/m/Song One.wav";
        QTest::newRow("another file") << Answers{"/m/a.wav", "/m/b.mid"} << "b.mid"
                                      << "/m/b.mid";
        QTest::newRow("non-ASCII") << Answers{"/m/ソング.wav"} << "ソング.wav"
                                   << "/m/ソング.wav";
    }
    void titleFollowsTheFileName()
    {
        QFETCH(QList<std::optional<QString>>, answers);
        QFETCH(QString, title);
        QFETCH(QString, fileName);
        fakes->dialogs.answers = answers;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            // A marker that must be gone afterwards: it shows that the title is written after each
            // dialog, also after a cancelled one.
            fakes->app.setTitle(QStringLiteral("set again?"));
            click(F1->Btn_Open);
        }
        QCOMPARE(fakes->app.Title(), title);
        QCOMPARE(F1->windowIconText(), title);
        QCOMPARE(QString::fromStdString(F1->MP->FileName), fileName);
        // Choosing a file neither opens nor plays it; that waits for Play.
        QVERIFY(fakes->media.log.isEmpty());
        QCOMPARE(F1->Playing, 0);
        QCOMPARE(fakes->dialogs.owners.value(0), F1.get());
    }

    void playWithoutAFileLeavesTheTitle()
    {
        click(F1->Btn_Play);
        QCOMPARE(fakes->app.Title(), QStringLiteral("Tempivo v0.3"));
        QCOMPARE(F1->Playing, 0);
    }

    void aFailedOpenIsCaptionedWithTheFilesName()
    {
        fakes->dialogs.answers = {QStringLiteral("/m/gone.wav")};
        click(F1->Btn_Open);
        // Removes the title the Open click had set, so "gone.wav" on the box cannot be a leftover
        // from it.
        fakes->app.setTitle(QStringLiteral("Tempivo v0.3"));
        fakes->media.openError = QStringLiteral("The file does not exist: /m/gone.wav");
        click(F1->Btn_Play);
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(fakes->boxes.errors[0].caption, QStringLiteral("gone.wav"));
        QCOMPARE(fakes->boxes.errors[0].text,
                 QStringLiteral("The file does not exist: /m/gone.wav."));
        QCOMPARE(state(), QStringLiteral("Failed"));
    }

    // A failed reopen shows one box, and in the Failed state the later ticks do
    // nothing: neither after it nor inside the nested event loop of a later box (Qt
    // does not run T again inside its own tick, but inside a click's box it does).
    void aFailedReopenShowsOneBoxAndNothingFollows()
    {
        arrange("Ended", 1, true);
        fakes->media.openError = Refused;
        // Shortens the poll from 1000 ms to 20 so that several ticks pass quickly; the checks
        // below wait for the log instead of for a fixed time.
        F1->T->setInterval(20);
        QTRY_COMPARE(fakes->boxes.errors.size(), 1);
        QTRY_VERIFY(fakes->media.log.size() >= 5); // two ticks of T after the failure
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(state(), QStringLiteral("Failed"));
        QCOMPARE(F1->RepeatOn, 1);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3 [Repeat]"));
        QStringList calls = mediaCalls();
        QCOMPARE(calls.mid(0, 3), (QStringList{"mode", "close", "open /m/a.wav"}));
        // After the failed open nothing but questions may follow, however many ticks have passed:
        // no new close and no new open.
        QCOMPARE(calls.mid(3), QStringList(calls.size() - 3, "mode"));

        qsizetype callsInsideBox = 0;
        // Runs while the error box is up and spins the event loop, as a modal box would. That lets
        // T tick inside the click's own handler.
        fakes->boxes.whileErrorShown = [&] {
            QTRY_VERIFY(fakes->media.log.size() >= 3); // the open, then two ticks of T
            // The first entry is the open that failed, so it is taken off to leave just the calls
            // made by ticks.
            callsInsideBox = fakes->media.log.size() - 1;
        };
        click(F1->Btn_Play); // fails again: its box is open while T ticks
        // One box from the reopen and one from this click. The ticks inside the second box added
        // none, although repeat is on and Playing is 1.
        QCOMPARE(fakes->boxes.errors.size(), 2);
        QVERIFY(callsInsideBox >= 2);
        calls = mediaCalls();
        QCOMPARE(calls.first(), QStringLiteral("open /m/a.wav"));
        QCOMPARE(calls.mid(1), QStringList(calls.size() - 1, "mode"));
        QCOMPARE(state(), QStringLiteral("Failed"));
    }

    // The end of a medium is handled while the open-file dialog is up, too.
    void thePollRunsWhileTheDialogIsOpen()
    {
        arrange("Sounding", 1, true);
        F1->T->setInterval(20);
        fakes->dialogs.whileOpen = [this] {
            // Ends the medium from inside the dialog. QTRY_VERIFY then runs the event loop until a
            // tick of T has noticed it and played the file again.
            fakes->media.nextModes = {MediaMode::Stopped};
            QTRY_VERIFY(fakes->media.log.contains("play"));
        };
        fakes->dialogs.answers = {std::nullopt};
        click(F1->Btn_Open);
        // Just the first four calls are compared, because further ticks may add questions before
        // the dialog closes.
        QCOMPARE(mediaCalls().mid(0, 4), (QStringList{"mode", "close", "open /m/a.wav", "play"}));
        QCOMPARE(state(), QStringLiteral("Sounding"));
    }

    void stopLeavesTheStripAsItIs()
    {
        click(F1->Flash_Pnl);
        QCOMPARE(F1->TMM->Tag, 1);
        const QColor colour = F1->Flash_Pnl->Color();
        const QString hint = F1->Pnl_BPMset->Hint();
        // The player's Stop clears the metronome flag and nothing else: the strip keeps its colour
        // and the value keeps its "running" hint. A click on the value would reset both.
        click(F1->Btn_Stop);
        QCOMPARE(F1->TMM->Tag, 0);
        QCOMPARE(F1->Flash_Pnl->Color(), colour);
        QCOMPARE(F1->Pnl_BPMset->Hint(), hint);
    }

    void repeatTogglesTheCaptionAndOutlivesStop()
    {
        click(F1->Btn_Repeat);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3 [Repeat]"));
        F1->MP->FileName = Song;
        click(F1->Btn_Play);
        click(F1->Btn_Stop);
        QCOMPARE(F1->RepeatOn, 1);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3 [Repeat]"));
        // Repeat was switched on before the first Play and must still work in this second one,
        // after a Stop in between.
        click(F1->Btn_Play);
        // The medium ends once: the next question gets Stopped, and those after it get the
        // device's normal mode again.
        fakes->media.nextModes = {MediaMode::Stopped};
        mediaCalls();
        tick();
        QCOMPARE(mediaCalls(), (QStringList{"mode", "close", "open /m/a.wav", "play", "mode"}));
        click(F1->Btn_Repeat);
        QCOMPARE(F1->RepeatOn, 0);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3"));
    }

    void thePollIsBoundToT()
    {
        arrange("Ended", 0, true);
        F1->T->setInterval(10);
        // tick() is not called here, so reaching Idle proves that T's own timeout runs the poll.
        QTRY_COMPARE(state(), QStringLiteral("Idle"));
        QCOMPARE(F1->TMM->Tag, 0);
    }

    void destroyingTheWindowClosesTheDevice()
    {
        arrange("Sounding", 0, true);
        F1.reset();
        // The log belongs to the fakes, which outlive the form, so it can still be read here.
        QCOMPARE(mediaCalls(), QStringList{"close"});
    }

    void commandLineStart_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("openError");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("box");

        // clang-format off
        QTest::newRow("stored names") << "/music/SONG.WAV" << ""
            << "/Music/Song.wav" << "Song.wav" << QStringList{"open /Music/Song.wav", "play"} << "";
        // The folder is found and corrected, the file is not and keeps the name as typed, so the
        // open is tried with "/Music/gone.wav".
        QTest::newRow("a missing file") << "/music/gone.wav"
            << "The file does not exist: /Music/gone.wav" << "/Music/gone.wav" << "gone.wav"
            << QStringList{"open /Music/gone.wav"} << "The file does not exist: /Music/gone.wav.";
        QTest::newRow("a file the player refuses") << "/music/song.wav" << "Not a medium"
            << "/Music/Song.wav" << "Song.wav" << QStringList{"open /Music/Song.wav"}
            << "Not a medium.";
        // clang-format on
    }
    void commandLineStart()
    {
        QFETCH(QString, argument);
        QFETCH(QString, openError);
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QFETCH(QStringList, calls);
        QFETCH(QString, box);

        F1.reset();
        fakes = std::make_unique<FakeWindowServices>();
        // The lookup goes one part at a time, with the corrected folder in front of the typed
        // name: "/music" yields "Music", then "/Music/SONG.WAV" yields "Song.wav". There is no
        // entry for gone.wav, which makes it the missing file.
        fakes->files.entries["/music"] = {{"Music", FileAttr::Directory}};
        fakes->files.entries["/Music/SONG.WAV"] = {{"Song.wav", FileAttr::Archive}};
        fakes->files.entries["/Music/song.wav"] = {{"Song.wav", FileAttr::Archive}};
        // An empty column means that the open succeeds, so no error is set at all.
        if (!openError.isEmpty())
            fakes->media.openError = openError;
        start(argument.toStdString());

        // A file on the command line switches repeat on without a click on the button, and the
        // caption shows it.
        QCOMPARE(F1->RepeatOn, 1);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3 [Repeat]"));
        QCOMPARE(QString::fromStdString(F1->MP->FileName), fileName);
        QCOMPARE(fakes->app.Title(), title);
        QCOMPARE(F1->windowIconText(), title);
        QCOMPARE(mediaCalls(), calls);
        // Holds for the failing rows too: with no device open, Playing at 1 means Failed.
        QCOMPARE(F1->Playing, 1);
        QCOMPARE(F1->Pnl_BPM->Caption(), QStringLiteral("Space Key to Start"));
        if (box.isEmpty()) {
            QVERIFY(fakes->boxes.errors.isEmpty());
            return;
        }
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(fakes->boxes.errors[0].owner, nullptr); // before the window is shown
        QCOMPARE(fakes->boxes.errors[0].caption, title);
        QCOMPARE(fakes->boxes.errors[0].text, box);
        QVERIFY(!F1->isVisible());
        // Failed: the poll does nothing until the user acts, and Stop brings Idle.
        tick();
        // Still the one box from the start, so the poll did not try the file again although repeat
        // is on.
        QCOMPARE(fakes->boxes.errors.size(), 1);
        click(F1->Btn_Stop);
        QCOMPARE(state(), QStringLiteral("Idle"));
    }

    // A file dropped on the window plays as one named on the command line: at
    // once, with repeat on, its tempo measured; a file playing before is closed.
    void aDroppedFilePlaysOnRepeat()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Song One.flac"));
        // The drop is accepted for a file that exists, so an empty one is created; the fake device
        // does not need its contents.
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        // Repeat starts at 0, so finding it at 1 later shows that the drop switched it on.
        arrange("Sounding", 0, true);
        // Leaves just the measurement the drop asks for.
        fakes->fileTempo.log.clear();

        QVERIFY(drop({QUrl::fromLocalFile(path)}));
        QCOMPARE(QString::fromStdString(F1->MP->FileName), path);
        // The medium that was sounding is closed before the new one is opened.
        QCOMPARE(mediaCalls(), (QStringList{"close", "open " + path, "play"}));
        QCOMPARE(fakes->fileTempo.log, QStringList{"measure " + path});
        QCOMPARE(F1->RepeatOn, 1);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3 [Repeat]"));
        QCOMPARE(fakes->app.Title(), QStringLiteral("Song One.flac"));
        QCOMPARE(state(), QStringLiteral("Sounding"));
        QVERIFY(fakes->boxes.errors.isEmpty());
    }

    void aDroppedFileThePlayerRefusesShowsItsBox()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.mp3"));
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        fakes->media.openError = QStringLiteral("The sound file is damaged");
        // The drop itself still counts as accepted: the file plays after the drop has ended, so
        // the player's refusal comes too late to turn it down.
        QVERIFY(drop({QUrl::fromLocalFile(path)}));
        QCOMPARE(fakes->boxes.errors.size(), 1);
        QCOMPARE(fakes->boxes.errors[0].caption, QStringLiteral("cut.mp3"));
        QCOMPARE(fakes->boxes.errors[0].text, QStringLiteral("The sound file is damaged."));
        QCOMPARE(state(), QStringLiteral("Failed"));
        QCOMPARE(F1->RepeatOn, 1);
    }

    // Nothing but one local file is taken: the drag is refused and nothing changes.
    void otherDragsAreRefused_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("two files") << QStringList{"a.wav", "b.wav"};
        QTest::newRow("a folder") << QStringList{"."};
        QTest::newRow("a missing file") << QStringList{"gone.wav"};
        QTest::newRow("a web address") << QStringList{"https://music.test/a.mp3"};
        QTest::newRow("no address") << QStringList{};
    }
    void otherDragsAreRefused()
    {
        QFETCH(QStringList, urls);
        QTemporaryDir dir;
        QList<QUrl> dragged;
        for (const QString& url : urls) {
            // A colon marks a full address, which is passed on as it is. The other names are
            // placed in the temporary folder.
            if (url.contains(':')) {
                dragged << QUrl(url);
                continue;
            }
            const QString path = dir.filePath(url);
            // "." is the temporary folder itself and exists already, and gone.wav must stay
            // missing; the remaining names become real files, so "two files" is refused for the
            // number alone.
            if (url != "gone.wav" && url != ".")
                QVERIFY(QFile(path).open(QIODevice::WriteOnly));
            dragged << QUrl::fromLocalFile(path);
        }
        QVERIFY(!drop(dragged));
        QVERIFY(F1->MP->FileName.empty());
        // A refused drag leaves no trace in the player: no device call, no file name, and repeat
        // stays off.
        QVERIFY(fakes->media.log.isEmpty());
        QCOMPARE(F1->RepeatOn, 0);
    }

    void anEmptyArgumentIsAnOrdinaryStart()
    {
        F1.reset();
        // An empty string counts as no argument, so nothing is looked up, opened or repeated.
        start(std::string());
        QCOMPARE(F1->RepeatOn, 0);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3"));
        QCOMPARE(fakes->app.Title(), QStringLiteral("Tempivo v0.3"));
        QVERIFY(F1->MP->FileName.empty());
        QVERIFY(fakes->media.log.isEmpty());
        QVERIFY(fakes->files.searched.empty());
    }
};

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
