// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// When this process was started, on CLOCK_MONOTONIC in nanoseconds: now, less
// the time the kernel says it has spent running and waiting to run
// (/proc/self/schedstat). Read before the libraries' own set-up, it lands
// within a few milliseconds of the fork that started the command, where the
// clock read then is already tens of milliseconds late (loading the window's
// libraries), and half a second late with every core busy. Time spent blocked
// (a library read from disk) is not counted, so it errs late, never early.
// Where the kernel does not tell, it is now. Uses only system calls: safe to
// call before the C++ run time is set up.
int64_t processStartNs();
