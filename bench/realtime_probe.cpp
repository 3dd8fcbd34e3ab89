// SPDX-License-Identifier: GPL-3.0-or-later
// Asks for real-time scheduling for its own thread the way the timer's and the
// click's threads do (makeRealtime: SCHED_FIFO, else RealtimeKit), waits for
// the answer, and prints which way it got and what the kernel then says:
// "<path> <policy> <priority>". Run it as root, as a plain user, with and
// without RealtimeKit on the system bus (bench/run-realtime).
// Usage: realtime_probe [PRIORITY]
#include "platform/shared/RealtimeThread.h"

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const int priority = argc > 1 ? std::atoi(argv[1]) : 10;
    const RealtimePath path = makeRealtime(gettid(), priority);
    const int policy = sched_getscheduler(0);
    sched_param param{};
    sched_getparam(0, &param);
    const char* names[] = {"direct", "RealtimeKit", "none"};
    const char* policyName = (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO ? "SCHED_FIFO"
                             : (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR ? "SCHED_RR"
                                                                            : "SCHED_OTHER";
    std::printf("%s %s%s %d\n", names[int(path)], policyName,
                (policy & SCHED_RESET_ON_FORK) != 0 ? "|SCHED_RESET_ON_FORK" : "",
                param.sched_priority);
    return 0;
}
