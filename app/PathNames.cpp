// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PathNames.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr char Delimiter = '/';
constexpr uint32_t FolderMask = 22; // hidden + system + directory
constexpr uint32_t FileMask = 63;   // every attribute
constexpr uint32_t MaskableAttributes = 30;

// The length of the text up to its last delimiter, 0 when there is none.
std::size_t LengthThroughLastDelimiter(const std::string& text, std::size_t length)
{
    while (length > 0 && text[length - 1] != Delimiter)
        --length;
    return length;
}

// The length of FileDirPart of the first `length` bytes.
std::size_t DirPartLength(const std::string& text, std::size_t length)
{
    std::size_t end = LengthThroughLastDelimiter(text, length);
    if (end == 0)
        return 0;
    --end;
    while (end > 0 && text[end - 1] == Delimiter)
        --end;
    return end == 0 ? 1 : end; // the root keeps its '/'
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : WithBackslash(folder) + name;
}

// An absolute path with neither "." nor ".." among its components.
bool IsPlainAbsolute(const std::string& path)
{
    if (!path.starts_with(Delimiter))
        return false;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(Delimiter, start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view component(path.data() + start, end - start);
        if (component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// The working directory as the user's shell shows it: $PWD when it is a plain
// absolute path to the same folder (the kernel's own answer has every symbolic link
// resolved), otherwise the kernel's answer; '' when neither is known.
std::string WorkingDirectory()
{
    const char* pwd = std::getenv("PWD");
    struct stat named {};
    struct stat current {};
    if (pwd != nullptr && IsPlainAbsolute(pwd) && stat(pwd, &named) == 0 &&
        stat(".", &current) == 0 && named.st_dev == current.st_dev &&
        named.st_ino == current.st_ino)
        return pwd;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

std::string Absolute(const std::string& path)
{
    return path.starts_with(Delimiter) ? path : Joined(WorkingDirectory(), path);
}

struct Rebuilt {
    std::string text;
    bool complete; // every component was found
};

// ExpandLongDir from the root down. Each component is looked for in its folder as
// rebuilt so far: on this system a folder is reached only by its stored name, so
// "/tmp/music/x" must be looked for as "/tmp/Music/x". The first component not found
// ends the rebuilding, as every deeper search would go through a folder that is not
// there; it and the rest follow as written, so that whoever opens the result is told
// about the name the user gave. This also keeps an argument of any length to one pass.
Rebuilt ExpandFolders(FileSearch& search, const std::string& dir)
{
    // The lengths of the folders FileDirPart steps through, this one first; the
    // chain ends in "/" (the end of the recursion) or, for a relative text, in ''.
    std::vector<std::size_t> chain;
    std::size_t length = dir.size();
    while (length > 0 && !(length == 1 && dir[0] == Delimiter)) {
        chain.push_back(length);
        length = DirPartLength(dir, length);
    }

    Rebuilt rebuilt{dir.substr(0, length), true};
    for (auto end = chain.rbegin(); end != chain.rend(); ++end) {
        const std::size_t start = LengthThroughLastDelimiter(dir, *end);
        const std::string component = dir.substr(start, *end - start);
        const std::string name = FoundName(search, Joined(rebuilt.text, component), FolderMask);
        if (name.empty()) {
            rebuilt.text = Joined(rebuilt.text, dir.substr(start));
            rebuilt.complete = false;
            break;
        }
        rebuilt.text = Joined(rebuilt.text, name);
    }
    return rebuilt;
}

} // namespace

std::string FileNamePart(const std::string& path)
{
    return path.substr(LengthThroughLastDelimiter(path, path.size()));
}

std::string FileDirPart(const std::string& path)
{
    return path.substr(0, DirPartLength(path, path.size()));
}

std::string WithBackslash(const std::string& text)
{
    if (text.ends_with(Delimiter))
        return text;
    return text + Delimiter;
}

std::string FoundName(FileSearch& search, const std::string& path, uint32_t mask)
{
    const uint32_t excluded = ~mask & MaskableAttributes;
    const std::string wanted = FileNamePart(path);
    const std::vector<FoundEntry> entries = search.find(path);
    const FoundEntry* first = nullptr;
    for (const FoundEntry& entry : entries) {
        if ((entry.attributes & excluded) != 0)
            continue;
        if (entry.name == wanted)
            return entry.name;
        if (first == nullptr)
            first = &entry;
    }
    return first != nullptr ? first->name : std::string();
}

std::string ExpandLongDir(FileSearch& search, const std::string& dir)
{
    return ExpandFolders(search, dir).text;
}

std::string ExpandLongPath(FileSearch& search, const std::string& path)
{
    if (path.empty())
        return path;
    const std::string absolute = Absolute(path);
    const Rebuilt dir = ExpandFolders(search, FileDirPart(absolute));
    const std::string name = FileNamePart(absolute);
    if (name.empty())
        return dir.text;
    const std::string found =
        dir.complete ? FoundName(search, Joined(dir.text, name), FileMask) : std::string();
    return Joined(dir.text, found.empty() ? name : found);
}
