// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PlayerFeed.h"

#include <algorithm>
#include <cmath>

size_t PlayerFeed::fill(float* out, size_t frames)
{
    const size_t channels = size_t(source_.channels());
    const size_t made = ended_ ? 0 : source_.render(out, frames);
    // Whatever the source made, nothing leaves here beyond full scale or not
    // finite: a broken file must not hurt ears.
    for (size_t i = 0; i < made * channels; ++i)
        out[i] = std::isfinite(out[i]) ? std::clamp(out[i], -1.0f, 1.0f) : 0.0f;
    std::fill(out + made * channels, out + frames * channels, 0.0f);
    taken_ += made;
    if (made < frames)
        ended_ = true;
    return made;
}

uint64_t PlayerFeed::passStart() const
{
    const uint64_t length = source_.loopFrames();
    if (length == 0 || taken_ == 0)
        return 0;
    return (taken_ - 1) / length * length;
}
