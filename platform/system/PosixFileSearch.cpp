// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/PosixFileSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// An fnmatch pattern in which only * and ? are wildcards.
std::string LiteralPattern(const std::string& component)
{
    std::string pattern;
    // Sized for the worst case, in which each byte needs a backslash.
    pattern.reserve(component.size() * 2);
    for (const char byte : component) {
        // fnmatch reads a backslash as an escape, so "a[1].mid" becomes "a\[1\].mid" and matches
        // only that text.
        if (byte == '[' || byte == ']' || byte == '\\')
            pattern += '\\';
        pattern += byte;
    }
    return pattern;
}

uint32_t Attributes(const std::string& name, const struct stat& st)
{
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FileAttr::Directory;
    if (S_ISREG(st.st_mode))
        attributes |= FileAttr::Archive;
    if (name.starts_with('.'))
        attributes |= FileAttr::Hidden;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FileAttr::ReadOnly;
    return attributes;
}

// The entry `name` of the folder open as `folderFd` (AT_FDCWD with a full path).
bool StatEntry(int folderFd, const char* name, struct stat& st)
{
    // The first call follows a symbolic link and fails on a dangling one; the second then
    // describes the link itself.
    return fstatat(folderFd, name, &st, 0) == 0 ||
           fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// `entryPath` is what gets resolved, `name` what is reported and tested for a leading dot; they
// differ when a full path is passed.
std::vector<FoundEntry> ExactEntry(int folderFd, const char* entryPath, const std::string& name)
{
    struct stat st {};
    if (!StatEntry(folderFd, entryPath, st))
        return {};
    return {{name, Attributes(name, st)}};
}

bool IsDotOrDotDot(const std::string& name)
{
    return name == "." || name == "..";
}

} // namespace

std::vector<FoundEntry> PosixFileSearch::find(const std::string& path)
{
    // c_str() would end at an embedded NUL, and a shorter path would be searched instead.
    if (path.find('\0') != std::string::npos)
        return {};
    const std::size_t slash = path.rfind('/');
    const std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
    // An empty path or one ending in '/' names no entry.
    if (component.empty())
        return {};
    // For "/a.mid" the slash is at 0, and substr(0, 0) would leave an empty folder name, which
    // opendir cannot open.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);

    const DirHandle dir(opendir(folder.c_str()));
    // Without a listing there is nothing to match against, so a * or ? here stands for itself.
    if (!dir)
        return ExactEntry(AT_FDCWD, path.c_str(), component);
    // Must come before the loop, which skips both names.
    if (IsDotOrDotDot(component))
        return ExactEntry(dirfd(dir.get()), component.c_str(), component);

    const std::string pattern = LiteralPattern(component);
    std::vector<FoundEntry> found;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (IsDotOrDotDot(name) ||
            fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0)
            continue;
        struct stat st {};
        // Looked up relative to the open folder, so no path has to be joined.
        const bool known = StatEntry(dirfd(dir.get()), name.c_str(), st);
        // An entry removed since readdir delivered it is still reported: its name was stored.
        found.push_back({name, known ? Attributes(name, st) : 0u});
    }
    // In readdir's order, unsorted; empty when nothing matched.
    return found;
}
