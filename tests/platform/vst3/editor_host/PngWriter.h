#pragma once
// Screenshots as PNG files (8-bit RGB, no interlace), so that a test's pictures open in any viewer and take
// a fraction of a raw dump's space.

#include <cstdint>
#include <string>
#include <vector>

namespace lumbra_editor_host
{
// Writes `inRgb` (3 bytes a pixel, rows top to bottom, exactly 3 * inWidth * inHeight bytes) to `inPath`.
// False, with `outError` telling why, on a bad size or when the file cannot be written; a file that could not
// be written whole is removed.
bool WritePng(const std::string& inPath, int inWidth, int inHeight, const std::vector<std::uint8_t>& inRgb,
              std::string& outError);
} // namespace lumbra_editor_host
