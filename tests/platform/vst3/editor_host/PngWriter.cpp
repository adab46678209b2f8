/*
 * Encodes a packed 8-bit RGB pixel buffer as a PNG file and writes it to disk, reporting any
 * failure through outError and the return value. WritePng checks the size, adds a filter byte to
 * each row, deflates the rows with zlib and wraps the result in IHDR, IDAT and IEND chunks after
 * the signature. PutChunk frames each chunk, using PutBigEndian for its length and CRC fields.
 */
#include "tests/platform/vst3/editor_host/PngWriter.h"

#include <zlib.h>

#include <cstddef>
#include <cstdio>

namespace lumbra_editor_host
{
namespace
{
void PutBigEndian(std::vector<std::uint8_t>& ioBytes, std::uint32_t inValue)
{
    // Shifts of 24, 16, 8 and 0 put the most significant byte first, so 300 becomes 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        ioBytes.push_back(static_cast<std::uint8_t>((inValue >> shift) & 0xFFU));
}

// Length, type, data and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& ioFile, const char (&inType)[5], const std::vector<std::uint8_t>& inData)
{
    PutBigEndian(ioFile, static_cast<std::uint32_t>(inData.size()));
    // The CRC covers the type and data but not the length written just before, so it starts here.
    const std::size_t typeAt = ioFile.size();
    ioFile.insert(ioFile.end(), inType, inType + 4);
    ioFile.insert(ioFile.end(), inData.begin(), inData.end());
    // A null buffer makes crc32 return its starting value.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, ioFile.data() + typeAt, static_cast<uInt>(ioFile.size() - typeAt));
    PutBigEndian(ioFile, static_cast<std::uint32_t>(crc));
}
} // namespace

bool WritePng(const std::string& inPath, int inWidth, int inHeight, const std::vector<std::uint8_t>& inRgb,
              std::string& outError)
{
    // A screen's picture; the limit keeps every size below within zlib's 32-bit counts.
    constexpr int kMaxSide = 16384;
    if (inWidth <= 0 || inHeight <= 0 || inWidth > kMaxSide || inHeight > kMaxSide)
    {
        outError = "bad picture size " + std::to_string(inWidth) + " x " + std::to_string(inHeight);
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(inWidth) * 3;
    // For 2 x 3 pixels, rowBytes is 6 and the buffer must hold exactly 18 bytes.
    if (inRgb.size() != rowBytes * static_cast<std::size_t>(inHeight))
    {
        outError = "the pixels do not fill " + std::to_string(inWidth) + " x " + std::to_string(inHeight);
        return false;
    }

    // Each row gets its filter byte: none, the screen's flat areas compress well enough as they are.
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(inHeight));
    for (int y = 0; y < inHeight; ++y)
    {
        // The zero byte selects filter type none, so 2 x 3 pixels give 3 rows of 7, or 21 bytes.
        raw.push_back(0);
        const auto row = inRgb.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(y));
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // compressBound gives the worst case, so compress2 cannot run out of room and sets packedSize
    // to the real length.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) !=
        Z_OK)
    {
        outError = "zlib could not compress the pixels";
        return false;
    }
    packed.resize(packedSize);

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(inWidth));
    PutBigEndian(header, static_cast<std::uint32_t>(inHeight));
    // 8 bits a sample, RGB, deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});

    std::FILE* out = std::fopen(inPath.c_str(), "wb");
    if (out == nullptr)
    {
        outError = "cannot create " + inPath;
        return false;
    }
    const bool whole = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The file is closed even after a short write, and either failure deletes it so no truncated
    // picture stays at the path.
    if (std::fclose(out) != 0 || !whole)
    {
        std::remove(inPath.c_str());
        outError = "cannot write " + inPath;
        return false;
    }
    return true;
}
} // namespace lumbra_editor_host
