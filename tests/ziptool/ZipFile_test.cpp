/*
 * Tests the ZipFile archive reader and writer. Archives built with AddFile and Write read back
 * with the same contents in directory order, and the CRC-32 and DOS time helpers give the standard
 * values. A table of byte-level damages is applied, each to a fresh copy of one two-entry archive
 * at offsets of the standard ZIP layout. Each damage must throw a CException with the expected
 * text, log it and leave the archive empty. Other tests cover the limits of AddFile and, when the
 * tools are installed, exchange with unzip, Python's zipfile and the zip tool.
 */
#include "ziptool/src/ZipFile.h"

#include "log/CException.h"
#include "tests/basictools/TestHelpers.h"

#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>
#include <sstream>
#include <streambuf>

using lumbra_test::LogCapture;
using lumbra_test::ReadFile;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using Velmaro::CException;
using Velmaro::zip::ZipFile;

namespace
{
// The length is given because the text holds a zero byte, which would end a C string there. It is
// 14 bytes, including a zero and a 0xFF byte.
const std::string kBinary("\x00\x01\xFFPK\x03\x04 binary", 14);

// Builds an archive in memory from name and content pairs, in their order. It uses EXPECT rather
// than ASSERT because gtest's ASSERT needs a function returning void.
std::string ArchiveOf(const std::vector<std::pair<std::string, std::string>>& inFiles)
{
    ZipFile zip;
    for (const auto& file : inFiles)
    {
        std::istringstream content(file.second);
        EXPECT_TRUE(zip.AddFile(file.first, content));
    }
    std::stringstream out;
    ZipFile::Write(out, zip);
    return out.str();
}

std::string TwoFileArchive()
{
    return ArchiveOf({{"bank/first", "hello"}, {"bank/second", kBinary}});
}

// Writes little-endian, as ZIP fields are stored: 0x0102 puts 0x02 at inAt and 0x01 after it.
void Put16(std::string& ioBytes, size_t inAt, uint16_t inValue)
{
    ioBytes[inAt] = static_cast<char>(inValue & 0xFF);
    ioBytes[inAt + 1] = static_cast<char>(inValue >> 8);
}

void Put32(std::string& ioBytes, size_t inAt, uint32_t inValue)
{
    Put16(ioBytes, inAt, static_cast<uint16_t>(inValue & 0xFFFF));
    Put16(ioBytes, inAt + 2, static_cast<uint16_t>(inValue >> 16));
}

// Opens the bytes and answers the CException text, or "" when nothing was thrown.
std::string OpenError(const std::string& inBytes, ZipFile& ioZip)
{
    std::istringstream in(inBytes);
    try
    {
        ioZip.Open(in);
    }
    catch (const CException& e)
    {
        return e.what();
    }
    return "";
}

bool HaveTool(const char* inCommand)
{
    // The shell's command -v returns 0 only when the tool is found.
    return std::system((std::string("command -v ") + inCommand + " >/dev/null 2>&1").c_str()) == 0;
}

void SaveArchive(const std::string& inPath, const ZipFile& inZip)
{
    // The file is truncated so that no old bytes remain past the archive. Unlike ZipFile::Write,
    // this uses the member WriteTo.
    std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
    inZip.WriteTo(file);
    ASSERT_TRUE(file.good());
}
} // namespace

TEST(ZipFile, WrittenArchiveReadsBackWithSameEntries)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"bank/preset", "some preset text"}, {"bank/binary", kBinary}, {"empty", ""}, {"../not/a/path", "x"}};
    ZipFile zip;
    std::istringstream in(ArchiveOf(files));
    zip.Open(in);

    ASSERT_EQ(zip.GetContents().size(), files.size());
    for (const auto& file : files)
        EXPECT_EQ(zip.GetContents().at(file.first), file.second) << file.first;
    ASSERT_EQ(zip.GetDirectory().size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(zip.GetDirectory()[i].fileName, files[i].first); // directory keeps the added order
}

TEST(ZipFile, DirectoryRecordsOfAddedFiles)
{
    ZipFile zip;
    std::istringstream empty(""), hello("hello");
    ASSERT_TRUE(zip.AddFile("a", empty));
    ASSERT_TRUE(zip.AddFile("bb", hello));

    const auto& first = zip.GetDirectory()[0];
    EXPECT_EQ(first.crc32, 0u);
    EXPECT_EQ(first.compressedSize, 0u);
    EXPECT_EQ(first.uncompressedSize, 0u);
    EXPECT_EQ(first.localHeaderOffset, 0u);

    const auto& second = zip.GetDirectory()[1];
    EXPECT_EQ(second.crc32, 0x3610A686u); // CRC-32 of "hello"
    EXPECT_EQ(second.compressedSize, 5u);
    EXPECT_EQ(second.compression, 0u);
    // The second local header starts after the first one's 30 fixed bytes, its one-byte name and
    // its empty content.
    EXPECT_EQ(second.localHeaderOffset, 30u + 1u + 0u);
}

