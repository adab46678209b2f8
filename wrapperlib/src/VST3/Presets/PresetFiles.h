#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "basictools/SafeFile.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

// Preset files are replaced through the shared temporary-file writer; failures are logged as "preset".
inline bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                            const std::function<bool(const std::string& inTempPath)>& inCheck)
{
    return Velmaro::ReplaceFileWith(inPath, inBytes, inCheck, "preset");
}
inline bool ReplaceFileWith(const std::string& inPath, const std::string& inBytes,
                            const std::function<bool(const std::string& inTempPath)>& inCheck,
                            const SafeWriteOptions& inOptions)
{
    return Velmaro::ReplaceFileWith(inPath, inBytes, inCheck, "preset", inOptions);
}

using Velmaro::ReadWholeFile;
using Velmaro::SafeWriteOptions;

} // namespace JuceVelmaroLib
} // namespace Velmaro
