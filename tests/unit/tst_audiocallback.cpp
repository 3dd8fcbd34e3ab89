// SPDX-License-Identifier: GPL-3.0-or-later
// What the sound's writes take from the medium neither allocates nor frees
// memory: malloc and its kin take locks that other threads hold and may call
// into the kernel, and a write that waits there is heard as a gap. The C
// library's allocator is wrapped here and counts its calls while the player's
// feed fills a block from the read-ahead ring, as the output's writes do,
// faster than real time, over whole media and their replays. Not built with
// the sanitizers, which have allocators of their own.

#include "platform/shared/Exception.h"
#include "audio/MediaFile.h"
#include "tests/unit/MediaFixtures.h"
#include "audio/MidiSource.h"
#include "audio/MidiSynth.h"
#include "audio/PlayerFeed.h"
#include "audio/ReadAheadSource.h"
#include "audio/SndfileSource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace fixtures;

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

thread_local bool inCallback = false;
std::atomic<int> allocations{0};
std::atomic<int> frees{0};
std::atomic<int> callbacks{0};

} // namespace
#include <execinfo.h>
#include <unistd.h>
namespace {
void countAllocation()
{
    if (inCallback) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        if (allocations < 6) {
            inCallback = false;
            void* b[20];
            int n = backtrace(b, 20);
            backtrace_symbols_fd(b, n, 2);
            write(2, "----\n", 5);
            inCallback = true;
        }
    }
}

} // namespace

extern "C" {
void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size)
{
    countAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void** pointer, size_t alignment, size_t size)
{
    *pointer = memalign(alignment, size);
    return *pointer ? 0 : ENOMEM;
}
void free(void* pointer)
{
    if (inCallback && pointer)
        frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(pointer);
}

}

class TestAudioCallback : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void neitherAllocatesNorFrees_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("WAV, 48 kHz stereo") << wav({Tone{48000, 2, 1.0}});
        QTest::newRow("WAV, 8 kHz mono") << wav({Tone{8000, 1, 1.0}});
        QTest::newRow("WAV, 96 kHz stereo") << wav({Tone{96000, 2, 1.0}});
        QTest::newRow("MIDI, many events") << busySong(4, 3);
    }

    void neitherAllocatesNorFrees()
    {
        QFETCH(QByteArray, bytes);
        const QString path = dir_.filePath(QStringLiteral("medium"));
        QVERIFY(write(path, bytes));
        allocations = frees = callbacks = 0;
        try {
            MediaFile file(QFile::encodeName(path).toStdString());
            std::unique_ptr<AudioSource> decoder;
            if (file.isStandardMidi())
                decoder = std::make_unique<MidiSource>(std::make_shared<MidiSynth>(),
                                                       file.readAll());
            else
                decoder = std::make_unique<SndfileSource>(file);
            ReadAheadSource source(std::move(decoder));
            PlayerFeed feed(source);
            std::vector<float> block(4096 * size_t(source.channels()));
            // The first play and two replays, each from a rewind.
            for (int play = 0; play < 3; ++play) {
                if (play > 0) {
                    source.rewind();
                    feed.restart();
                }
                QElapsedTimer clock;
                clock.start();
                while (!source.ready() && clock.elapsed() < 30000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                while (!feed.ended() && clock.elapsed() < 30000) {
                    inCallback = true;
                    feed.fill(block.data(), 1024);
                    inCallback = false;
                    callbacks.fetch_add(1, std::memory_order_relaxed);
                    // A few times as fast as the sound: the reader keeps ahead.
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
                QVERIFY(feed.ended());
            }
        } catch (const EMCIDeviceError& e) {
            QFAIL(e.what());
        }
        QVERIFY2(callbacks >= 3 * 7, qPrintable(QString::number(callbacks)));
        QCOMPARE(allocations.load(), 0);
        QCOMPARE(frees.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioCallback)
#include "tst_audiocallback.moc"
