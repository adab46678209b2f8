#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Velmaro
{
namespace zip
{

class ZipReader;

// A single-disk ZIP archive held in memory. Entries are stored, never compressed; each carries its CRC-32.
// Entry names are opaque byte strings: this class never turns them into file system paths.
class ZipFile
{
public:
    // One central directory record, fields in record order.
    struct DirectoryEntry
    {
        uint16_t versionMadeBy = 0;
        uint16_t versionNeeded = 0;
        uint16_t flags = 0;
        uint16_t compression = 0;
        uint16_t modTime = 0;
        uint16_t modDate = 0;
        uint32_t crc32 = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint16_t diskNumberStart = 0;
        uint16_t internalAttributes = 0;
        uint32_t externalAttributes = 0;
        uint32_t localHeaderOffset = 0;
        std::string fileName;
        std::string extraField;
        std::string comment;
    };

    // What the format's 16-bit entry counts can hold.
    static constexpr size_t kMaxEntries = 0xFFFF;

    ZipFile() = default;

    // Adds the whole content of inStream (from its start) under inName. False when the name is already
    // there, the stream cannot be read, the local time is unavailable, or the archive would outgrow the
    // format (entry count, 16-bit name length, 32-bit sizes and offsets). The archive is unchanged on false.
    bool AddFile(const std::string& inName, std::istream& inStream);

    // Writes the whole archive from position 0 of outStream and returns the stream; the caller checks
    // its state. Throws CException when the archive is inconsistent.
    static std::ostream& Write(std::ostream& outStream, const ZipFile& inArchive);
    std::ostream& WriteTo(std::ostream& outStream) const { return Write(outStream, *this); }

    // Reads an archive from the start of inStream, replacing what this object held. A stream without a
    // local header at its start gives an empty archive and a warning. A damaged, truncated or unsupported
    // archive throws CException and leaves this object empty.
    void Open(std::istream& inStream);

    // Entry name -> content, in name order.
    const std::map<std::string, std::string>& GetContents() const { return mContents; }
    // Directory records in the order entries were added or read.
    const std::vector<DirectoryEntry>& GetDirectory() const { return mDirectory; }

    // DOS time and date of a broken-down local time, as stored in the headers.
    static uint16_t ToDosTime(const std::tm& inTime);
    static uint16_t ToDosDate(const std::tm& inTime);

    // The CRC-32 every entry carries.
    static uint32_t ComputeCrc32(const std::string& inData);

private:
    // Both answer the number of bytes written.
    static uint64_t WriteLocalHeader(std::ostream& outStream, const DirectoryEntry& inEntry);
    static uint64_t WriteCentralDirectoryEntry(std::ostream& outStream, const DirectoryEntry& inEntry,
                                               uint32_t inLocalHeaderOffset);
    // Both throw CException on a damaged record; inDataEnd bounds where entry data may lie.
    static DirectoryEntry ReadCentralDirectory(ZipReader& inReader);
    static void ReadLocalHeader(ZipReader& inReader, const DirectoryEntry& inEntry, uint64_t inDataEnd,
                                uint64_t& ioContentBytes, std::map<std::string, std::string>& ioContents);

    std::map<std::string, std::string> mContents;
    std::vector<DirectoryEntry> mDirectory;

    // Bytes the local headers and contents take so far: the next entry's local header offset.
    uint64_t mLocalBytes = 0;
    // Bytes the central directory will take.
    uint64_t mCentralBytes = 0;
};

} // namespace zip
} // namespace Velmaro
