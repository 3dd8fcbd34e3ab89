// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/ProcessStart.h"

#include "platform/shared/MonotonicClock.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
// The first two numbers of "RUN WAIT SLICES\n", nanoseconds; false when the
// text does not start with them.
bool readRunAndWait(const char* text, int64_t& run, int64_t& wait)
{
    int64_t* fields[] = {&run, &wait};
    for (int64_t* field : fields) {
        if (*text < '0' || *text > '9')
            return false;
        *field = 0;
        while (*text >= '0' && *text <= '9')
            *field = *field * 10 + (*text++ - '0');
        while (*text == ' ')
            ++text;
    }
    return true;
}
} // namespace

int64_t processStartNs()
{
    const int64_t now = monotonicNs();
    const int fd = ::open("/proc/self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return now;
    char text[128] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    int64_t run = 0;
    int64_t wait = 0;
    if (length <= 0 || !readRunAndWait(text, run, wait) || run + wait > now)
        return now;
    return now - run - wait;
}
