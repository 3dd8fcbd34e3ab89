// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <sndfile.h>

class MediaFile;

// A sound file read through libsndfile: WAV in every encoding it decodes, and
// whatever else it opens (FLAC, Ogg, MP3, AIFF, ...). Every open in the module
// goes through here: libsndfile tells why an open failed in a process-wide
// error code that the next failed open on any thread overwrites, and the
// player and the file's tempo analysis open the same file at the same time.
class SoundFile {
public:
    // Takes the file's descriptor. Throws EMCIDeviceError saying why the file
    // cannot be played.
    explicit SoundFile(MediaFile& file);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    int rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    // Reads up to `frames` frames of interleaved floats; 0 at the end.
    size_t read(float* out, size_t frames);
    void rewind();

private:
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};
