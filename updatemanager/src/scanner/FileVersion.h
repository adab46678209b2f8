#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velmaro::UpdateManager
{
// File versions come from the fixed file-information record a file carries: the little-endian signature
// 0xFEEF04BD followed by the structure version, the file version's most significant and least significant
// 32-bit words (and the rest of the 52-byte record). The first signature whose whole record lies inside the
// data counts.

// Finds the record in `data`; false when there is none.
bool FindFixedFileVersion(const unsigned char* data, std::size_t size, std::uint32_t& versionMs,
                          std::uint32_t& versionLs);

// "a.b.c.d": a and b are the high and low 16-bit halves of `versionMs` reduced to their low 8 bits, c and d the
// halves of `versionLs` (16 bits each): 1.2.3.4 reads "1.2.3.4", 300.2.3.4 reads "44.2.3.4".
std::string FormatFileVersion(std::uint32_t versionMs, std::uint32_t versionLs);

// Reads the file in bounded blocks (never whole into memory; a record across two blocks is found) and formats
// its version. False when the file cannot be read or has no record. Never throws; any thread.
bool GetFileVersionString(const std::string& path, std::string& version);
} // namespace Velmaro::UpdateManager
