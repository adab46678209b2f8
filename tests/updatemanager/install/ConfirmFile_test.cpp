// The confirm file: its exact text, how an installer writes it, and what reading makes of damaged or hostile
// content.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include <sys/stat.h>

#include "tests/support/TempDir.h"
#include "tests/updatemanager/install/InstallerFiles.h"
#include "updatemanager/src/install/ConfirmFile.h"
#include "updatemanager/src/install/Installer.h"

namespace
{
using lumbra_test::ReadFile;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using lumbra_test::updater::Logged;
using lumbra_test::updater::UpdaterLogSession;
using Velmaro::UpdateManager::ConfirmRecord;
using Velmaro::UpdateManager::Installer;
using Velmaro::UpdateManager::ParseConfirmText;
using Velmaro::UpdateManager::ReadConfirmFile;
using Velmaro::UpdateManager::UpdateStatus;
using Velmaro::UpdateManager::WriteConfirmText;
namespace fs = std::filesystem;

TEST(ConfirmFile, InstallerWritesTheExactText)
{
    TempFolder folder;
    const std::string path = folder / "setup.bin";
    WriteFile(path, "");
    // Resizing the empty file gives it a length of one million bytes without writing content,
    // which the size field must report as the text "1000000".
    fs::resize_file(path, 1000000);
    // A confirm file already in place is replaced, not appended to or kept.
    WriteFile(path + ".confirm", "an earlier confirm file");
    Installer installer("u", path, UpdateStatus::Error);

    ASSERT_TRUE(installer.WriteConfirmFile("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(ReadFile(path + ".confirm"),
              "{\n    \"size\": \"1000000\",\n    \"checksum\": \"0123456789abcdef0123456789abcdef\"\n}\n");
    EXPECT_EQ(installer.GetConfirmFilePath().string(), path + ".confirm");
    // Nothing of the temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

TEST(ConfirmFile, WithoutAChecksumTheInstallersMd5IsWritten)
{
    TempFolder folder;
    WriteFile(folder / "setup.bin", "hello");
    Installer installer("u", folder / "setup.bin", UpdateStatus::Error);
    // An empty checksum makes the installer compute the MD5 of the file's content itself. The five
    // bytes of "hello" also give a size of "5".
    ASSERT_TRUE(installer.WriteConfirmFile(""));
    EXPECT_EQ(ReadFile(folder / "setup.bin.confirm"),
              "{\n    \"size\": \"5\",\n    \"checksum\": \"5d41402abc4b2a76b9719d911017c592\"\n}\n");
}

TEST(ConfirmFile, AConfirmFileThatCannotBeWrittenFailsWithARecord)
{
    UpdaterLogSession log;
    TempFolder folder;
    const std::string path = folder / "setup.bin";
    Installer installer("u", path, UpdateStatus::Error);

    // No installer file to vouch for.
    EXPECT_FALSE(installer.WriteConfirmFile("0123456789abcdef0123456789abcdef"));
    // Only the start of the record is matched, because the reason after ": " comes from the
    // failing file operation.
    EXPECT_TRUE(Logged(log, "| install  |  <error> Could not write confirm file " + path + ".confirm: "));

    // The place is taken by a folder (file permissions do not bind the super-user the tests may run as).
    WriteFile(path, "hello");
    // A directory with an entry inside cannot be replaced by a file at that path.
    fs::create_directories(path + ".confirm/inside");
    EXPECT_FALSE(installer.WriteConfirmFile(""));
    EXPECT_EQ(log.LinesContaining("Could not write confirm file").size(), 2U);
    EXPECT_TRUE(fs::is_directory(path + ".confirm/inside"));
    // The two entries are setup.bin and the confirm directory, so the failed write left no
    // temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

TEST(ConfirmFile, ParsedSizesAndChecksums)
{
    struct Case
    {
        std::string text;
        bool parsed;
        std::int64_t size;
        std::string checksum;
    };
    // Rules the table pins down. The size may be a quoted decimal or a JSON number, and values
    // beyond 32 bits up to the int64 maximum are kept. One past that maximum, a negative, trailing
    // junk, an empty string or a wrong type all give size 0 while parsing still succeeds. A top
    // level that is not an object, empty text, unterminated text, 100000-deep nesting and a
    // 70000-byte pad all fail.
    const Case cases[] = {
        {R"({"size": "1000000", "checksum": "ab"})", true, 1000000, "ab"},
        {R"({"size": 42})", true, 42, ""},
        {R"({"size": "3221225472"})", true, std::int64_t{3221225472}, ""},
        {R"({"size": "9223372036854775807"})", true, std::numeric_limits<std::int64_t>::max(), ""},
        {R"({"size": "9223372036854775808"})", true, 0, ""},
        {R"({"size": "-5"})", true, 0, ""},
        {R"({"size": "12x"})", true, 0, ""},
        {R"({"size": ""})", true, 0, ""},
        {R"({"size": {"n": "1"}, "checksum": ["ab"]})", true, 0, ""},
        {R"({"checksum": "ab"})", true, 0, "ab"},
        {"{}", true, 0, ""},
        {"[1]", false, 0, ""},
        {R"("1000000")", false, 0, ""},
        {"", false, 0, ""},
        {R"({"size": "1")", false, 0, ""},
        {"{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false, 0, ""},
        {"{\"size\": \"1\", \"pad\": \"" + std::string(70000, ' ') + "\"}", false, 0, ""},
    };
    for (const Case& c : cases)
    {
        const std::string shown = c.text.substr(0, 60);
        ConfirmRecord record;
        // The size starts at 7, so every case expecting 0, failed parses included, shows the
        // parser resets the size rather than leaving it untouched.
        record.size = 7;
        std::string error;
        EXPECT_EQ(ParseConfirmText(c.text, record, error), c.parsed) << shown;
        EXPECT_EQ(record.size, c.size) << shown;
        EXPECT_EQ(record.checksum, c.checksum) << shown;
        // An error message is set exactly when parsing fails.
        EXPECT_EQ(error.empty(), c.parsed) << shown;
    }
}

TEST(ConfirmFile, FilesThatAreNotConfirmFilesAreRefusedWithoutReading)
{
    TempFolder folder;
    ConfirmRecord record;
    std::string error;
    EXPECT_FALSE(ReadConfirmFile(folder / "missing.confirm", record, error));
    fs::create_directory(folder / "folder.confirm");
    EXPECT_FALSE(ReadConfirmFile(folder / "folder.confirm", record, error));
    // A FIFO nobody writes to would block an ordinary read for ever.
    ASSERT_EQ(::mkfifo((folder / "fifo.confirm").c_str(), 0600), 0);
    EXPECT_FALSE(ReadConfirmFile(folder / "fifo.confirm", record, error));
    // A file of 65537 bytes is refused as "too large" before its content is parsed.
    WriteFile(folder / "large.confirm", std::string(65537, ' '));
    EXPECT_FALSE(ReadConfirmFile(folder / "large.confirm", record, error));
    EXPECT_EQ(error, "too large");

    // 5 << 30 is 5368709120, past 32 bits, and it survives a write followed by a read.
    ASSERT_TRUE(WriteConfirmText(folder / "big.confirm", std::int64_t{5} << 30, "ab", error));
    ASSERT_TRUE(ReadConfirmFile(folder / "big.confirm", record, error));
    EXPECT_EQ(record.size, std::int64_t{5} << 30);
    EXPECT_EQ(record.checksum, "ab");
}
} // namespace
