// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shared/RealtimeThread.h"
#include "platform/shared/SeqLockCell.h"

#include <QtTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// What a real-time thread relies on: reading the sequence-lock cell never
// waits for its writer, and the kernel stops a real-time thread that spins.
// And the window's thread, raised a little above normal: never real time, and
// nothing it starts later inherits the raise.

namespace {

// Wide enough that a writer is nearly always halfway through a store.
struct Wide {
    std::array<uintptr_t, 32> words{};
};

Wide filled(uintptr_t n)
{
    Wide value;
    value.words.fill(n);
    return value;
}

// A writer that stores 1, 2, 3… and can be held wherever it is, as a
// preempted thread would be, by a signal whose handler waits on a pipe.
class Writer {
public:
    explicit Writer(SeqLockCell<Wide>& cell) : cell_(cell)
    {
        if (pipe(hold_) != 0)
            qFatal("no pipe");
        instance_ = this;
        struct sigaction action {};
        action.sa_handler = &Writer::held;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        thread_ = std::thread([this] {
            for (uintptr_t n = 1; !stop_.load(std::memory_order_relaxed); ++n) {
                cell_.store(filled(n));
                stored_.store(n, std::memory_order_release);
            }
        });
        // Held only once in its loop: held while still starting, it could hold
        // a lock of the thread library (or a sanitizer's) that a reader's
        // start needs.
        while (stored_.load(std::memory_order_acquire) == 0)
            std::this_thread::yield();
    }
    ~Writer()
    {
        stop_ = true;
        thread_.join();
        signal(SIGUSR1, SIG_DFL);
        close(hold_[0]);
        close(hold_[1]);
    }

    // Returns once the writer is held; the last value it finished storing.
    uintptr_t hold()
    {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        while (!inHandler_.load())
            std::this_thread::yield();
        return stored_.load(std::memory_order_acquire);
    }
    void release()
    {
        const char go = 1;
        if (write(hold_[1], &go, 1) != 1)
            qFatal("pipe");
        while (inHandler_.load())
            std::this_thread::yield();
    }

private:
    static void held(int)
    {
        instance_->inHandler_ = true;
        char go = 0;
        while (read(instance_->hold_[0], &go, 1) < 0) {
        }
        instance_->inHandler_ = false;
    }

    static inline Writer* instance_ = nullptr;
    SeqLockCell<Wide>& cell_;
    int hold_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> inHandler_{false};
    std::atomic<uintptr_t> stored_{0};
    std::thread thread_;
};

bool whole(const Wide& value)
{
    return std::all_of(value.words.begin(), value.words.end(),
                       [&](uintptr_t word) { return word == value.words[0]; });
}

} // namespace

class TestRealtime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAreWholeAndInOrder();
    void readerNeverWaitsForAHeldWriter();
    void realtimeThreadRunsUnderRttimeLimit_data();
    void realtimeThreadRunsUnderRttimeLimit();
    void raisedThreadAloneIsRaised_data();
    void raisedThreadAloneIsRaised();
};

void TestRealtime::readsAreWholeAndInOrder()
{
    SeqLockCell<Wide> cell;
    Writer writer(cell);
    uintptr_t last = 0;
    for (int i = 0; i < 200000; ++i) {
        const Wide value = cell.load();
        QVERIFY(whole(value));
        QVERIFY(value.words[0] >= last);
        last = value.words[0];
    }
    QVERIFY(last > 0);
}

