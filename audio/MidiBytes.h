// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Standard MIDI Files store their numbers big-endian; the caller checks the bounds.
inline uint32_t midiU32(const std::vector<uint8_t>& data, size_t at)
{
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
           data[at + 3];
}

inline unsigned midiU16(const std::vector<uint8_t>& data, size_t at)
{
    return unsigned(data[at]) << 8 | data[at + 1];
}
