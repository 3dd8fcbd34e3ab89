// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The threads the window's answers go through, raised a little above normal
// (askToRaiseAboveNormal): the calling thread, the UI thread that draws the
// window and runs its handlers, and Qt's reader of the X server's events,
// which hands each key, click and ping to the UI thread. Both wait behind a
// busy desktop's programs otherwise. Called once, on the UI thread, after the
// QApplication is made (its event reader starts with it).
void raiseWindowThreads(int niceLevel);
