/*
 * Exercises the file helpers. ReplaceFileWith writes the bytes to a temporary file, lets an
 * optional check inspect it, and only then puts it at the target path with owner-only permissions;
 * a create-only option refuses to replace anything. The tests also cover WriteFilesAndFlush, which
 * runs many writes, flushes their folder and reports each file's outcome. Further tests cover a
 * size-bounded ReadWholeFile, folder syncing and the IsValidPathName rule. Each test works in its
 * own TempFolder and counts the folder's entries to show that no temporary file is left behind.
 */
#include "basictools/SafeFile.h"

#include "tests/basictools/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using lumbra_test::LogCapture;
using lumbra_test::ReadFile;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using Velmaro::ReadWholeFile;
using Velmaro::ReplaceFileWith;
using Velmaro::SafeWriteOptions;

namespace
{
size_t EntriesIn(const std::string& inFolder)
{
    // Counts every entry, files and folders alike, hidden ones included.
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator(inFolder), std::filesystem::directory_iterator()));
}

mode_t ModeOf(const std::string& inPath)
{
    struct stat info;
    // Keeps the permission and special bits; a result of 0 means stat failed, for example because
    // the file is missing.
    return ::stat(inPath.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}
} // namespace

TEST(SafeFile, WritesNewFilesAndReplacesOldOnesOwnerOnly)
{
    TempFolder folder;
    const std::string target = folder / "state.xml";
    ASSERT_TRUE(ReplaceFileWith(target, "first"));
    EXPECT_EQ(ReadFile(target), "first");
    EXPECT_EQ(ModeOf(target), 0600u);

    // Loosening the mode first shows that the replacement does not inherit 0644.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    std::string seen;
    ASSERT_TRUE(ReplaceFileWith(target, "second", [&](const std::string& inTemp) {
        seen = ReadFile(inTemp);
        return true;
    }));
    EXPECT_EQ(seen, "second"); // the check sees the bytes before the target does
    EXPECT_EQ(ReadFile(target), "second");
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(EntriesIn(folder.Path()), 1u); // no temporary file left behind
}

