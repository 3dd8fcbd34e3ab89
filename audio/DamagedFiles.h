// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/FileStamp.h"

#include <optional>
#include <string>

// Files found damaged while they were read: a decode that ended well short of
// the length the file states (SoundFile). Whichever reads the file first notes
// it, the player's reader or the file's tempo measurement, which decodes the
// whole file soon after Play; the player looks at every ask of its mode, so a
// file cut in its middle is told soon after Play rather than once the player
// reaches the cut. A file rewritten since (another stamp) is not damaged.
namespace DamagedFiles {

void note(const std::string& path, const FileStamp& stamp, const std::string& why);

// Why the file in this state was found damaged; none if it was not. Never
// waits: should a note be written at that moment, the next look finds it.
std::optional<std::string> found(const std::string& path, const FileStamp& stamp);

} // namespace DamagedFiles
