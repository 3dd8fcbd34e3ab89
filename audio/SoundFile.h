// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/FileStamp.h"

#include <cstddef>
#include <cstdint>
#include <sndfile.h>
#include <string>

class MediaFile;

// A sound file read through libsndfile: WAV in every encoding it decodes, and
// whatever else it opens (FLAC, Ogg, MP3, AIFF, ...). Every open in the module
// goes through here: libsndfile tells why an open failed in a process-wide
// error code that the next failed open on any thread overwrites, and the
// player and the file's tempo analysis open the same file at the same time.
//
// A file cut short (a download broken off, a copy to a full disk) is found
// where its format states its length: a FLAC stream's header, and an MP3's
// first frame when its encoder wrote the frame count there (statedLength).
// Its decode ends well short of that length, and the read that meets the end
// throws, noting the file among the DamagedFiles. Other formats (WAV, whose
// length libsndfile takes from what is there; Ogg, whose length is read from
// its last page) and an MP3 with no count play what they have.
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
    // Throws EMCIDeviceError at an end that comes too soon.
    size_t read(float* out, size_t frames);
    void rewind();

private:
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::string path_;
    FileStamp stamp_;
    uint64_t stated_ = 0; // the length the file states; 0 when it states none
    uint64_t position_ = 0;
};

// The decoder's length when the format states it (see SoundFile), else 0.
// `mpegCounted`: an MP3's first frame carries its frame count.
uint64_t statedLength(const SF_INFO& info, bool mpegCounted);

// A decode that ended at `end` falls short of `stated` by more than a tenth
// of a second at `rate`: the rest of the file is missing.
bool endsTooSoon(uint64_t end, uint64_t stated, int rate);
