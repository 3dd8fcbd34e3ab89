// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program and its sound module (tempivo-audio.so) are built together, but a
// module left by an older install can sit where the program looks for it. The
// module exports this number as `tempivo_audio_module_interface`; the program
// loads only a module whose number equals its own. Raise it whenever a function
// the module exports, or a class it hands out, changes.
inline constexpr int kAudioModuleInterface = 9;
