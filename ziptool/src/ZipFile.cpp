/*
 * Reads and writes uncompressed zip archives held in memory. AddFile reads a whole stream into
 * mContents and appends a DirectoryEntry to mDirectory, keeping running byte totals (mLocalBytes,
 * mCentralBytes) that hold the archive within the 32-bit limits. Write lays out each local header
 * with its data, then the central directory, then the end record, counting offsets as it goes.
 * Open walks the local headers to find the central directory and checks the end record. It then
 * reads every central entry through ZipReader, reads and CRC-checks each entry's stored data, and
 * replaces the archive only when all of this succeeded.
 */
#include "ziptool/src/ZipFile.h"

#include "log/CException.h"
#include "log/CLog.h"

#include <istream>
#include <locale>
#include <ostream>
#include <sstream>

namespace Velmaro
{
namespace zip
{

namespace
{

const char* const kCategory = "common";

// The signatures that start a local header, a central directory entry and the
// end-of-central-directory record; Open tells the three regions apart by them.
const uint32_t kLocalHeaderSignature = 0x04034b50;
const uint32_t kCentralDirectorySignature = 0x02014b50;
const uint32_t kEndOfCentralDirectorySignature = 0x06054b50;

// The fixed parts of a local header and of a central directory entry, before the variable name,
// extra field and comment.
const uint64_t kLocalHeaderSize = 30;
const uint64_t kCentralHeaderSize = 46;
const uint64_t kMax32 = 0xFFFFFFFFu;
const uint64_t kMax16 = 0xFFFFu;

// General purpose flags we cannot honour: encrypted data (bit 0), sizes in a trailing data descriptor (bit 3).
const uint16_t kUnsupportedFlags = 0x0009;

// Structural errors are logged, then thrown; the caller of Open catches them.
#define ZIP_FAIL(text)                                               \
    do                                                               \
    {                                                                \
        const std::string zipFailText_ = (text);                     \
        CLog::LogError(kCategory, zipFailText_);                     \
        throw Velmaro::CException(zipFailText_, __FILE__, __LINE__); \
    } while (false)

// Writes little-endian fields to a stream and counts the bytes, so the Write methods can return
// how far they advanced.
class Writer
{
public:
    explicit Writer(std::ostream& inStream) : mStream(inStream) {}

    uint64_t Count() const { return mCount; }

    void U16(uint16_t inValue)
    {
        // Low byte first: 0x1234 goes out as 0x34, then 0x12.
        const char b[2] = {static_cast<char>(inValue & 0xFF), static_cast<char>((inValue >> 8) & 0xFF)};
        Bytes(b, 2);
    }

    void U32(uint32_t inValue)
    {
        const char b[4] = {static_cast<char>(inValue & 0xFF), static_cast<char>((inValue >> 8) & 0xFF),
                           static_cast<char>((inValue >> 16) & 0xFF), static_cast<char>((inValue >> 24) & 0xFF)};
        Bytes(b, 4);
    }

    void Bytes(const std::string& inBytes) { Bytes(inBytes.data(), inBytes.size()); }

    void Bytes(const char* inData, size_t inCount)
    {
        mStream.write(inData, static_cast<std::streamsize>(inCount));
        mCount += inCount;
    }

private:
    std::ostream& mStream;
    uint64_t mCount = 0;
};

// A checked cast for the 16-bit length fields.
uint16_t Length16(const std::string& inText)
{
    // AddFile and Open never let a longer field in.
    if (inText.size() > kMax16)
        ZIP_FAIL("ZipFile is corrupted, a field of " + std::to_string(inText.size()) +
                 " bytes does not fit a zip record");
    return static_cast<uint16_t>(inText.size());
}

// The run of fields local headers and central directory entries have in common, in the same order.
void WriteSharedHeaderFields(Writer& w, const ZipFile::DirectoryEntry& inEntry)
{
    // Same order as the fields after the signature, and after version made by in central entries.
    // The name length closes the run, and each caller writes its own remaining lengths after it.
    w.U16(inEntry.versionNeeded);
    w.U16(inEntry.flags);
    w.U16(inEntry.compression);
    w.U16(inEntry.modTime);
    w.U16(inEntry.modDate);
    w.U32(inEntry.crc32);
    w.U32(inEntry.compressedSize);
    w.U32(inEntry.uncompressedSize);
    w.U16(Length16(inEntry.fileName));
}

} // namespace

// Every read is checked against the stream's length before anything is read or allocated, so a truncated
// or lying archive ends in an error, never in a long loop or a huge allocation.
class ZipReader
{
public:
    ZipReader(std::istream& inStream, uint64_t inLength) : mStream(inStream), mLength(inLength) {}

