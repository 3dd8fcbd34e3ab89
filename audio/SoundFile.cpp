// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SoundFile.h"

#include "platform/shared/Exception.h"
#include "audio/MediaFile.h"

#include <mutex>
#include <string>

namespace {

// Held from the open to the reading of its error code, sf_error(NULL).
std::mutex openMutex;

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
        return "The sound file is damaged or in a form this program cannot play: " + path;
    }
}

} // namespace

SoundFile::SoundFile(MediaFile& file)
{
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
}

SoundFile::~SoundFile()
{
    sf_close(file_);
}

size_t SoundFile::read(float* out, size_t frames)
{
    const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

void SoundFile::rewind()
{
    sf_seek(file_, 0, SEEK_SET);
}