// Whatever stands at the path lends the written file nothing: a world-writable file, a link to a device or to a
// file elsewhere is replaced by an owner-only regular file, and a link's target is left as it was.
TEST(SafeFile, TheWrittenFileIsOwnerOnlyWhateverStoodAtThePath)
{
    TempFolder folder;
    TempFolder elsewhere;
    const std::string outside = elsewhere / "outside";
    lumbra_test::WriteFile(outside, "theirs");
    ASSERT_EQ(::chmod(outside.c_str(), 0666), 0);
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const std::string&) {}},
        {"a world-writable file",
         [](const std::string& inPath) {
             lumbra_test::WriteFile(inPath, "old");
             ASSERT_EQ(::chmod(inPath.c_str(), 0666), 0);
         }},
        {"a link to a device", [](const std::string& inPath) { ASSERT_EQ(::symlink("/dev/zero", inPath.c_str()), 0); }},
        {"a link to a file elsewhere",
         [&](const std::string& inPath) { ASSERT_EQ(::symlink(outside.c_str(), inPath.c_str()), 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string target = folder / "user.xml";
        std::filesystem::remove(target);
        c.make(target);
        // Must succeed whatever stood there, including a link to /dev/zero.
        ASSERT_TRUE(ReplaceFileWith(target, "mine"));
        struct stat info = {};
        // lstat, unlike stat, looks at the path itself, so a link left in place would fail
        // S_ISREG.
        ASSERT_EQ(::lstat(target.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFile(target), "mine");
    }
    // The file the link pointed at keeps both its bytes and its 0666 mode.
    EXPECT_EQ(ReadFile(outside), "theirs");
    EXPECT_EQ(ModeOf(outside), 0666u);
}

TEST(SafeFile, RefusedWritesKeepTheOldFileAndLeaveNoTemporaryFile)
{
    LogCapture log({"files"});
    TempFolder folder;
    const std::string target = folder / "preset";
    WriteFile(target, "old");

    const struct
    {
        const char* what;
        std::function<bool(const std::string&)> check;
        const char* logged; // nullptr: nothing in particular
    } cases[] = {
        {"check refuses", [](const std::string&) { return false; }, nullptr},
        {"check throws", [](const std::string&) -> bool { throw std::runtime_error("read back failed"); },
         "failed its check : read back failed"},
        {"check throws anything", [](const std::string&) -> bool { throw 3; }, "failed its check"},
    };
    for (const auto& c : cases)
    {
        // Each case starts with a cleared log, so one case's message cannot satisfy another case's
        // check.
        log.Clear();
        EXPECT_FALSE(ReplaceFileWith(target, "new", c.check)) << c.what;
        EXPECT_EQ(ReadFile(target), "old") << c.what;
        // Only the old file remains, so the temporary copy was removed after the refusal.
        EXPECT_EQ(EntriesIn(folder.Path()), 1u) << c.what;
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.logged)) << c.what;
        }
    }

    // A folder where the file should go is never replaced; a path without a name or folder is refused.
    std::filesystem::create_directories(folder / "dir/inner");
    EXPECT_FALSE(ReplaceFileWith(folder / "dir", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dir/inner"));
    EXPECT_FALSE(ReplaceFileWith(folder / "", "x"));
    EXPECT_FALSE(ReplaceFileWith(folder / "missing/file", "x"));
}

TEST(SafeFile, TemporaryNamesHoldAMarkNoFileNameOfOursHas)
{
    // Whatever the target's name, even one shaped like a temporary file of its own.
    TempFolder folder;
    for (const std::string& name : {std::string(".My.Preset"), std::string("plain"), std::string(300, 'n')})
    {
        std::string temp;
        // The 300-letter name is cut to 250 characters, below the usual 255-byte limit for one
        // file name.
        ASSERT_TRUE(ReplaceFileWith(folder / name.substr(0, 250), "x", [&](const std::string& inTemp) {
            temp = inTemp;
            return true;
        })) << name;
        // Searching from the last slash limits the check to the temporary file's own name, not its
        // folder.
        EXPECT_NE(temp.find(Velmaro::kTempNameMark, temp.rfind('/')), std::string::npos) << temp;
    }
}

TEST(SafeFile, CreateOnlyNeverReplacesWhatStandsThereEvenWhenItAppearsDuringTheWrite)
{
    LogCapture log({"files"});
    TempFolder folder;
    SafeWriteOptions createOnly;
    createOnly.mCreateOnly = true;
    createOnly.mSync = false;

    ASSERT_TRUE(ReplaceFileWith(folder / "new", "mine", {}, "files", createOnly));
    EXPECT_EQ(ReadFile(folder / "new"), "mine");
    EXPECT_EQ(ModeOf(folder / "new"), 0600u);

    EXPECT_FALSE(ReplaceFileWith(folder / "new", "again", {}, "files", createOnly));
    EXPECT_EQ(ReadFile(folder / "new"), "mine");
    // The refusal is logged with the system's error text for an existing file.
    EXPECT_TRUE(log.Contains("could not create the file " + folder / "new" + " : File exists"));

    // Another writer creates the file between the first look and the rename.
    const std::string raced = folder / "raced";
    EXPECT_FALSE(ReplaceFileWith(
        raced, "mine",
        [&](const std::string&) {
            // Written from inside the check, after the temporary file exists and before it is
            // moved into place.
            WriteFile(raced, "theirs");
            return true;
        },
        "files", createOnly));
    EXPECT_EQ(ReadFile(raced), "theirs");
    // Two entries remain, "new" and "raced"; the losing temporary file is gone.
    EXPECT_EQ(EntriesIn(folder.Path()), 2u); // no temporary file left behind

    EXPECT_TRUE(Velmaro::SyncFolder(folder.Path()));
    EXPECT_FALSE(Velmaro::SyncFolder(folder / "missing"));
    // One FolderFlush can flush the same folder more than once; one made for a missing folder
    // fails.
    Velmaro::FolderFlush held(folder.Path());
    EXPECT_TRUE(held.Flush());
    EXPECT_TRUE(held.Flush());
    Velmaro::FolderFlush missing(folder / "missing");
    EXPECT_FALSE(missing.Flush());
}

// Every good file is saved, every failing one reported and nothing half-written left; files the flush cannot
// reach are never reported saved, whether it fails while the writers run or at the end. Hundreds of files take
// the writer threads and the flushes while writing, a few the plain path.
TEST(SafeFile, WriteFilesAndFlushSavesEveryGoodFileAndReportsEachFailingOne)
{
    using Velmaro::FlushedWrite;
    struct Case
    {
        std::size_t count;
        bool flushable;
    };
    for (const Case c : {Case{5, true}, Case{300, true}, Case{5, false}, Case{300, false}})
    {
        SCOPED_TRACE(std::to_string(c.count) + (c.flushable ? " flushable" : " not flushable"));
        LogCapture log({"files"});
        TempFolder folder;
        SafeWriteOptions options;
        options.mSync = false;
        options.mCreateOnly = true;
        options.mReadBack = true;
        const auto name = [&](std::size_t i) { return folder / ("f" + std::to_string(i)); };
        // Every 7th file fails its check after being written, every 11th write throws, every 13th throws no
        // std::exception; the rest are written.
        const auto fate = [](std::size_t i) { return i % 7 == 3 ? 1 : i % 11 == 4 ? 2 : i % 13 == 5 ? 3 : 0; };
        // A missing folder makes the flush fail, so every written file is reported as kNotFlushed
        // rather than kSaved.
        const std::string flushed = c.flushable ? folder.Path() : folder / "missing";
        const std::vector<FlushedWrite> results = Velmaro::WriteFilesAndFlush(flushed, c.count, [&](std::size_t i) {
            if (fate(i) == 2)
                throw std::runtime_error("no room");
            if (fate(i) == 3)
                throw 42;
            // Fresh names keep create-only writes from colliding. The check refuses fate 1 only
            // after its bytes have been written, so a refusal must still leave nothing behind.
            return ReplaceFileWith(
                name(i), "bytes of " + std::to_string(i), [&](const std::string&) { return fate(i) == 0; }, "files",
                options);
        });

        ASSERT_EQ(results.size(), c.count);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < c.count; ++i)
        {
            SCOPED_TRACE(i);
            if (fate(i) != 0)
            {
                EXPECT_EQ(results[i], FlushedWrite::kNotWritten);
                EXPECT_FALSE(std::filesystem::exists(name(i)));
                continue;
            }
            EXPECT_EQ(results[i], c.flushable ? FlushedWrite::kSaved : FlushedWrite::kNotFlushed);
            EXPECT_EQ(ReadFile(name(i)), "bytes of " + std::to_string(i));
            ++kept;
        }
        EXPECT_EQ(EntriesIn(folder.Path()), kept); // nothing half-written left beside them
        // Index 4 appears as "file 4", so the reported numbering starts at zero like the indexes.
        EXPECT_TRUE(log.Contains("could not write file 4 of " + std::to_string(c.count) + " : no room"));
        EXPECT_EQ(log.Contains("unknown exception"), c.count > 5);
        EXPECT_EQ(log.Contains("could not open the folder " + flushed + " to flush it"), !c.flushable);
    }
}

TEST(SafeFile, ReadWholeFileIsBounded)
{
    TempFolder folder;
    // Six bytes that include a zero byte and CRLF, showing the read is binary and not cut short at
    // the zero.
    const std::string bytes("a\0b\r\nc", 6);
    WriteFile(folder / "f", bytes);
    std::string out = "untouched";
    ASSERT_TRUE(ReadWholeFile(folder / "f", 6, out));
    EXPECT_EQ(out, bytes);

    out = "untouched";
    // A limit one byte below the size fails. After this and the missing-file failure, out still
    // holds its earlier value.
    EXPECT_FALSE(ReadWholeFile(folder / "f", 5, out));
    EXPECT_FALSE(ReadWholeFile(folder / "missing", 100, out));
    EXPECT_EQ(out, "untouched");
}

TEST(SafeFile, PathNameRule)
{
    // Names that start with a dot pass, except "." and "..". Either kind of separator fails, as do
    // control characters including DEL and an embedded zero byte.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Pad", true},
        {"Bank A", true},
        {"..x", true},
        {".hidden", true},
        {"Été ünïcode", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"../../x", false},
        {"/etc", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"line\n", false},
        {"del\x7f", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(Velmaro::IsValidPathName(name), valid) << name;
}
