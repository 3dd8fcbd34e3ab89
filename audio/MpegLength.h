// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Whether an MP3 states its length. An encoder that knows it (lame always
// does) writes the stream's frame count into its first frame, a Xing or Info
// tag (or Fraunhofer's VBRI); without one, the decoder's length is only an
// estimate from the file's size and its first frame's bit rate.

// The bytes the ID3v2 tags at the start of a file take (0 without one):
// `head` holds at least the first 10 bytes of the file, or all it has.
size_t id3v2Size(const uint8_t* head, size_t size);

// True when the first MPEG audio frame in `data` (the bytes after the ID3v2
// tags) carries a frame count. A frame is looked for in the first bytes only.
bool mpegStatesFrameCount(const uint8_t* data, size_t size);
