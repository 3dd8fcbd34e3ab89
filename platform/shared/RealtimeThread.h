// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

// Real-time scheduling the desktop way, for the threads that keep time (the
// timer's and the click's). The program and its sound module each link it.
//
// First SCHED_FIFO, which root and users with an RLIMIT_RTPRIO get; where that
// is refused, RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus),
// which gives SCHED_RR to a thread whose process has set RLIMIT_RTTIME no
// higher than RealtimeKit allows, at no more than its MaxRealtimePriority.
// Both set SCHED_RESET_ON_FORK, so no child process inherits the priority.
// Where both are refused, the thread runs on as it was.

enum class RealtimePath { Direct, RealtimeKit, None };

// Makes thread `tid` of this process real-time and says how; may wait for the
// system bus (at most a few seconds).
RealtimePath makeRealtime(pid_t tid, int priority);

// For the calling thread, without waiting: SCHED_FIFO is tried at once, and
// RealtimeKit on a short-lived thread of its own, so that a slow system bus
// delays nobody (a kill of the timer's event joins its thread).
void askForRealtime(int priority) noexcept;
