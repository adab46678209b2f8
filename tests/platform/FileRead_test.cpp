/*
 * Runs each kind of path through the three regular-file calls and checks they agree.
 * ReadRegularFile fills a string, ProbeRegularFile only reports the status, and OpenRegularFile
 * hands back an open descriptor. Each case builds its own path in a temporary folder and gives the
 * expected status. Only kOk may change the output, and only kOk may leave a descriptor open.
 */
#include "platform/FileRead.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/TempDir.h"

using Velmaro::Platform::FileReadStatus;
using Velmaro::Platform::OpenRegularFile;
using Velmaro::Platform::ProbeRegularFile;
using Velmaro::Platform::ReadRegularFile;

// What a file named by a path may be; a FIFO or a device must end the read at once (a blocking open or an
// endless read would hang this test).
TEST(FileRead, OnlyRegularFilesWithinTheCapAreRead)
{
    lumbra_test::TempFolder folder;
    // A file of exactly kCap bytes is read. One byte more gives kTooLarge.
    constexpr std::size_t kCap = 1000;
    const struct
    {
        const char* what;
        std::function<void(const std::string&)> make;
        FileReadStatus expected;
        std::size_t bytes; // read on success
    } cases[] = {
        {"regular", [](const std::string& p) { lumbra_test::WriteFile(p, std::string("a\0b\r\n", 5)); },
         FileReadStatus::kOk, 5},
        {"empty", [](const std::string& p) { lumbra_test::WriteFile(p, ""); }, FileReadStatus::kOk, 0},
        {"at the cap", [](const std::string& p) { lumbra_test::WriteFile(p, std::string(kCap, 'x')); },
         FileReadStatus::kOk, kCap},
        {"over the cap", [](const std::string& p) { lumbra_test::WriteFile(p, std::string(kCap + 1, 'x')); },
         FileReadStatus::kTooLarge, 0},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, FileReadStatus::kNotRegular, 0},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
         FileReadStatus::kNotRegular, 0},
        {"link to /dev/urandom", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/urandom", p.c_str()), 0); },
         FileReadStatus::kNotRegular, 0},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, FileReadStatus::kNotRegular,
         0},
        {"dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
         FileReadStatus::kMissing, 0},
        {"missing", [](const std::string&) {}, FileReadStatus::kMissing, 0},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A running index gives each case a fresh name, so a FIFO or folder from one case never
        // meets the next.
        const std::string path = folder / ("case" + std::to_string(index++));
        c.make(path);
        std::string bytes = "untouched";
        EXPECT_EQ(ReadRegularFile(path, kCap, bytes), c.expected);
        // The probe takes no size cap, so a file that is too large for the read still probes as
        // kOk.
        EXPECT_EQ(ProbeRegularFile(path), c.expected == FileReadStatus::kTooLarge ? FileReadStatus::kOk : c.expected);
        if (c.expected == FileReadStatus::kOk)
            EXPECT_EQ(bytes.size(), c.bytes);
        else
            EXPECT_EQ(bytes, "untouched");
        // Opened for a reader of its own: the same answer, and an open descriptor only with kOk.
        int descriptor = -2;
        EXPECT_EQ(OpenRegularFile(path, kCap, descriptor), c.expected);
        EXPECT_EQ(descriptor >= 0, c.expected == FileReadStatus::kOk);
        if (descriptor >= 0)
        {
            char byte;
            // One byte is read from a non-empty file. An empty file gives end of file, which is 0.
            EXPECT_EQ(::read(descriptor, &byte, 1), c.bytes > 0 ? 1 : 0);
            ::close(descriptor);
        }
    }
    std::string none;
    // An empty path reports kMissing.
    EXPECT_EQ(ReadRegularFile("", kCap, none), FileReadStatus::kMissing);
}
