// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SoundFile.h"

#include "platform/shared/Exception.h"
#include "audio/DamagedFiles.h"
#include "audio/MediaFile.h"
#include "audio/MpegLength.h"

#include <mutex>
#include <string>

namespace {

// Held from the open to the reading of its error code, sf_error(NULL).
std::mutex openMutex;

std::string damaged(const std::string& path)
{
    return "The sound file is damaged or in a form this program cannot play: " + path;
}

// libsndfile's own texts ("Format not recognised.") do not tell a user what to
// do; these say it for each kind of failure.
std::string describe(int error, const std::string& path)
{
    switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return "Not a sound file this program can play: " + path;
    case SF_ERR_SYSTEM:
        return "The file cannot be read: " + path;
    case SF_ERR_UNSUPPORTED_ENCODING:
        return "The sound file uses an encoding this program cannot play: " + path;
    default: // libsndfile's many codes for broken or unusual headers
        return damaged(path);
    }
}

// Read before libsndfile takes the descriptor: a few kilobytes at most.
bool mpegCounted(const MediaFile& file)
{
    const std::vector<uint8_t> head = file.readAt(0, 10);
    const size_t tags = id3v2Size(head.data(), head.size());
    const std::vector<uint8_t> frame = file.readAt(int64_t(tags), 4096 + 64);
    return mpegStatesFrameCount(frame.data(), frame.size());
}

} // namespace

SoundFile::SoundFile(MediaFile& file) : path_(file.path()), stamp_(file.stamp())
{
    const bool counted = mpegCounted(file);
    {
        std::lock_guard lock(openMutex);
        // On failure libsndfile closes the descriptor itself when told to own it.
        file_ = sf_open_fd(file.release(), SFM_READ, &info_, SF_TRUE);
        if (!file_)
            throw EMCIDeviceError(describe(sf_error(nullptr), file.path()));
    }
    if (info_.channels <= 0 || info_.samplerate <= 0) {
        sf_close(file_);
        throw EMCIDeviceError("Not a sound file this program can play: " + file.path());
    }
    stated_ = statedLength(info_, counted);
}

SoundFile::~SoundFile()
{
    sf_close(file_);
}

size_t SoundFile::read(float* out, size_t frames)
{
    const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    const size_t read = got > 0 ? static_cast<size_t>(got) : 0;
    position_ += read;
    if (read < frames && endsTooSoon(position_, stated_, rate())) {
        const std::string why = damaged(path_);
        DamagedFiles::note(path_, stamp_, why);
        throw EMCIDeviceError(why);
    }
    return read;
}

void SoundFile::rewind()
{
    if (sf_seek(file_, 0, SEEK_SET) == 0)
        position_ = 0;
}

uint64_t statedLength(const SF_INFO& info, bool mpegCounted)
{
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX)
        return 0;
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
        return uint64_t(info.frames);
    case SF_FORMAT_MPEG:
        return mpegCounted ? uint64_t(info.frames) : 0;
    default:
        return 0;
    }
}

bool endsTooSoon(uint64_t end, uint64_t stated, int rate)
{
    return stated > 0 && end + uint64_t(rate) / 10 < stated;
}
