// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Runs `work` on a thread of its own at nice 10 and waits for it, passing on
// what it throws. For one-time bulk work on the reader thread (a 150 MB
// SoundFont, a 64 MiB song read and checked): at the reader's own priority it
// took the CPU from the desktop, and on two cores the display server then
// answered the window's pings 60-130 ms late. The reader's priority cannot be
// lowered for it and raised again afterwards without privileges.
void runAtLowerPriority(const std::function<void()>& work);
