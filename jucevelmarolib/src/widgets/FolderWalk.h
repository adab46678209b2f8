#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Velmaro::JuceVelmaroLib
{
// The entries of a folder, ordered by name: ASCII letters compared without case first, then bytewise, so the
// order does not depend on the order in which the file system lists them.
struct FolderWalk
{
    std::vector<std::filesystem::path> mEntries;
    // Empty when the whole folder was read; else why the walk stopped (the entries read so far are kept).
    std::string mError;
};

FolderWalk WalkFolderSorted(const std::filesystem::path& inFolder);

// The order WalkFolderSorted gives: whether inLeft's name comes before inRight's.
bool FolderNameLess(const std::string& inLeft, const std::string& inRight);
} // namespace Velmaro::JuceVelmaroLib
