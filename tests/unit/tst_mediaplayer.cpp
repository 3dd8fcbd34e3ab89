// SPDX-License-Identifier: GPL-3.0-or-later
// The player component MP over a recording fake media service.

#include "platform/shared/Exception.h"
#include "tests/fakes/FakeMediaService.h"
#include "platform/sound/MediaPlayer.h"

#include <QTest>

// Each test builds its own fake and player, so every log starts empty. The service is declared
// before the player and so outlives it, which lets the player's destructor still call it.
class TestMediaPlayer : public QObject {
    Q_OBJECT

    static QString raisedBy(const std::function<void()>& call)
    {
        // Turns the exception into text that QCOMPARE can check. Only EMCIDeviceError is caught;
        // another type escapes and fails the test.
        try {
            call();
        } catch (const EMCIDeviceError& e) {
            return QString::fromStdString(e.message());
        }
        // Differs from every text the tests expect, so a call that raises nothing fails the
        // comparison.
        return "(nothing raised)";
    }

private slots:
    void fileNameAloneOpensNothing()
    {
        FakeMediaService service;
        MediaPlayer player(nullptr, service);
        QVERIFY(player.FileName.empty());
        player.FileName = "/music/a.wav";
        QVERIFY(service.log.isEmpty());
    }

    void playNeedsAnOpenDevice()
    {
        FakeMediaService service;
        MediaPlayer player(nullptr, service);
        player.FileName = "/music/a.wav";
        QCOMPARE(raisedBy([&] { player.Play(); }), QString("MCI デバイスがありません"));
        // The error has to come before the service is asked to play, not from its answer.
        QVERIFY(!service.log.contains("play"));
    }

    void openClosesAStillOpenDeviceFirst()
    {
        FakeMediaService service;
        MediaPlayer player(nullptr, service);
        player.FileName = "/music/a.wav";
        player.Open();
        player.Play();
        player.FileName = "/music/b.mid";
        player.Open();
        // Changing FileName while the device is open adds no entry; the close comes from the
        // second Open.
        QCOMPARE(service.log,
                 (QStringList{"open /music/a.wav", "play", "close", "open /music/b.mid"}));
    }

    void failedOpenRaisesItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("raised");
        QTest::newRow("the service's text") << "The file does not exist: /music/gone.wav"
                                            << "The file does not exist: /music/gone.wav";
        // With no text from the service, the player raises one of its own.
        QTest::newRow("no text") << ""
                                 << "原因不明のエラー";
    }

    void failedOpenRaisesItsText()
    {
        QFETCH(QString, text);
        QFETCH(QString, raised);
        FakeMediaService service;
        service.openError = text;
        MediaPlayer player(nullptr, service);
        player.FileName = "/music/gone.wav";
        QCOMPARE(raisedBy([&] { player.Open(); }), raised);
        QVERIFY(!service.isOpen());
        // The failed open leaves no device behind, so Play raises the missing-device text, not the
        // open's text again.
        QCOMPARE(raisedBy([&] { player.Play(); }), QString("MCI デバイスがありません"));
    }

    void refusedPlayIsNotRaised()
    {
        FakeMediaService service;
        service.playThrows = true;
        MediaPlayer player(nullptr, service);
        player.Open();
        // Called without raisedBy: an exception let through by Play would fail the test here.
        player.Play();
        QCOMPARE(service.log.last(), QString("play"));
    }

    void closeSendsNothingWithoutADevice()
    {
        FakeMediaService service;
        MediaPlayer player(nullptr, service);
        player.Close();
        QVERIFY(service.log.isEmpty());
    }

    void refusedCloseLeavesTheDeviceOpen()
    {
        FakeMediaService service;
        MediaPlayer player(nullptr, service);
        player.Open();
        service.closeSucceeds = false;
        player.Close();
        QVERIFY(service.isOpen());
        // Playing comes from the fake, as Play was never called. This check also puts the "mode"
        // entry in the log compared below.
        QCOMPARE(player.Mode(), MediaMode::Playing);
        // The next Open tries the close again first.
        service.closeSucceeds = true;
        player.Open();
        // In order: first open, refused close, the mode check, the close tried again, then the new
        // open. FileName was never set, so nothing follows "open ".
        QCOMPARE(service.log, (QStringList{"open ", "close", "mode", "close", "open "}));
    }

    void modeIsTheServicesMode()
    {
        FakeMediaService service;
        MediaPlayer player(nullptr, service);
        QCOMPARE(player.Mode(), MediaMode::NotReady);
        player.Open();
        // Set after Open, so a mode remembered from the opening would fail the next check.
        service.openMode = MediaMode::Stopped;
        QCOMPARE(player.Mode(), MediaMode::Stopped);
    }

    void destroyingTheOwnerClosesTheDevice()
    {
        FakeMediaService service;
        auto* owner = new QObject;
        // On the heap because the owner deletes its children; a player on the stack would be
        // destroyed twice.
        auto* player = new MediaPlayer(owner, service);
        QCOMPARE(player->parent(), owner);
        player->Open();
        delete owner;
        QCOMPARE(service.log, (QStringList{"open ", "close"}));
        QVERIFY(!service.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
