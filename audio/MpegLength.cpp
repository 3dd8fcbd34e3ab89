// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MpegLength.h"

#include <cstring>

namespace {

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A Layer III frame header: sync, a known version, a bit rate and a sample rate.
bool isLayer3Header(const uint8_t* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: Layer III
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    return version != 1 && layer == 1 && bitrate != 0 && bitrate != 15 && rate != 3;
}

// Where the Xing or Info tag sits in a frame: after the header, the CRC and
// the side information, whose size depends on the version and on mono.
size_t xingOffset(const uint8_t* p)
{
    const bool mpeg1 = ((p[1] >> 3) & 3) == 3;
    const bool crc = (p[1] & 1) == 0;
    const bool mono = (p[3] >> 6) == 3;
    const size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return 4 + (crc ? 2 : 0) + side;
}

// Padding and stray bytes before the first frame are skipped this far.
constexpr size_t kSearched = 4096;

} // namespace

size_t id3v2Size(const uint8_t* head, size_t size)
{
    if (size < 10 || std::memcmp(head, "ID3", 3) != 0)
        return 0;
    for (int i = 6; i < 10; ++i)
        if (head[i] & 0x80)
            return 0; // not a tag's size: seven bits to a byte
    const size_t body =
        size_t(head[6]) << 21 | size_t(head[7]) << 14 | size_t(head[8]) << 7 | size_t(head[9]);
    const bool footer = head[5] & 0x10;
    return 10 + body + (footer ? 10 : 0);
}

bool mpegStatesFrameCount(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + 4 <= size && at < kSearched; ++at) {
        const uint8_t* frame = data + at;
        if (!isLayer3Header(frame))
            continue;
        const size_t left = size - at;
        const size_t xing = xingOffset(frame);
        if (left >= xing + 8 && (std::memcmp(frame + xing, "Xing", 4) == 0 ||
                                 std::memcmp(frame + xing, "Info", 4) == 0))
            return bigEndian32(frame + xing + 4) & 1; // the frame count's flag
        constexpr size_t vbri = 4 + 32;
        if (left >= vbri + 18 && std::memcmp(frame + vbri, "VBRI", 4) == 0)
            return bigEndian32(frame + vbri + 14) != 0; // VBRI always has its count
        return false; // the first frame says nothing of the length
    }
    return false;
}
