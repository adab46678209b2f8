#include "updatemanager/src/scanner/FileVersion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Velmaro::UpdateManager
{
namespace
{
// The record: signature, structure version, file version (most, then least significant word), product
// version (two words), flags mask, flags, OS, type, subtype, date (two words).
constexpr std::size_t kRecordBytes = 52;
constexpr unsigned char kSignature[4] = {0xBD, 0x04, 0xEF, 0xFE};
constexpr std::size_t kBlockBytes = 65536;

std::uint32_t ReadLittleEndian32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8U) |
           (static_cast<std::uint32_t>(bytes[2]) << 16U) | (static_cast<std::uint32_t>(bytes[3]) << 24U);
}

// Closes the descriptor on every path out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return mFd; }

private:
    int mFd;
};
} // namespace

bool FindFixedFileVersion(const unsigned char* data, std::size_t size, std::uint32_t& versionMs,
                          std::uint32_t& versionLs)
{
    if (data == nullptr || size < kRecordBytes)
        return false;
    for (std::size_t at = 0; at + kRecordBytes <= size; ++at)
    {
        if (data[at] == kSignature[0] && data[at + 1] == kSignature[1] && data[at + 2] == kSignature[2] &&
            data[at + 3] == kSignature[3])
        {
            versionMs = ReadLittleEndian32(data + at + 8);
            versionLs = ReadLittleEndian32(data + at + 12);
            return true;
        }
    }
    return false;
}

std::string FormatFileVersion(std::uint32_t versionMs, std::uint32_t versionLs)
{
    return std::to_string((versionMs >> 16U) & 0xFFU) + "." + std::to_string(versionMs & 0xFFU) + "." +
           std::to_string((versionLs >> 16U) & 0xFFFFU) + "." + std::to_string(versionLs & 0xFFFFU);
}

bool GetFileVersionString(const std::string& path, std::string& version)
{
    // Non-blocking open, then only a regular file is read: a FIFO or a device at the path ends the read.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    // The last kRecordBytes - 1 bytes of a block are kept in front of the next one: a record that begins there
    // was not whole yet, and is looked for again with the following bytes.
    std::vector<unsigned char> buffer(kRecordBytes - 1 + kBlockBytes);
    std::size_t kept = 0;
    // No more than the file held when it was opened: a file that keeps growing cannot hold the scan.
    auto left = static_cast<std::uint64_t>(info.st_size);
    for (;;)
    {
        if (left == 0)
            return false;
        const ssize_t got = ::read(file.Get(), buffer.data() + kept,
                                   static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockBytes)));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        left -= static_cast<std::uint64_t>(got);
        const std::size_t size = kept + static_cast<std::size_t>(got);
        std::uint32_t versionMs = 0;
        std::uint32_t versionLs = 0;
        if (FindFixedFileVersion(buffer.data(), size, versionMs, versionLs))
        {
            version = FormatFileVersion(versionMs, versionLs);
            return true;
        }
        kept = size < kRecordBytes - 1 ? size : kRecordBytes - 1;
        std::memmove(buffer.data(), buffer.data() + size - kept, kept);
    }
}
} // namespace Velmaro::UpdateManager
