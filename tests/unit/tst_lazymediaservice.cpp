// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/AudioModule.h"
#include "platform/shared/Exception.h"
#include "platform/sound/LazyMediaService.h"

#include <QTest>

// The sound module is loaded at the first open. This test program has no module
// beside it, so it shows what a missing module does; the modules it loads by
// path show which ones the program refuses. The end-to-end suites play through
// the real one.
class TestLazyMediaService : public QObject {
    Q_OBJECT
private slots:
    void nothingOpenBeforeTheFirstOpen()
    {
        LazyMediaService service;
        QVERIFY(!service.isOpen());
        QCOMPARE(service.mode(), MediaMode::NotReady); // never Stopped while nothing is open
        QVERIFY(service.close());
        service.play(); // nothing to play: no effect, no error
    }

    void aMissingModuleIsAnOpenErrorThatSaysSo()
    {
        LazyMediaService service;
        try {
            service.open("/nonexistent.wav");
            QFAIL("open succeeded without a sound module");
        } catch (const EMCIDeviceError& e) {
            QVERIFY2(
                QString::fromUtf8(e.what()).startsWith("The sound module could not be loaded:"),
                e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains("tempivo-audio.so"), e.what());
        }
        QVERIFY(!service.isOpen());
        QCOMPARE(service.mode(), MediaMode::NotReady);
    }

    void onlyAModuleOfThisProgramIsLoaded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("left by an older install") << STALE_MODULE << "made for another version";
        QTest::newRow("not a sound module") << FOREIGN_MODULE << "not a sound module";
        QTest::newRow("no file") << "/nonexistent/tempivo-audio.so"
                                 << "No such file";
    }

    void onlyAModuleOfThisProgramIsLoaded()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        try {
            AudioModule module({path.toStdString()});
            QFAIL("the module was loaded");
        } catch (const EMCIDeviceError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    void theRealModuleLoadsAfterARefusedOne()
    {
        AudioModule module({STALE_MODULE, REAL_MODULE});
        using Factory = MediaService* (*)();
        QVERIFY(module.function<Factory>("tempivo_create_media_service") != nullptr);
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, module.function<Factory>("no_such_function"));
    }
};

QTEST_APPLESS_MAIN(TestLazyMediaService)
#include "tst_lazymediaservice.moc"
