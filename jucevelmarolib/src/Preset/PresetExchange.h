#pragma once

#include <string>
#include <vector>

#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro
{
namespace JuceVelmaroLib
{

// Preset exchange archives: a ZIP archive with one stored entry per record, named bank + "/" + name and
// holding the record's text archive.

// Writes the records (the first of several with the same bank and name wins) into an archive at inPath.
// The archive is written beside the target, read back, and renamed over it: on false whatever stood at
// inPath is unchanged. Records whose names are not valid file names are refused (false, nothing written).
bool ExportPresetsToArchive(const std::string& inPath, const std::vector<PresetData>& inRecords);

// The records of the archive at inPath, sorted by identity. Entry names play no part: each record carries
// its own identity. A damaged archive gives an empty list; a damaged record, or one whose names are not
// valid file names, is skipped. Every refusal is logged (category "preset"); nothing is thrown.
std::vector<PresetData> ImportPresetsFromArchive(const std::string& inPath);

} // namespace JuceVelmaroLib
} // namespace Velmaro
