#pragma once
// Every file the system overwrites goes through here: written to a temporary file in the same folder,
// synced, optionally checked, then renamed over the target. A failure at any step keeps the old file.

#include <cstddef>
#include <functional>
#include <string>

namespace Velmaro
{

// Writes inBytes beside inPath, calls inCheck on the temporary file (when given), then renames it over
// inPath. On any failure the temporary file is removed, whatever stood at inPath is left as it was, the
// reason is logged in inCategory and the answer is false. A folder at inPath is never replaced. The
// replaced file's permission bits are kept; a new file gets 0644.
bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                     const std::function<bool(const std::string& inTempPath)>& inCheck = {},
                     const char* inCategory = "files");

// Reads a whole regular file of at most inMaxBytes (a FIFO or device under the name is refused without
// blocking). False (nothing logged) when it cannot be opened or read, is no regular file, or is bigger.
bool ReadWholeFile(const std::string& inPath, std::size_t inMaxBytes, std::string& outBytes);

} // namespace Velmaro
