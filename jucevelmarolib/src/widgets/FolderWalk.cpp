/*
 * Reads a folder's entries, stopping at the first error, and sorts them by file name with
 * FolderNameLess.
 */
#include "jucevelmarolib/src/widgets/FolderWalk.h"

#include <algorithm>
#include <system_error>

namespace Velmaro::JuceVelmaroLib
{
namespace
{
unsigned char Folded(char inByte)
{
    const auto byte = static_cast<unsigned char>(inByte);
    // Only ASCII A-Z are folded. Every other byte, including each byte of a multi-byte UTF-8
    // character, compares as it is.
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}
} // namespace

bool FolderNameLess(const std::string& inLeft, const std::string& inRight)
{
    // Names that tie after folding, such as "A" and "a", go to the bytewise compare: "A" (65)
    // comes before "a" (97), so the order stays strict for distinct names.
    const bool foldedLess = std::lexicographical_compare(inLeft.begin(), inLeft.end(), inRight.begin(), inRight.end(),
                                                         [](char inA, char inB) { return Folded(inA) < Folded(inB); });
    if (foldedLess)
        return true;
    const bool foldedGreater =
        std::lexicographical_compare(inRight.begin(), inRight.end(), inLeft.begin(), inLeft.end(),
                                     [](char inA, char inB) { return Folded(inA) < Folded(inB); });
    if (foldedGreater)
        return false;
    return std::lexicographical_compare(
        inLeft.begin(), inLeft.end(), inRight.begin(), inRight.end(),
        [](char inA, char inB) { return static_cast<unsigned char>(inA) < static_cast<unsigned char>(inB); });
}

FolderWalk WalkFolderSorted(const std::filesystem::path& inFolder)
{
    FolderWalk walk;
    std::error_code error;
    std::filesystem::directory_iterator it(inFolder, error);
    const std::filesystem::directory_iterator end;
    // Incrementing with an error code ends the loop at the first failure without throwing. The
    // entries read so far stay in mEntries and are still sorted.
    while (!error && it != end)
    {
        walk.mEntries.push_back(it->path());
        it.increment(error);
    }
    if (error)
        walk.mError = error.message();
    std::sort(walk.mEntries.begin(), walk.mEntries.end(),
              [](const std::filesystem::path& inLeft, const std::filesystem::path& inRight) {
                  return FolderNameLess(inLeft.filename().string(), inRight.filename().string());
              });
    return walk;
}
} // namespace Velmaro::JuceVelmaroLib