TEST(ZipFile, Crc32IsTheStandardOneAtEveryLength)
{
    EXPECT_EQ(ZipFile::ComputeCrc32("123456789"), 0xCBF43926u);
    std::string bytes;
    uint32_t seed = 12345;
    // A fixed linear congruential sequence, keeping the top byte of each step, gives 100
    // repeatable bytes.
    for (int i = 0; i < 100; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>(seed >> 24);
    }
    // Every start from 0 to 7 and every length up to the end is checked against boost's
    // crc_32_type, so starts at each alignment and all tail lengths are covered.
    for (size_t from = 0; from < 8; ++from)
        for (size_t length = 0; from + length <= bytes.size(); ++length)
        {
            boost::crc_32_type reference;
            reference.process_bytes(bytes.data() + from, length);
            EXPECT_EQ(ZipFile::ComputeCrc32(bytes.substr(from, length)), reference.checksum()) << from << " " << length;
        }
}

TEST(ZipFile, DosTimeAndDate)
{
    // DOS time packs hour<<11 | minute<<5 | second/2, giving 28672 + 960 + 29 = 29661. DOS date
    // packs years since 1980 <<9 | month<<5 | day, with tm_year counted from 1900 and tm_mon from
    // 0, giving (115-80)<<9 + 3<<5 + 2 = 18018.
    std::tm time{};
    time.tm_year = 115;
    time.tm_mon = 2;
    time.tm_mday = 2;
    time.tm_hour = 14;
    time.tm_min = 30;
    time.tm_sec = 58;
    EXPECT_EQ(ZipFile::ToDosTime(time), 29661);
    EXPECT_EQ(ZipFile::ToDosDate(time), 18018);
}

TEST(ZipFile, SameNameTwiceIsRefusedAndKeepsTheFirst)
{
    LogCapture log({"common"});
    ZipFile zip;
    std::istringstream first("first"), second("second");
    ASSERT_TRUE(zip.AddFile("n", first));
    EXPECT_FALSE(zip.AddFile("n", second));
    EXPECT_EQ(zip.GetContents().at("n"), "first");
    EXPECT_EQ(zip.GetDirectory().size(), 1u);
    EXPECT_TRUE(log.Contains("| warning | This file n is already in the ZipFile"));
}

TEST(ZipFile, InputWithoutArchiveGivesEmptyArchiveAndWarning)
{
    for (const std::string& bytes : {std::string(), std::string("PK"), std::string("plain text, not an archive")})
    {
        LogCapture log({"common"});
        ZipFile zip;
        // The entry added first shows that opening input that is not an archive still discards
        // what the object held.
        std::istringstream seed("x");
        zip.AddFile("earlier", seed);
        EXPECT_EQ(OpenError(bytes, zip), "");
        EXPECT_TRUE(zip.GetContents().empty());
        EXPECT_TRUE(log.Contains("| warning | there is no data in this zip, or it is corrupted"));
    }

    LogCapture log({"common"});
    ZipFile zip;
    // A file stream that failed to open is treated like empty input, not as an error.
    std::ifstream unopened("/nonexistent/archive.zip", std::ios::binary);
    EXPECT_NO_THROW(zip.Open(unopened));
    EXPECT_TRUE(zip.GetContents().empty());
    EXPECT_TRUE(log.Contains("| warning | there is no data in this zip, or it is corrupted"));
}

