#include "Exception.h"
#include "LazyMediaService.h"

#include <QTest>

// The sound module is loaded at the first open. This test program has no module
// beside it, so it shows what a missing module does; the end-to-end suites play
// through the real one.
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
};

QTEST_APPLESS_MAIN(TestLazyMediaService)
#include "tst_lazymediaservice.moc"
