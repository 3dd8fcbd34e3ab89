// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SndfileSource.h"

// `file` need not outlive this source: SoundFile takes its descriptor and copies the rest.
SndfileSource::SndfileSource(MediaFile& file) : file_(file) {}

size_t SndfileSource::render(float* out, size_t frames)
{
    return file_.read(out, frames);
}

void SndfileSource::rewind()
{
    file_.rewind();
}