// Offsets inside TwoFileArchive(): entries "bank/first" (5 bytes) and "bank/second" (14 bytes).
namespace
{
// A ZIP local header takes 30 fixed bytes plus its name and data, a directory record takes 46 plus
// its name, and the end record takes 22. With names of 10 and 11 bytes, these offsets come to 45,
// 100, 156 and 213, and the archive is 235 bytes.
const size_t kSecondLocal = 30 + 10 + 5;
const size_t kCentral = kSecondLocal + 30 + 11 + 14;
const size_t kSecondCentral = kCentral + 46 + 10;
const size_t kEnd = kSecondCentral + 46 + 11;

// One edit to the archive bytes, and the start of the error that Open must throw for it.
struct Damage
{
    const char* what;
    void (*apply)(std::string&);
    const char* expected; // start of the error text
};

// Offsets within records follow the standard layout. In the end record: +4 disk number, +6
// directory start disk, +8 and +10 entry counts, +16 directory offset. In a directory record: +10
// method, +16 CRC, +20 and +24 sizes, +42 local header offset. In a local header: +6 flags, whose
// 0x0008 bit marks a data descriptor, +8 method, +18 and +22 sizes, where all ones marks 64-bit
// sizes.
const Damage kDamages[] = {
    {"second disk", [](std::string& b) { Put16(b, kEnd + 4, 1); },
     "We dont support more than one disk, this disk id is 1the central dir records start on disk 0("},
    {"central dir on other disk", [](std::string& b) { Put16(b, kEnd + 6, 2); },
     "We dont support more than one disk, this disk id is 0the central dir records start on disk 2("},
    {"entry counts differ", [](std::string& b) { Put16(b, kEnd + 8, 1); },
     "We dont support more than one disk, this disk id is ("},
    {"end record signature", [](std::string& b) { Put32(b, kEnd, 0x01020304); },
     "incorrect file format, signature of end dir central in zip file is 16909060("},
    {"more entries than records", [](std::string& b) { Put16(b, kEnd + 8, 0xFFFF), Put16(b, kEnd + 10, 0xFFFF); },
     "incorrect file format, signature of dir central in zip file is 101010256("},
    {"content changed", [](std::string& b) { b[kSecondLocal + 30 + 11 + 2] ^= 0x20; },
     "CRC-32 mismatch in zip entry bank/second"},
    {"directory CRC differs from local header", [](std::string& b) { Put32(b, kSecondCentral + 16, 0x12345678); },
     "incorrect local header always 0[0]\n"},
    {"local header offset past the data", [](std::string& b) { Put32(b, kSecondCentral + 42, kCentral + 2); },
     "incorrect file format, local header offset"},
    {"local header offset to garbage", [](std::string& b) { Put32(b, kSecondCentral + 42, 3); },
     "incorrect file format, signature of local header in zip file is"},
    {"huge size in the local header", [](std::string& b) { Put32(b, 18, 0xFFFFFFF0); }, "truncated zip archive"},
    {"huge size in both headers",
     [](std::string& b) {
         // The sizes are set alike in both headers and stay below the all-ones 64-bit marker, so
         // the headers agree and only the read past the end of the data can fail.
         Put32(b, kSecondLocal + 18, 0x7FFFFFF0), Put32(b, kSecondLocal + 22, 0x7FFFFFF0);
         Put32(b, kSecondCentral + 20, 0x7FFFFFF0), Put32(b, kSecondCentral + 24, 0x7FFFFFF0);
     },
     "truncated zip archive"},
    {"compressed entry", [](std::string& b) { Put16(b, kSecondLocal + 8, 8), Put16(b, kSecondCentral + 10, 8); },
     "unsupported zip entry bank/second: compression method 8"},
    {"data descriptor", [](std::string& b) { Put16(b, 6, 0x0008); },
     "unsupported zip archive: entries with a data descriptor"},
    {"64-bit sizes", [](std::string& b) { Put32(b, 18, 0xFFFFFFFF); },
     "unsupported zip archive: entries in the 64-bit format"},
};
} // namespace

TEST(ZipFile, DamagedArchivesThrowLogAndLeaveTheArchiveEmpty)
{
    for (const Damage& damage : kDamages)
    {
        LogCapture log({"common"});
        std::string bytes = TwoFileArchive();
        // Confirms the offset constants against the real layout before any damage is applied.
        ASSERT_EQ(bytes.size(), kEnd + 22);
        damage.apply(bytes);
        ZipFile zip;
        const std::string error = OpenError(bytes, zip);
        // rfind with position 0 checks only for a prefix.
        EXPECT_EQ(error.rfind(damage.expected, 0), 0u) << damage.what << ": " << error;
        EXPECT_TRUE(zip.GetContents().empty()) << damage.what;
        EXPECT_TRUE(zip.GetDirectory().empty()) << damage.what;
        // The thrown text continues from a '(' on; the part before it must appear in the log as an
        // error.
        EXPECT_TRUE(log.Contains("| error  | " + error.substr(0, error.find('(')))) << damage.what;
    }
}

