#pragma once

#include "AudioSource.h"

#include <sndfile.h>

class MediaFile;

// WAV in every encoding libsndfile decodes, and whatever else it opens
// (FLAC, Ogg, MP3, AIFF, ...).
class SndfileSource final : public AudioSource {
public:
    // Takes the file's descriptor. Throws EMCIDeviceError when libsndfile
    // cannot play the file.
    explicit SndfileSource(MediaFile& file);
    ~SndfileSource() override;

    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    size_t render(float* out, size_t frames) override;
    void rewind() override;

private:
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};
