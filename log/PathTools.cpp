/*
 * Path and text helpers built on the platform layer and on POSIX calls. Folder look-ups go through
 * Platform, and the splitting helpers treat both "/" and "\" as separators. CreateOwnerOnlyFolders
 * walks a path level by level with mkdir, then checks the result with stat.
 */
#include "log/PathTools.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/CTimeText.h"
#include "platform/ModulePath.h"

namespace Velmaro
{
namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string::size_type LastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}
}

std::string GetModuleFilePath()
{
    // Asks the loader which module holds this function's own address, so a plug-in gets its own
    // file rather than its host's.
    std::string path = Platform::GetModulePathOf(reinterpret_cast<const void*>(&GetModuleFilePath));
    if (path.empty())
    {
        // The loader knows no module at the helper's address.
        std::fprintf(stderr, "GetModuleHandle returned %d\n", errno);
        path = Platform::GetProgramPath();
    }
    return path;
}

bool GetKnownFolderPath(KnownFolder folder, std::string& path)
{
    return Platform::GetKnownFolder(folder, path);
}

bool GetSystemFolderPath(int index, std::string& path)
{
    switch (index)
    {
    case 0:
        return GetKnownFolderPath(KnownFolder::ProgramData, path);
    case 1:
        return GetKnownFolderPath(KnownFolder::ProgramFilesX86, path);
    case 2:
        return GetKnownFolderPath(KnownFolder::ProgramFiles, path);
    case 3:
        return GetKnownFolderPath(KnownFolder::Desktop, path);
    case 4:
        return GetKnownFolderPath(KnownFolder::Downloads, path);
    case 5:
        return GetKnownFolderPath(KnownFolder::Profile, path);
    case 6:
        path = "/";
        return true;
    default:
        return false;
    }
}

std::string GetParentFolderPath(const std::string& path)
{
    std::string text = path;
    // Example: "C:\a\b\" loses its trailing "\", becomes "C:/a/b" and gives "C:/a"; "name" alone
    // gives the empty text.
    while (!text.empty() && IsSeparator(text.back()))
        text.pop_back();
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const auto last = text.rfind('/');
    if (last == std::string::npos)
        return {};
    return text.substr(0, last);
}

std::string GetFileNameOfPath(const std::string& path)
{
    const auto last = LastSeparator(path);
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string RemoveExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    const auto last = LastSeparator(path);
    // A dot before the last separator belongs to a folder: "a.d/file" stays as it is, while
    // "a.d/file.txt" gives "a.d/file".
    if (last != std::string::npos && dot < last)
        return path;
    return path.substr(0, dot);
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    std::string result;
    result.reserve(text.size());
    std::string::size_type start = 0;
    // The search resumes after each match, so "aaa" with "aa" replaced by "b" gives "ba".
    for (auto found = text.find(from); found != std::string::npos; found = text.find(from, start))
    {
        result.append(text, start, found - start);
        result += to;
        start = found + from.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::string UIntToString(std::uint32_t value)
{
    return std::to_string(value);
}

std::string FormatToString(std::time_t time)
{
    return Platform::FormatCTime(time);
}

bool CreateOwnerOnlyFolders(const std::string& inFolder, std::string& outError)
{
    const std::string path = inFolder + "/";
    // Starts at index 1 so a leading "/" makes no empty level; "/a/b" is walked as "/a" then
    // "/a/b", because the appended "/" closes the last level.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        const std::string level = path.substr(0, slash);
        // Doubled separators make a level that ends in "/": for "a//b" the level "a/" is skipped
        // between "a" and "a//b".
        if (level.empty() || level.back() == '/')
            continue;
        // EEXIST passes even when the existing entry is a file; the stat below is what rejects a
        // last level that is not a folder.
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
        {
            outError = "could not create the folder " + level + " : " + std::strerror(errno);
            return false;
        }
    }
    struct stat info;
    if (::stat(inFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        outError = "not a folder : " + inFolder;
        return false;
    }
    return true;
}
}
