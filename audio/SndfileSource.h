// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioSource.h"
#include "audio/SoundFile.h"

class MediaFile;

// A sound file that libsndfile decodes, as the player's source.
class SndfileSource final : public AudioSource {
public:
    // Takes the file's descriptor. Throws EMCIDeviceError when libsndfile
    // cannot play the file.
    explicit SndfileSource(MediaFile& file);

    int rate() const override { return file_.rate(); }
    int channels() const override { return file_.channels(); }
    size_t render(float* out, size_t frames) override;
    void rewind() override;

private:
    SoundFile file_;
};
