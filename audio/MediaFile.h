// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/FileStamp.h"

#include <cstdint>
#include <string>
#include <vector>

// A media file opened for reading after checks that give clear reasons: the
// path names an existing, readable, non-empty regular file. Pipes and devices
// are refused from their stat() alone, so opening never blocks on them.
class MediaFile {
public:
    // Throws EMCIDeviceError with a sentence naming the problem and the path.
    explicit MediaFile(const std::string& path);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    const std::string& path() const { return path_; }
    int64_t size() const { return size_; }
    // The file as it was opened.
    const FileStamp& stamp() const { return stamp_; }
    // True when the file starts with a Standard MIDI File header.
    bool isStandardMidi() const;
    // The whole file; throws EMCIDeviceError when it cannot be read.
    std::vector<uint8_t> readAll() const;
    // Up to `count` bytes from `offset`: fewer at the file's end or when it
    // cannot be read.
    std::vector<uint8_t> readAt(int64_t offset, size_t count) const;
    // Gives up the descriptor to a new owner.
    int release();

private:
    std::string path_;
    int fd_ = -1;
    int64_t size_ = 0;
    FileStamp stamp_;
};
