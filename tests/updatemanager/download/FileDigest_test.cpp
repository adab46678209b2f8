/*
 * Checks ComputeFileMd5 and GetFileSize against files written into a temporary folder. Known
 * digests cover contents of several lengths, and a missing path, a folder and a FIFO must each
 * give an empty digest and size zero.
 */
#include "updatemanager/src/download/FileDigest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/TempDir.h"

using Velmaro::UpdateManager::ComputeFileMd5;
using Velmaro::UpdateManager::GetFileSize;

namespace
{
// Builds `times` copies of the bytes 0 to 255. For example, 32 copies make 8192 bytes and 33
// copies make 8448 bytes.
std::string Bytes0To255(int times)
{
    std::string block;
    for (int i = 0; i < 256; ++i)
        block.push_back(static_cast<char>(i));
    std::string out;
    for (int i = 0; i < times; ++i)
        out += block;
    return out;
}
} // namespace

// Known digests around the 8192-byte read block: empty, short, exactly one block, one block and a bit, many.
TEST(FileDigest, Md5AndSizeOfFiles)
{
    const struct
    {
        const char* name;
        std::string content;
        const char* md5;
    } cases[] = {
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"one block", Bytes0To255(32), "6556112372898c69e1de0bf689d8db26"},
        {"block and more", Bytes0To255(33), "6258b144ba26646616065bca291c9746"},
        {"a million a", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    lumbra_test::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case overwrites this same path, so each result depends only on that case's
        // content.
        const std::string path = folder / "file.bin";
        lumbra_test::WriteFile(path, c.content);
        EXPECT_EQ(ComputeFileMd5(path), c.md5);
        EXPECT_EQ(GetFileSize(path), static_cast<std::int64_t>(c.content.size()));
    }
}

TEST(FileDigest, MissingFileFolderOrFifoGivesEmptyDigestAndSizeZero)
{
    lumbra_test::TempFolder folder;
    // A FIFO without a writer would hold a blocking open for ever.
    ASSERT_EQ(::mkfifo((folder / "fifo.bin").c_str(), 0600), 0);
    // The folder's own path stands for a path that exists but is not a regular file.
    for (const std::string& path : {folder / "missing.bin", folder.Path(), folder / "fifo.bin"})
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(ComputeFileMd5(path), "");
        EXPECT_EQ(GetFileSize(path), 0);
    }
}
