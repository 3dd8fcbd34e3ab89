// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/MidiTaps.h"

namespace {
constexpr uint8_t NoteOn = 0x90;
constexpr uint8_t Controller = 0xB0;
constexpr uint8_t FootSwitchDown = 64;

// Program change and channel pressure carry one data byte; the other channel
// messages two.
int dataBytes(uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}
} // namespace

int MidiTaps::feed(const uint8_t* bytes, size_t size) noexcept
{
    int taps = 0;
    for (size_t i = 0; i < size; ++i)
        taps += feed(bytes[i]) ? 1 : 0;
    return taps;
}

bool MidiTaps::feed(uint8_t byte) noexcept
{
    if (byte >= 0xF8)
        return false; // real time: leaves the message around it whole
    if (byte & 0x80) {
        // A channel status starts a message; a system one (SysEx among them)
        // ends running status, and its data is skipped.
        status_ = byte < 0xF0 ? byte : 0;
        haveFirst_ = false;
        return false;
    }
    if (status_ == 0)
        return false;
    if (dataBytes(status_) == 1)
        return false;
    if (!haveFirst_) {
        first_ = byte;
        haveFirst_ = true;
        return false;
    }
    haveFirst_ = false; // the next data byte starts a message on running status
    const uint8_t kind = status_ & 0xF0;
    if (kind == NoteOn)
        return byte > 0;
    if (kind == Controller) {
        uint8_t& last = controllers_[status_ & 0x0F][first_];
        const bool rose = last < FootSwitchDown && byte >= FootSwitchDown;
        last = byte;
        return rose;
    }
    return false;
}
