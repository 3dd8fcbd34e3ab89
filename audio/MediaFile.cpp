// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MediaFile.h"

#include "platform/shared/Exception.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string reason(int error)
{
    return std::generic_category().message(error);
}

[[noreturn]] void failStat(int error, const std::string& path)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        throw EMCIDeviceError("The file does not exist: " + path);
    case EACCES:
        throw EMCIDeviceError("The file cannot be reached (permission denied): " + path);
    case ENAMETOOLONG:
        throw EMCIDeviceError("The file name is too long: " + path);
    default:
        throw EMCIDeviceError("The file cannot be read (" + reason(error) + "): " + path);
    }
}

[[noreturn]] void failOpen(int error, const std::string& path)
{
    if (error == EACCES || error == EPERM)
        throw EMCIDeviceError("The file cannot be read (permission denied): " + path);
    failStat(error, path);
}

void checkType(const struct stat& st, const std::string& path)
{
    if (S_ISDIR(st.st_mode))
        throw EMCIDeviceError("This is a folder, not a sound file: " + path);
    if (!S_ISREG(st.st_mode))
        throw EMCIDeviceError("This is not a regular file (it is a pipe, a device or a socket): " +
                              path);
    if (st.st_size == 0)
        throw EMCIDeviceError("The file is empty: " + path);
}

// Larger MIDI files do not exist in practice; the limit keeps a mistaken
// choice (a disc image named .mid) from filling the memory.
constexpr int64_t kMaxReadAll = 64 << 20;

// One read copies at most this much. The kernel copies a read whole before
// the thread can be preempted: 64 MiB in one read held a core for 110 ms,
// and the display server queued behind it, however low the reader's priority.
constexpr size_t kReadStep = 1 << 20;

} // namespace

MediaFile::MediaFile(const std::string& path) : path_(path)
{
    if (path.empty())
        throw EMCIDeviceError("No file name was given");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        failStat(errno, path);
    checkType(st, path);
    // O_NONBLOCK: should the path turn into a FIFO between stat and open, the
    // open still returns at once, and the fstat below refuses it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        failOpen(errno, path);
    if (::fstat(fd_, &st) != 0) {
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        failStat(error, path);
    }
    try {
        checkType(st, path);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = st.st_size;
    stamp_ = stampOf(st);
}

MediaFile::~MediaFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool MediaFile::isStandardMidi() const
{
    char head[4];
    return ::pread(fd_, head, sizeof head, 0) == 4 && std::string(head, 4) == "MThd";
}

std::vector<uint8_t> MediaFile::readAll() const
{
    if (size_ > kMaxReadAll)
        throw EMCIDeviceError("The file is too large to be a MIDI file: " + path_);
    std::vector<uint8_t> data(static_cast<size_t>(size_));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pread(fd_, data.data() + done, std::min(data.size() - done, kReadStep),
                            static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EMCIDeviceError("The file cannot be read (" + reason(errno) + "): " + path_);
        if (n == 0)
            break; // shrank since it was opened: check what is there
        done += static_cast<size_t>(n);
    }
    data.resize(done);
    return data;
}

std::vector<uint8_t> MediaFile::readAt(int64_t offset, size_t count) const
{
    std::vector<uint8_t> data(count);
    ssize_t n;
    do
        n = ::pread(fd_, data.data(), count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    data.resize(n > 0 ? size_t(n) : 0);
    return data;
}

int MediaFile::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}
