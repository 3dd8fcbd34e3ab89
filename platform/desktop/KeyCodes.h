// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The virtual-key code of a key press: printable keys keep their code (space is 32,
// letters their capital), the keys the program might meet get their usual codes,
// anything else 0. So no other key can pass for the space bar. The space bar itself
// is known by its key code, whatever character the layout gives it with the
// modifiers held: several layouts give a no-break space for Shift+Space.
uint16_t virtualKeyCode(int qtKey, uint32_t nativeScanCode);

// The space bar's key code under X11 and Wayland on every layout (the kernel's
// KEY_SPACE, 57, plus the 8 that X adds); platforms without key codes give 0.
inline constexpr uint32_t SpaceBarScanCode = 65;

inline constexpr uint16_t VK_SPACE = 32;