// Held at random points of its stores, mostly halfway: each read still ends
// at once, with the last value stored or the one under way.
void TestRealtime::readerNeverWaitsForAHeldWriter()
{
    SeqLockCell<Wide> cell;
    Writer writer(cell);
    for (int round = 0; round < 50; ++round) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const uintptr_t stored = writer.hold();
        std::atomic<bool> done{false};
        Wide value;
        std::thread reader([&] {
            value = cell.load();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool readWhileHeld = done;
        writer.release();
        reader.join();
        QVERIFY2(readWhileHeld, qPrintable(QString("round %1").arg(round)));
        QVERIFY(whole(value));
        QVERIFY2(value.words[0] == stored || value.words[0] == stored + 1,
                 qPrintable(QString("%1 after %2").arg(value.words[0]).arg(stored)));
    }
}

// Whatever limit the process had (none, a higher or a lower one), a thread
// made real-time runs under one no higher than RealtimeRunMostUs. Each case
// runs in a child process, since a limit once lowered cannot be raised again.
void TestRealtime::realtimeThreadRunsUnderRttimeLimit_data()
{
    QTest::addColumn<rlim_t>("before");
    QTest::addColumn<rlim_t>("expected");
    QTest::newRow("none") << rlim_t(RLIM_INFINITY) << rlim_t(RealtimeRunMostUs);
    QTest::newRow("higher") << rlim_t(RealtimeRunMostUs * 10) << rlim_t(RealtimeRunMostUs);
    QTest::newRow("lower") << rlim_t(50000) << rlim_t(50000);
}

void TestRealtime::realtimeThreadRunsUnderRttimeLimit()
{
    QFETCH(rlim_t, before);
    QFETCH(rlim_t, expected);
    rlimit inherited{};
    QCOMPARE(getrlimit(RLIMIT_RTTIME, &inherited), 0);
    if (inherited.rlim_max < before)
        QSKIP("the test runs under a lower RLIMIT_RTTIME than the case needs");

    struct Outcome {
        RealtimePath path;
        rlimit after;
    };
    int channel[2];
    QCOMPARE(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit start{before, before};
        Outcome outcome{RealtimePath::None, {}};
        if (setrlimit(RLIMIT_RTTIME, &start) == 0) {
            outcome.path = makeRealtime(gettid(), 1);
            getrlimit(RLIMIT_RTTIME, &outcome.after);
        }
        _exit(write(channel[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 1);
    }
    close(channel[1]);
    Outcome outcome{};
    const ssize_t got = read(channel[0], &outcome, sizeof outcome);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    QCOMPARE(got, ssize_t(sizeof outcome));
    if (outcome.path == RealtimePath::None)
        QSKIP("no real-time scheduling for this user here");
    QCOMPARE(outcome.after.rlim_cur, expected);
    QCOMPARE(outcome.after.rlim_max, expected);
}

// Each case in a child process, since a raised thread stays raised. As the
// user the test runs as, and (where that is root) as an ordinary user, whom
// only RealtimeKit can raise: either way the raised thread runs at the nice
// level asked for (or as it was, where it was refused) and never real time,
// and a thread started before or after it runs at normal priority. Refused,
// the thread runs on at normal priority, quietly.
void TestRealtime::raisedThreadAloneIsRaised_data()
{
    QTest::addColumn<bool>("ordinaryUser");
    QTest::newRow("this user") << false;
    QTest::newRow("an ordinary user") << true;
}

namespace {
struct Raised {
    RaisedPath path = RaisedPath::None;
    int nice = 99;
    int policy = -1;
    int niceBefore = 99; // of a thread started before the raise
    int niceAfter = 99;  // of one started after it
    int policyAfter = -1;
};

// Raises the calling thread and reads it, a thread started before and one
// started after. `others` false reads the calling thread alone: a child
// process of a suite that has threads (QtTest's watchdog) cannot start
// threads of its own under ThreadSanitizer.
Raised raiseAndRead(int level, bool others)
{
    Raised raised;
    std::atomic<pid_t> before{0};
    std::atomic<bool> done{false};
    std::thread earlier;
    if (others) {
        earlier = std::thread([&] {
            before = gettid();
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (before == 0)
            std::this_thread::yield();
    }
    raised.path = raiseAboveNormal(gettid(), level);
    errno = 0;
    raised.nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    raised.policy = sched_getscheduler(gettid()) & ~SCHED_RESET_ON_FORK;
    if (!others)
        return raised;
    raised.niceBefore = getpriority(PRIO_PROCESS, id_t(before.load()));
    std::thread later([&] {
        raised.niceAfter = getpriority(PRIO_PROCESS, id_t(gettid()));
        raised.policyAfter = sched_getscheduler(gettid());
    });
    later.join();
    done = true;
    earlier.join();
    return raised;
}
} // namespace

void TestRealtime::raisedThreadAloneIsRaised()
{
    QFETCH(bool, ordinaryUser);
    if (ordinaryUser && getuid() != 0)
        QSKIP("only root can become an ordinary user here");
    constexpr int Level = -10;
    Raised outcome;
    if (!ordinaryUser) {
        // On a thread of its own, which ends with the case.
        std::thread([&] { outcome = raiseAndRead(Level, true); }).join();
    } else {
        int channel[2];
        QCOMPARE(pipe(channel), 0);
        const pid_t child = fork();
        if (child == 0) {
            const rlimit noNice{0, 0};
            if (setrlimit(RLIMIT_NICE, &noNice) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            const Raised raised = raiseAndRead(Level, false);
            _exit(write(channel[1], &raised, sizeof raised) == sizeof raised ? 0 : 1);
        }
        close(channel[1]);
        const ssize_t got = read(channel[0], &outcome, sizeof outcome);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        QCOMPARE(got, ssize_t(sizeof outcome));
    }
    QCOMPARE(outcome.policy, int(SCHED_OTHER));
    QCOMPARE(outcome.nice, outcome.path == RaisedPath::None ? 0 : Level);
    if (ordinaryUser) {
        // Refused, the ordinary user's thread runs on as it was.
        QVERIFY(outcome.path != RaisedPath::Direct);
        return;
    }
    QCOMPARE(outcome.niceBefore, 0);
    QCOMPARE(outcome.niceAfter, 0);
    QCOMPARE(outcome.policyAfter, int(SCHED_OTHER));
    if (outcome.path == RaisedPath::None)
        QSKIP("no raised priority for this user here");
}

QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
