#pragma once

// Files that carry a fixed file-information record, as installed products do.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumbra_test::updater
{
// The 52-byte record: signature 0xFEEF04BD, structure version, the file version's two words, the rest zero.
inline std::string VersionRecord(std::uint32_t versionMs, std::uint32_t versionLs)
{
    std::string record(52, '\0');
    const std::uint32_t words[] = {0xFEEF04BDU, 0x00010000U, versionMs, versionLs};
    for (std::size_t w = 0; w < 4; ++w)
    {
        for (std::size_t b = 0; b < 4; ++b)
            record[w * 4 + b] = static_cast<char>((words[w] >> (8 * b)) & 0xFFU);
    }
    return record;
}

// Version a.b.c.d as the record's two words.
inline std::string VersionRecord(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return VersionRecord((a << 16U) | (b & 0xFFFFU), (c << 16U) | (d & 0xFFFFU));
}
} // namespace lumbra_test::updater