    uint64_t Length() const { return mLength; }
    uint64_t Position() const { return mPosition; }

    // A position equal to the length is allowed; the next read from there fails in Need.
    void Seek(uint64_t inPosition)
    {
        if (inPosition > mLength)
            ZIP_FAIL("truncated zip archive: position " + std::to_string(inPosition) + " is beyond its end (" +
                     std::to_string(mLength) + " bytes)");
        mPosition = inPosition;
    }

    void Skip(uint64_t inCount)
    {
        Need(inCount);
        mPosition += inCount;
    }

    // Assembles the bytes little-endian: 0x34, 0x12 gives 0x1234.
    uint16_t U16()
    {
        unsigned char b[2];
        Read(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }

    uint32_t U32()
    {
        unsigned char b[4];
        Read(b, 4);
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
               (static_cast<uint32_t>(b[3]) << 24);
    }

    std::string Bytes(uint64_t inCount)
    {
        Need(inCount);
        // Need runs before the string is allocated, so a length field larger than what is left
        // throws without allocating.
        std::string bytes(static_cast<size_t>(inCount), '\0');
        if (inCount > 0)
            Read(&bytes[0], inCount);
        return bytes;
    }

private:
    void Need(uint64_t inCount) const
    {
        // mPosition never exceeds mLength, because Seek checks it and Read and Skip call Need
        // first, so this subtraction cannot wrap.
        if (inCount > mLength - mPosition)
            ZIP_FAIL("truncated zip archive: " + std::to_string(inCount) + " bytes needed at position " +
                     std::to_string(mPosition) + ", archive length " + std::to_string(mLength));
    }

    void Read(void* outData, uint64_t inCount)
    {
        Need(inCount);
        // Clears eof or fail bits from earlier reads and seeks every time, since the stream's own
        // position is not relied on.
        mStream.clear();
        mStream.seekg(static_cast<std::streamoff>(mPosition));
        mStream.read(static_cast<char*>(outData), static_cast<std::streamsize>(inCount));
        // A short read counts as a failure even when the stream reports no error.
        if (!mStream || static_cast<uint64_t>(mStream.gcount()) != inCount)
            ZIP_FAIL("read error in zip archive at position " + std::to_string(mPosition));
        mPosition += inCount;
    }

    std::istream& mStream;
    uint64_t mLength;
    uint64_t mPosition = 0;
};

uint16_t ZipFile::ToDosTime(const std::tm& inTime)
{
    // DOS time packs hours, minutes and two-second units: 14:37:45 gives 14*2048 + 37*32 + 22 =
    // 29878.
    return static_cast<uint16_t>(inTime.tm_hour * 2048 + inTime.tm_min * 32 + inTime.tm_sec / 2);
}

uint16_t ZipFile::ToDosDate(const std::tm& inTime)
{
    // DOS date packs years since 1980 (tm_year counts from 1900, hence the minus 80), the month
    // from 1 to 12 (tm_mon counts from 0) and the day of the month.
    return static_cast<uint16_t>((inTime.tm_year - 80) * 512 + (inTime.tm_mon + 1) * 32 + inTime.tm_mday);
}

uint32_t ZipFile::ComputeCrc32(const std::string& inData)
{
    // The standard CRC-32, eight bytes a step ("slicing by 8"): several times faster than a byte a step,
    // which made checking the entries a large part of reading an archive.
    struct Tables
    {
        uint32_t t[8][256];
        Tables()
        {
            // The byte-at-a-time table of the reflected CRC-32 polynomial.
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[0][i] = c;
            }
            // t[k][i] extends t[k-1][i] by one more zero byte, so one lookup per table accounts
            // for a byte's effect k bytes further on.
            for (uint32_t i = 0; i < 256; ++i)
                for (int k = 1; k < 8; ++k)
                    t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        }
    };
    // Built once, on the first call; later calls share it.
    static const Tables tables;
    const auto& t = tables.t;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(inData.data());
    std::size_t left = inData.size();
    uint32_t crc = 0xFFFFFFFFu;
    for (; left >= 8; left -= 8, p += 8)
    {
        // The first four bytes are folded into the running crc and the other four are looked up
        // raw; the eight lookups combine into the new crc.
        const uint32_t low = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // The last 0 to 7 bytes go through t[0] one at a time.
    for (; left > 0; --left, ++p)
        crc = t[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    // The usual start value and final inversion, so an empty string gives 0.
    return crc ^ 0xFFFFFFFFu;
}

bool ZipFile::AddFile(const std::string& inName, std::istream& inStream)
{
    // Names are unique: a second AddFile with the same name is refused and leaves the archive
    // unchanged.
    if (mContents.count(inName) != 0)
    {
        CLog::LogWarning(kCategory, "This file " + inName + " is already in the ZipFile");
        return false;
    }
    if (inName.size() > kMax16)
    {
        CLog::LogError(kCategory, "Zip entry name too long (" + std::to_string(inName.size()) + " bytes)");
        return false;
    }
    if (mDirectory.size() >= kMaxEntries)
    {
        CLog::LogError(kCategory, "Zip archive full: cannot add " + inName + ", the format holds at most " +
                                      std::to_string(kMaxEntries) + " entries");
        return false;
    }

    // The size is taken by seeking to the end, and the whole stream from its start becomes the
    // entry, whatever its position on entry.
    inStream.clear();
    inStream.seekg(0, std::ios::end);
    const std::streamoff end = inStream.tellg();
    if (!inStream || end < 0)
    {
        CLog::LogError(kCategory, "Cannot read the stream of the zip entry " + inName);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(end);
    // Example: with mLocalBytes at 100, a 10-byte name and 50 bytes of data make 100 + 30 + 10 +
    // 50 = 190, far below the limit. The central check does the same with 46-byte entries.
    if (size > kMax32 || mLocalBytes + kLocalHeaderSize + inName.size() + size > kMax32 ||
        mCentralBytes + kCentralHeaderSize + inName.size() > kMax32)
    {
        CLog::LogError(kCategory, "Zip archive too large: cannot add " + inName + " (" + std::to_string(size) +
                                      " bytes), sizes and offsets are limited to 32 bits");
        return false;
    }

    // Allocated only after the size checks, so it holds at most 0xFFFFFFFF bytes.
    std::string bytes(static_cast<size_t>(size), '\0');
    inStream.seekg(0, std::ios::beg);
    if (size > 0)
        inStream.read(&bytes[0], static_cast<std::streamsize>(size));
    if (!inStream || static_cast<uint64_t>(inStream.gcount()) != size)
    {
        CLog::LogError(kCategory, "Cannot read the stream of the zip entry " + inName);
        return false;
    }

    DirectoryEntry entry;
    entry.crc32 = ComputeCrc32(bytes);
    entry.compressedSize = static_cast<uint32_t>(size);
    entry.uncompressedSize = static_cast<uint32_t>(size);
    entry.fileName = inName;
    // Kept on the record, although Write recounts offsets itself.
    entry.localHeaderOffset = static_cast<uint32_t>(mLocalBytes);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the reentrant POSIX form; if it fails, the file is refused before anything is
    // added.
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
    {
        CLog::LogError("internal", "error retrieving localtime ", CLog::BaseName(__FILE__), ":", __LINE__,
                       " [ Velmaro::zip::ZipFile::AddFile ] ");
        return false;
    }
    entry.modTime = ToDosTime(local);
    entry.modDate = ToDosDate(local);

    // The entry goes in only now that it is complete.
    mContents.emplace(inName, std::move(bytes));
    mDirectory.push_back(entry);
    // The totals grow only after the entry is in, matching what Write will emit for it.
    mLocalBytes += kLocalHeaderSize + inName.size() + size;
    mCentralBytes += kCentralHeaderSize + inName.size();
    return true;
}

uint64_t ZipFile::WriteLocalHeader(std::ostream& outStream, const DirectoryEntry& inEntry)
{
    Writer w(outStream);
    w.U32(kLocalHeaderSignature);
    WriteSharedHeaderFields(w, inEntry);
    w.U16(0); // local headers carry no extra field
    w.Bytes(inEntry.fileName);
    return w.Count();
}

uint64_t ZipFile::WriteCentralDirectoryEntry(std::ostream& outStream, const DirectoryEntry& inEntry,
                                             uint32_t inLocalHeaderOffset)
{
    Writer w(outStream);
    w.U32(kCentralDirectorySignature);
    w.U16(inEntry.versionMadeBy);
    WriteSharedHeaderFields(w, inEntry);
    w.U16(Length16(inEntry.extraField));
    w.U16(Length16(inEntry.comment));
    w.U16(inEntry.diskNumberStart);
    w.U16(inEntry.internalAttributes);
    w.U32(inEntry.externalAttributes);
    w.U32(inLocalHeaderOffset);
    w.Bytes(inEntry.fileName);
    w.Bytes(inEntry.extraField);
    w.Bytes(inEntry.comment);
    return w.Count();
}

std::ostream& ZipFile::Write(std::ostream& outStream, const ZipFile& inArchive)
{
    if (inArchive.mDirectory.size() > kMaxEntries)
        ZIP_FAIL("ZipFile is corrupted, more entries than the zip format holds");

    // Writing starts at offset 0 of the stream, so the offsets counted below are stream positions.
    outStream.seekp(0);

    // Offsets are counted as written, not taken from the records: an archive that was read (whose local
    // headers may have had extra fields) is still written with a consistent central directory.
    uint64_t position = 0;
    std::vector<uint32_t> offsets;
    offsets.reserve(inArchive.mDirectory.size());
    for (const DirectoryEntry& entry : inArchive.mDirectory)
    {
        const auto content = inArchive.mContents.find(entry.fileName);
        if (content == inArchive.mContents.end())
            ZIP_FAIL("ZipFile is corrupted, a directory entry does not exist in datas");
        // Checked before the cast; the running position includes every earlier header and all
        // earlier data.
        if (position > kMax32)
            ZIP_FAIL("ZipFile is too large for the zip format, offsets beyond 32 bits");
        offsets.push_back(static_cast<uint32_t>(position));
        position += WriteLocalHeader(outStream, entry);
        outStream.write(content->second.data(), static_cast<std::streamsize>(content->second.size()));
        position += content->second.size();
    }

    const uint64_t centralStart = position;
    // The central entries go in directory order, with the offsets recorded in the first loop.
    for (size_t i = 0; i < inArchive.mDirectory.size(); ++i)
        position += WriteCentralDirectoryEntry(outStream, inArchive.mDirectory[i], offsets[i]);
    const uint64_t centralEnd = position;
    // The end record holds both values as 32-bit fields.
    if (centralStart > kMax32 || centralEnd - centralStart > kMax32)
        ZIP_FAIL("ZipFile is too large for the zip format, offsets beyond 32 bits");

    // The entry count was already checked against kMaxEntries at the top.
    const uint16_t count = static_cast<uint16_t>(inArchive.mDirectory.size());
    Writer w(outStream);
    w.U32(kEndOfCentralDirectorySignature);
    // This disk's number and the disk where the central directory starts: only single-disk
    // archives are written.
    w.U16(0);
    w.U16(0);
    w.U16(count);
    w.U16(count);
    w.U32(static_cast<uint32_t>(centralEnd - centralStart));
    w.U32(static_cast<uint32_t>(centralStart));
    // The archive comment length: no comment is written.
    w.U16(0);
    return outStream;
}

ZipFile::DirectoryEntry ZipFile::ReadCentralDirectory(ZipReader& inReader)
{
    // Reads at the reader's current position. Open seeks to the first entry, and each call leaves
    // the position at the next one.
    const uint32_t signature = inReader.U32();
    if (signature != kCentralDirectorySignature)
        ZIP_FAIL("incorrect file format, signature of dir central in zip file is " + std::to_string(signature));

    DirectoryEntry entry;
    entry.versionMadeBy = inReader.U16();
    entry.versionNeeded = inReader.U16();
    entry.flags = inReader.U16();
    entry.compression = inReader.U16();
    entry.modTime = inReader.U16();
    entry.modDate = inReader.U16();
    entry.crc32 = inReader.U32();
    entry.compressedSize = inReader.U32();
    entry.uncompressedSize = inReader.U32();
    // The three lengths come before the remaining fixed fields, and the variable parts follow the
    // local header offset.
    const uint16_t nameLength = inReader.U16();
    const uint16_t extraLength = inReader.U16();
    const uint16_t commentLength = inReader.U16();
    entry.diskNumberStart = inReader.U16();
    entry.internalAttributes = inReader.U16();
    entry.externalAttributes = inReader.U32();
    entry.localHeaderOffset = inReader.U32();
    entry.fileName = inReader.Bytes(nameLength);
    entry.extraField = inReader.Bytes(extraLength);
    entry.comment = inReader.Bytes(commentLength);
    return entry;
}

void ZipFile::ReadLocalHeader(ZipReader& inReader, const DirectoryEntry& inEntry, uint64_t inDataEnd,
                              uint64_t& ioContentBytes, std::map<std::string, std::string>& ioContents)
{
    // The header must start before the central directory, which begins at inDataEnd.
    if (inEntry.localHeaderOffset >= inDataEnd)
        ZIP_FAIL("incorrect file format, local header offset " + std::to_string(inEntry.localHeaderOffset) + " of " +
                 inEntry.fileName + " lies outside the entries' data");
    inReader.Seek(inEntry.localHeaderOffset);
    const uint32_t signature = inReader.U32();
    if (signature != kLocalHeaderSignature)
        ZIP_FAIL("incorrect file format, signature of local header in zip file is " + std::to_string(signature));

    const uint16_t versionNeeded = inReader.U16();
    const uint16_t flags = inReader.U16();
    const uint16_t compression = inReader.U16();
    inReader.U16(); // time
    inReader.U16(); // date
    const uint32_t crc = inReader.U32();
    const uint32_t compressedSize = inReader.U32();
    const uint32_t uncompressedSize = inReader.U32();
    const uint16_t nameLength = inReader.U16();
    const uint16_t extraLength = inReader.U16();
    const std::string name = inReader.Bytes(nameLength);
    inReader.Skip(extraLength);

    // The local header must agree with its central entry on these fields; version needed is only
    // printed.
    if (crc != inEntry.crc32 || compressedSize != inEntry.compressedSize ||
        uncompressedSize != inEntry.uncompressedSize || compression != inEntry.compression || name != inEntry.fileName)
    {
        std::ostringstream text;
        text.imbue(std::locale::classic()); // plain decimal numbers whatever locale the host set
        text << "incorrect local header always " << versionNeeded << "[" << inEntry.versionNeeded << "]\n"
             << std::string(284, ' ') << "crc32, compressedsize, uncompressed, compressmethod, filename \n"
             << crc << "[" << inEntry.crc32 << "]\n"
             << compressedSize << "[" << inEntry.compressedSize << "]\n"
             << uncompressedSize << "[" << inEntry.uncompressedSize << "]\n"
             << compression << "[" << inEntry.compression << "]\n"
             << name << "[" << inEntry.fileName << "]\n";
        ZIP_FAIL(text.str());
    }

    // Only stored entries can be read; anything else would come out as undecoded bytes.
    if (compression != 0)
        ZIP_FAIL("unsupported zip entry " + name + ": compression method " + std::to_string(compression) +
                 ", only stored entries can be read");
    // Flags from both headers count, so a bit set in either one refuses the entry.
    if (((flags | inEntry.flags) & kUnsupportedFlags) != 0)
        ZIP_FAIL("unsupported zip entry " + name + ": encrypted or with a data descriptor (flags " +
                 std::to_string(flags) + ")");
    if (compressedSize != uncompressedSize)
        ZIP_FAIL("incorrect file format, stored entry " + name + " has different compressed and uncompressed sizes");

    // Checked before anything is read, so a repeated name costs no memory.
    if (ioContents.count(name) != 0)
        return; // the first entry of a name is kept

    // The data must lie before the central directory, and all contents together cannot be larger than
    // that area: overlapping entries cannot multiply memory use.
    if (compressedSize > inDataEnd - inReader.Position() || compressedSize > inDataEnd - ioContentBytes)
        ZIP_FAIL("incorrect file format, the data of " + name + " (" + std::to_string(compressedSize) +
                 " bytes) runs past the entries' area");
    // Reached only when both limits held. With the central directory at 1000 and the data at 900,
    // 150 bytes would fail the first limit; with 950 bytes already read, 60 bytes would fail the
    // second.
    std::string content = inReader.Bytes(compressedSize);
    ioContentBytes += compressedSize;

    // Compared with the central entry's crc, which the local header already matched above.
    const uint32_t actualCrc = ComputeCrc32(content);
    if (actualCrc != inEntry.crc32)
        ZIP_FAIL("CRC-32 mismatch in zip entry " + name + ": computed " + std::to_string(actualCrc) + ", stored " +
                 std::to_string(inEntry.crc32));
    ioContents.emplace(name, std::move(content));
}

void ZipFile::Open(std::istream& inStream)
{
    // Cleared first, so any return or throw below leaves an empty archive.
    mContents.clear();
    mDirectory.clear();
    mLocalBytes = 0;
    mCentralBytes = 0;

    inStream.clear();
    inStream.seekg(0, std::ios::end);
    const std::streamoff end = inStream.tellg();
    const bool readable = inStream && end >= 0;
    // When the length cannot be found, the reader gets length 0, and the branch below logs and
    // returns.
    ZipReader reader(inStream, readable ? static_cast<uint64_t>(end) : 0);

    // The short-circuit keeps U32 from running on a stream of fewer than four bytes.
    if (reader.Length() < 4 || reader.U32() != kLocalHeaderSignature)
    {
        CLog::LogWarning(kCategory, "there is no data in this zip, or it is corrupted");
        return;
    }

    // Walk the local headers to find where the central directory starts. Every step moves forward by at
    // least a header, so the walk ends.
    uint64_t position = 0;
    uint32_t signature = kLocalHeaderSignature;
    while (signature == kLocalHeaderSignature)
    {
        // Offset 6 of a local header holds the flags, after the signature and version needed.
        reader.Seek(position + 6);
        const uint16_t flags = reader.U16();
        if ((flags & 0x0008) != 0)
            ZIP_FAIL("unsupported zip archive: entries with a data descriptor cannot be read");
        // Skips compression, time, date and crc (10 bytes) to reach the sizes at offset 18.
        reader.Skip(10);
        const uint32_t compressedSize = reader.U32();
        const uint32_t uncompressedSize = reader.U32();
        // A size of all ones means the real size lies in a 64-bit extra field.
        if (compressedSize == kMax32 || uncompressedSize == kMax32)
            ZIP_FAIL("unsupported zip archive: entries in the 64-bit format cannot be read");
        const uint16_t nameLength = reader.U16();
        const uint16_t extraLength = reader.U16();
        // Example: a first entry with a 5-byte name, no extra field and 100 bytes of data moves
        // position from 0 to 30 + 5 + 0 + 100 = 135, where the next signature is read.
        position += kLocalHeaderSize + nameLength + extraLength + compressedSize;
        reader.Seek(position);
        signature = reader.U32();
    }

    const uint64_t centralFound = position + 4; // just after the first signature that is not a local header
    while (signature == kCentralDirectorySignature)
    {
        // Offset 28 of a central entry holds the name length, followed by the extra field and
        // comment lengths.
        reader.Seek(position + 28);
        const uint16_t nameLength = reader.U16();
        const uint16_t extraLength = reader.U16();
        const uint16_t commentLength = reader.U16();
        position += kCentralHeaderSize + nameLength + extraLength + commentLength;
        reader.Seek(position);
        signature = reader.U32();
    }

    if (signature != kEndOfCentralDirectorySignature)
        ZIP_FAIL("incorrect file format, signature of end dir central in zip file is " + std::to_string(signature));

    // After its signature, the end record holds the two disk numbers, the two entry counts, the
    // size and offset of the central directory, and the comment length.
    const uint16_t thisDisk = reader.U16();
    const uint16_t centralDisk = reader.U16();
    if (thisDisk != 0 || centralDisk != 0)
        ZIP_FAIL("We dont support more than one disk, this disk id is " + std::to_string(thisDisk) +
                 "the central dir records start on disk " + std::to_string(centralDisk));
    const uint16_t entriesOnDisk = reader.U16();
    const uint16_t totalEntries = reader.U16();
    if (entriesOnDisk != totalEntries)
        ZIP_FAIL("We dont support more than one disk, this disk id is ");
    reader.U32(); // size of the central directory
    const uint32_t centralOffset = reader.U32();
    reader.Skip(reader.U16()); // the archive comment must be there too
    // A mismatch is only logged; the entries are read from the walked position, not from
    // centralOffset.
    if (centralFound != static_cast<uint64_t>(centralOffset) + 4)
        CLog::LogError(kCategory, "the position of the central directory computed by parsing the file and the one "
                                  "using the end central dir are different");

    // Build into locals: a failure leaves this archive empty.
    std::vector<DirectoryEntry> directory; // grows only with records actually present
    // centralFound lies 4 bytes past the first central signature, so this is the start of the
    // first entry.
    reader.Seek(centralFound - 4);
    // totalEntries comes from the end record. Each ReadCentralDirectory call is bounds-checked, so
    // a count larger than the records present ends in a throw.
    for (uint16_t i = 0; i < totalEntries; ++i)
        directory.push_back(ReadCentralDirectory(reader));

    std::map<std::string, std::string> contents;
    uint64_t contentBytes = 0;
    // centralFound - 4 bounds each entry's data, and contentBytes caps the total of all entries.
    for (const DirectoryEntry& entry : directory)
        ReadLocalHeader(reader, entry, centralFound - 4, contentBytes, contents);

    // Swapped in only after every entry has been read and checked.
    mDirectory.swap(directory);
    mContents.swap(contents);
    // What Write would produce, so that later additions respect the format's limits.
    for (const DirectoryEntry& entry : mDirectory)
    {
        const auto content = mContents.find(entry.fileName);
        // The local totals leave out extra fields, because WriteLocalHeader writes none. The
        // central totals keep the extra field and comment, which WriteCentralDirectoryEntry
        // writes.
        mLocalBytes +=
            kLocalHeaderSize + entry.fileName.size() + (content != mContents.end() ? content->second.size() : 0);
        mCentralBytes += kCentralHeaderSize + entry.fileName.size() + entry.extraField.size() + entry.comment.size();
    }
}

} // namespace zip
} // namespace Velmaro
