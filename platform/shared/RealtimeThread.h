// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <sys/types.h>

// Real-time scheduling the desktop way, for the threads that keep time (the
// timer's and the click's), and a priority a little above normal for the
// window's thread. The program and its sound module each link it.
//
// First SCHED_FIFO, which root and users with an RLIMIT_RTPRIO get; where that
// is refused, RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus),
// which gives SCHED_RR to a thread whose process has set RLIMIT_RTTIME no
// higher than RealtimeKit allows, at no more than its MaxRealtimePriority.
// Both set SCHED_RESET_ON_FORK, so no child process inherits the priority.
// Where both are refused, the thread runs on as it was.
//
// Either way the process's RLIMIT_RTTIME is set first (never raised), so a
// real-time thread that spins without sleeping is stopped by the kernel
// however it got its priority: SIGXCPU at the soft limit, SIGKILL at the hard.

enum class RealtimePath { Direct, RealtimeKit, None };

// The longest a real-time thread runs without sleeping, as RealtimeKit's own
// default allows.
inline constexpr int64_t RealtimeRunMostUs = 200000;

// Makes thread `tid` of this process real-time and says how; may wait for the
// system bus (at most a few seconds).
RealtimePath makeRealtime(pid_t tid, int priority);

// For the calling thread, without waiting: SCHED_FIFO is tried at once, and
// RealtimeKit by one thread of the process's, which keeps one system bus
// connection for every request, so that a slow bus delays nobody (a kill of
// the timer's event joins its thread). That thread is joined when the program
// (or the sound module) is unloaded, after waiting at most for a request under
// way to be answered.
void askForRealtime(int priority) noexcept;

// The window's thread, which draws what the user watches (the strip) and
// answers keys and clicks: a little above the desktop's normal priority, as
// desktops raise the threads that draw what is watched, so that busy programs
// beside it delay it less, and never real time. A negative nice `niceLevel`
// (setpriority) where the process may, else RealtimeKit's
// MakeThreadHighPriority, which desktops grant to ordinary users, at no less
// than its MinNiceLevel. Both set SCHED_RESET_ON_FORK first, so every thread
// and process it starts later runs at normal priority.
enum class RaisedPath { Direct, RealtimeKit, None };

// Raises thread `tid` of this process and says how; may wait for the system bus
// (at most a few seconds).
RaisedPath raiseAboveNormal(pid_t tid, int niceLevel);

// For thread `tid` of this process, without waiting: setpriority at once,
// RealtimeKit by the asking thread above. Where both are refused, the thread
// runs on as it was.
void askToRaiseAboveNormal(pid_t tid, int niceLevel) noexcept;
