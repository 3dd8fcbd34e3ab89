// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/FileSearch.h"

#include <cstdint>
#include <string>

// The path routines of the command-line start, in this system's syntax: the one
// delimiter is '/' (':' and '\' are ordinary characters of Linux names), the root is
// "/". Texts are byte strings in the locale's code set. Every '/' byte is a delimiter,
// in every locale: the double-byte code sets (Shift-JIS, GBK, Big5, UHC) keep the
// second byte of a character at 0x40 or above, so no character holds a '/'.

// The text after the last delimiter; the whole text when there is none.
std::string FileNamePart(const std::string& path);

// The text before the last delimiter. A run of delimiters goes with it ("/a//b" gives
// "/a"), except the one that is the root ("/b" and "//b" give "/"). Every step makes
// the text shorter until it is '' (a relative text) or "/".
std::string FileDirPart(const std::string& path);

// The text, ending in '/'.
std::string WithBackslash(const std::string& text);

// The stored name of the first entry the search delivers for `path` whose attributes
// share no bit with ~mask & 30; '' when there is none. An entry whose name is exactly
// the last component is preferred: with case-only twins (Song.wav, song.wav) that is
// the one the system itself would open.
std::string FoundName(FileSearch& search, const std::string& path, uint32_t mask);

// The directory rebuilt from the stored names of its components, from the root down,
// each looked for in its folder as rebuilt so far (a folder here is reached only by
// its stored name). A component that cannot be found ends the rebuilding: it and the
// components after it follow the part rebuilt so far as they were written, so the
// result still names what the user named. '.' and '..'
// are kept as the folder delivers them, so the result names what the kernel resolves
// for the text, symbolic links included. A relative text is rebuilt relative.
std::string ExpandLongDir(FileSearch& search, const std::string& dir);

// The path rebuilt from the stored names of its folders and file. A relative path is
// first made absolute against the working directory as the shell shows it ($PWD when
// it names the working directory, so symbolic links the user went through stay);
// '' stays ''. A path ending in '/' gives its folder without the '/'. A file that
// cannot be found keeps its name as written.
std::string ExpandLongPath(FileSearch& search, const std::string& path);
