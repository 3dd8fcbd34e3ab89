// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/FileSearch.h"

// The file search over POSIX directory reading.
//
// The folder is everything before the last '/' (the kernel's own split: every 0x2F
// byte separates, whatever the locale); no '/' means the working directory. Names
// are matched with fnmatch, letter case folded as the locale's LC_CTYPE says (so
// "ÄPFEL" finds "äpfel" in a UTF-8 locale; names that are not valid in the locale's
// code set match byte for byte). Only * and ? are wildcards: '[' and '\' are
// ordinary characters of Linux names and are matched literally. As in the shell, a
// wildcard never matches a leading '.', so "*.mid" passes over ".draft.mid" while
// ".draft.mid" itself is found.
//
// "." and ".." are never delivered for a wildcard, but a last component that is
// exactly "." or ".." finds that entry: every folder holds both, and a path such as
// "../Song.wav" must keep naming the same file when rebuilt from found names.
//
// A folder that may be entered but not listed (mode 0711) still yields the entry
// named exactly by the last component when it exists: the kernel resolves that
// name, so it is the stored one as far as anyone can tell.
//
// Attributes, from stat (a symbolic link reports its target; a dangling one itself):
//   Directory  a directory
//   Archive    a regular file
//   Hidden     the name starts with '.'
//   ReadOnly   the owner's write bit is clear
//   System and VolumeLabel have no counterpart here and are never reported; devices,
//   FIFOs and sockets carry no type bit.
class PosixFileSearch final : public FileSearch {
public:
    std::vector<FoundEntry> find(const std::string& path) override;
};