namespace
{
// Digit grouping, as a host's locale may have.
struct GroupedThousands : std::numpunct<char>
{
    // Sets up a global locale that groups thousands with '.'. This shows that the numbers in the
    // error text are printed ungrouped, as std::to_string prints them.
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(ZipFile, LocalHeaderMismatchListsEveryField)
{
    std::string bytes = TwoFileArchive();
    Put32(bytes, kSecondCentral + 16, 7);
    ZipFile zip;
    // locale::global answers the previous locale, which is put back right after Open so later
    // tests are unaffected.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GroupedThousands));
    const std::string error = OpenError(bytes, zip);
    std::locale::global(saved);
    // Each field is shown as the local value, then the directory value in brackets. Here the local
    // header keeps the real CRC while the directory holds 7.
    const std::string expected = "incorrect local header always 0[0]\n" + std::string(284, ' ') +
                                 "crc32, compressedsize, uncompressed, compressmethod, filename \n" +
                                 std::to_string(ZipFile::ComputeCrc32(kBinary)) + "[7]\n14[14]\n14[14]\n0[0]\n" +
                                 "bank/second[bank/second]\n(";
    EXPECT_EQ(error.substr(0, expected.size()), expected);
}

TEST(ZipFile, EveryTruncationIsRefused)
{
    const std::string bytes = TwoFileArchive();
    // Starts at 4 bytes. Inputs as short as "" and "PK" count as no archive and do not throw, as
    // tested above.
    for (size_t length = 4; length < bytes.size(); ++length)
    {
        ZipFile zip;
        EXPECT_NE(OpenError(bytes.substr(0, length), zip), "") << length;
        EXPECT_TRUE(zip.GetContents().empty());
    }
}

TEST(ZipFile, DirectoryPositionMismatchIsLoggedButRead)
{
    LogCapture log({"common"});
    std::string bytes = TwoFileArchive();
    // The directory offset in the end record is set to 1. The reader still finds the directory by
    // parsing, so it logs the difference and reads both entries.
    Put32(bytes, kEnd + 16, 1);
    ZipFile zip;
    EXPECT_EQ(OpenError(bytes, zip), "");
    EXPECT_EQ(zip.GetContents().size(), 2u);
    EXPECT_TRUE(log.Contains("| error  | the position of the central directory computed by parsing the file and the "
                             "one using the end central dir are different"));
}

namespace
{
// A stream that claims a size it does not have: nothing may be allocated for it.
class HugeStreamBuf : public std::streambuf
{
protected:
    pos_type seekoff(off_type inOffset, std::ios_base::seekdir inDir, std::ios_base::openmode) override
    {
        // The end reports 5 << 30 bytes, which is 5 GiB and beyond what 32-bit sizes hold. No data
        // is ever supplied, so AddFile has to refuse from the size alone.
        const off_type base = inDir == std::ios_base::end   ? (off_type(5) << 30)
                              : inDir == std::ios_base::cur ? mPosition
                                                            : 0;
        mPosition = base + inOffset;
        return pos_type(mPosition);
    }
    pos_type seekpos(pos_type inPos, std::ios_base::openmode) override
    {
        mPosition = off_type(inPos);
        return inPos;
    }

private:
    off_type mPosition = 0;
};
} // namespace

TEST(ZipFile, AddFileRefusesWhatTheFormatCannotHold)
{
    LogCapture log({"common"});
    ZipFile zip;

    HugeStreamBuf huge;
    std::istream hugeStream(&huge);
    EXPECT_FALSE(zip.AddFile("huge", hugeStream));
    EXPECT_TRUE(log.Contains("sizes and offsets are limited to 32 bits"));

    std::istringstream longName("x");
    // ZIP stores name lengths in 16 bits, so 0x10000 characters is one too many.
    EXPECT_FALSE(zip.AddFile(std::string(0x10000, 'n'), longName));

    // A stream built with no buffer has badbit set from the start.
    std::istream broken(nullptr);
    EXPECT_FALSE(zip.AddFile("broken", broken));

    EXPECT_TRUE(zip.GetContents().empty());
    EXPECT_TRUE(zip.GetDirectory().empty());
}

TEST(ZipFile, AtMost65535Entries)
{
    ZipFile zip;
    std::istringstream empty("");
    // The end record counts entries in 16 bits.
    for (size_t i = 0; i < ZipFile::kMaxEntries; ++i)
        ASSERT_TRUE(zip.AddFile(std::to_string(i), empty));
    EXPECT_FALSE(zip.AddFile("one more", empty));
    EXPECT_EQ(zip.GetDirectory().size(), ZipFile::kMaxEntries);
}

namespace
{
// Writes a small archive of ours into the folder and answers its path.
std::string WriteSampleArchive(const TempFolder& inFolder)
{
    ZipFile zip;
    for (const auto& file : std::vector<std::pair<std::string, std::string>>{
             {"Bank A/Preset 1", "text of a preset\n"}, {"Bank A/binary", kBinary}, {"empty", ""}})
    {
        std::istringstream in(file.second);
        EXPECT_TRUE(zip.AddFile(file.first, in));
    }
    const std::string path = inFolder / "out.zip";
    SaveArchive(path, zip);
    return path;
}
} // namespace

TEST(ZipFile, ArchivesWePassUnzipTest)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip not installed";
    TempFolder folder;
    const std::string path = WriteSampleArchive(folder);
    // unzip -t checks the CRC of every entry; the quotes keep a path with spaces intact.
    EXPECT_EQ(std::system(("unzip -tq '" + path + "' >/dev/null").c_str()), 0);
}

TEST(ZipFile, ArchivesWePassPythonZipfileTest)
{
    if (!HaveTool("python3"))
        GTEST_SKIP() << "python3 not installed";
    TempFolder folder;
    const std::string path = WriteSampleArchive(folder);
    // testzip answers the first bad entry, or None. The script exits non-zero if any entry fails,
    // if the names or their order differ, or if the binary content differs.
    const std::string script =
        "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "sys.exit(z.testzip() is not None or z.namelist() != ['Bank A/Preset 1', 'Bank A/binary', 'empty'] "
        "or z.read('Bank A/binary') != bytes([0, 1, 255]) + b'PK\\x03\\x04 binary')";
    EXPECT_EQ(std::system(("python3 -c \"" + script + "\" '" + path + "'").c_str()), 0);
}

TEST(ZipFile, StoredArchivesOfOtherWritersReadBackAndRewrite)
{
    if (!HaveTool("zip") || !HaveTool("unzip"))
        GTEST_SKIP() << "zip / unzip not installed";
    TempFolder folder;
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += static_cast<char>(i * 7);
    WriteFile(folder / "in/a.txt", "first file\r\n");
    WriteFile(folder / "in/sub/b.bin", big);
    const std::string archive = folder / "other.zip";
    // Default options: local headers carry extra fields (time stamps, owner).
    ASSERT_EQ(std::system(("cd '" + folder.Path() + "/in' && zip -0 -q -r '" + archive + "' a.txt sub/b.bin").c_str()),
              0);

    ZipFile zip;
    std::ifstream in(archive, std::ios::binary);
    // zip -0 stores without compression, and its local headers carry extra fields, so this also
    // checks that those fields are read past.
    ASSERT_NO_THROW(zip.Open(in));
    ASSERT_EQ(zip.GetContents().size(), 2u);
    EXPECT_EQ(zip.GetContents().at("a.txt"), "first file\r\n");
    EXPECT_EQ(zip.GetContents().at("sub/b.bin"), big);

    // Written again, the offsets are those of our layout, not the other writer's.
    const std::string rewritten = folder / "rewritten.zip";
    SaveArchive(rewritten, zip);
    EXPECT_EQ(std::system(("unzip -tq '" + rewritten + "' >/dev/null").c_str()), 0);
    ZipFile again;
    std::ifstream in2(rewritten, std::ios::binary);
    ASSERT_NO_THROW(again.Open(in2));
    // Reading the rewritten file back gives the same name-to-content map.
    EXPECT_EQ(again.GetContents(), zip.GetContents());
}

TEST(ZipFile, CompressedArchivesOfOtherWritersAreRefused)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip not installed";
    TempFolder folder;
    WriteFile(folder / "in/a.txt", std::string(2000, 'a'));
    const std::string archive = folder / "deflated.zip";
    // -9 compresses with deflate, which is method 8, and the reader refuses it.
    ASSERT_EQ(std::system(("cd '" + folder.Path() + "/in' && zip -9 -q -X '" + archive + "' a.txt").c_str()), 0);

    LogCapture log({"common"});
    ZipFile zip;
    const std::string error = OpenError(ReadFile(archive), zip);
    EXPECT_EQ(error.rfind("unsupported zip entry a.txt: compression method 8", 0), 0u) << error;
    EXPECT_TRUE(zip.GetContents().empty());
}
