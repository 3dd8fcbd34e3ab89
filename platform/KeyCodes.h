#pragma once

#include <cstdint>

// The virtual-key code of a Qt key: printable keys keep their code (space is 32,
// letters their capital), the keys the program might meet get their usual codes,
// anything else 0. So no other key can pass for the space bar.
uint16_t virtualKeyCode(int qtKey);

inline constexpr uint16_t VK_SPACE = 32;
