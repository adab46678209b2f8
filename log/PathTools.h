#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/KnownFolders.h"

// Path and small text helpers used everywhere, the logger included: they log nothing and report
// their rare failures on the standard streams.
//
// Paths use "/" as separator. When splitting, "\" is accepted as well, because paths may come from
// files made on Windows; the helpers never produce "\".
namespace Velmaro
{
using Platform::KnownFolder;

// Full path of the module (shared library or program) that contains this code. When the loader
// cannot say, prints a line to standard error and answers the program file's path.
std::string GetModuleFilePath();

// Path of a known folder without a trailing separator; false with `path` unchanged when there is none.
bool GetKnownFolderPath(KnownFolder folder, std::string& path);

// System folder by index:
//   0 ProgramData, 1 Program Files (x86), 2 Program Files, 3 Desktop, 4 Downloads, 5 user profile
//   (the known folders above), 6 the system drive's root "/". Any other index: false.
bool GetSystemFolderPath(int index, std::string& path);

// Folder part of a path, without a trailing separator: trailing separators are dropped, "\" become
// "/", and the text before the last "/" is returned. No separator left: the empty text (so a file
// directly under the root also gives the empty text; callers append "/" + name).
std::string GetParentFolderPath(const std::string& path);

// Text after the last separator; the whole path when there is none.
std::string GetFileNameOfPath(const std::string& path);

// The path without its last extension: the text before the last "." when that "." comes after the
// last separator; otherwise the path unchanged.
std::string RemoveExtension(const std::string& path);

// Every occurrence of `from` replaced by `to`, left to right; inserted text is not searched again.
// An empty `from` leaves the text unchanged.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// Decimal text of an unsigned 32-bit number.
std::string UIntToString(std::uint32_t value);

// Local-time text "Www Mmm dd hh:mm:ss yyyy\n"; empty for negative times or times beyond the year 3000.
std::string FormatToString(std::time_t time);

// Creates each missing level of inFolder owner-only (0700); levels that exist stay as they are. False, with
// the reason in outError, when a level cannot be made or inFolder is not a folder afterwards.
bool CreateOwnerOnlyFolders(const std::string& inFolder, std::string& outError);
}
