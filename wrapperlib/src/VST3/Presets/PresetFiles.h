#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Velmaro
{
namespace JuceVelmaroLib
{

// Writes inBytes to a new temporary file in inPath's folder, calls inCheck on that file (when given),
// then renames it over inPath. On any failure the temporary file is removed, whatever stood at inPath is
// left as it was, the reason is logged (category "preset") and the answer is false. A folder at inPath is
// never replaced.
bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                     const std::function<bool(const std::string& inTempPath)>& inCheck);

// Reads a whole regular file of at most inMaxBytes. False (nothing logged) when it cannot be opened or
// read, or is bigger.
bool ReadWholeFile(const std::string& inPath, std::size_t inMaxBytes, std::string& outBytes);

} // namespace JuceVelmaroLib
} // namespace Velmaro
