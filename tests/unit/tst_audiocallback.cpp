// SPDX-License-Identifier: GPL-3.0-or-later
// The sound's callback neither allocates nor frees memory: malloc and its kin
// take locks that other threads hold and may call into the kernel, and a
// callback that waits there is heard as a gap. The C library's allocator is
// wrapped here and counts its calls on SDL's audio thread while one of the
// player's callbacks runs, on SDL's disk output (faster than real time), over
// whole media and their replays. Not built with the sanitizers, which have
// allocators of their own.

#include "AudioMediaService.h"
#include "Exception.h"
#include "MediaFixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <SDL.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <dlfcn.h>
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

struct Wrapped {
    SDL_AudioCallback inner;
    void* data;
};
std::deque<Wrapped> wrapped; // one per device opened; a deque never moves them

void SDLCALL countingCallback(void* self, Uint8* stream, int bytes)
{
    auto* callback = static_cast<Wrapped*>(self);
    inCallback = true;
    callback->inner(callback->data, stream, bytes);
    inCallback = false;
    callbacks.fetch_add(1, std::memory_order_relaxed);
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

// The player's devices are opened through this (SDL is linked into the test);
// each callback goes through the counting one on its way to SDL.
SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowedChanges)
{
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    wrapped.push_back({desired->callback, desired->userdata});
    SDL_AudioSpec counting = *desired;
    counting.callback = countingCallback;
    counting.userdata = &wrapped.back();
    return real(device, iscapture, &counting, obtained, allowedChanges);
}
}

class TestAudioCallback : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
        qputenv("SDL_DISKAUDIODELAY", "0");
    }

    void neitherAllocatesNorFrees_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("outputRate");
        QTest::newRow("WAV at the device's rate") << wav({Tone{48000, 2, 1.0}}) << 0;
        QTest::newRow("WAV resampled up, 8 kHz mono") << wav({Tone{8000, 1, 1.0}}) << 48000;
        QTest::newRow("WAV resampled down, 96 kHz stereo") << wav({Tone{96000, 2, 1.0}}) << 48000;
        QTest::newRow("WAV resampled, 44.1 kHz mono") << wav({Tone{44100, 1, 1.0}}) << 48000;
        QTest::newRow("MIDI, many events") << busySong(4, 3) << 0;
    }

    void neitherAllocatesNorFrees()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, outputRate);
        const QString path = dir_.filePath(QStringLiteral("medium"));
        QVERIFY(write(path, bytes));
        allocations = frees = callbacks = 0;
        {
            AudioMediaService service(outputRate);
            // The first play, the replay the poll makes (close and open again)
            // and a second play of the open medium.
            for (int play = 0; play < 3; ++play) {
                try {
                    if (play < 2)
                        service.open(QFile::encodeName(path).toStdString());
                } catch (const EMCIDeviceError& e) {
                    QFAIL(e.what());
                }
                service.play();
                QElapsedTimer clock;
                clock.start();
                while (service.mode() != MediaMode::Stopped && clock.elapsed() < 30000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                QCOMPARE(service.mode(), MediaMode::Stopped);
                if (play == 0)
                    service.close();
            }
        }
        // Three plays of a second, in device buffers of a third of a second.
        QVERIFY2(callbacks >= 9, qPrintable(QString::number(callbacks)));
        QCOMPARE(allocations.load(), 0);
        QCOMPARE(frees.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAudioCallback)
#include "tst_audiocallback.moc"
