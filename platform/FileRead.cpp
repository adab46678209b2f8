/*
 * Reads files named by a path, with every open going through OpenRegular. It opens without
 * blocking, retries on EINTR, then runs fstat on the descriptor, so the type check applies to what
 * was actually opened. OpenBounded adds the size cap taken from that fstat, and ReadRegularFile
 * enforces the cap again while reading. ProbeRegularFile and OpenRegularFile use the same checks;
 * the first closes the descriptor and the second hands it to the caller.
 */
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Velmaro::Platform
{
namespace
{
// Opens the path without blocking and answers the descriptor of a regular file, else -1 and why.
int OpenRegular(const std::string& inPath, FileReadStatus& outStatus, struct stat& outInfo)
{
    if (inPath.empty())
    {
        outStatus = FileReadStatus::kMissing;
        return -1;
    }
    int fd;
    // EINTR means a signal interrupted the call, not that the open failed, so the open is retried.
    do
        fd = ::open(inPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        // ENOTDIR counts as missing: a path such as a/b, where a is a file, names nothing.
        outStatus = errno == ENOENT || errno == ENOTDIR ? FileReadStatus::kMissing : FileReadStatus::kCannotOpen;
        return -1;
    }
    if (::fstat(fd, &outInfo) != 0)
    {
        ::close(fd);
        outStatus = FileReadStatus::kReadError;
        return -1;
    }
    // O_NONBLOCK lets a FIFO open without waiting for a writer, so it reaches this check and is
    // refused here.
    if (!S_ISREG(outInfo.st_mode))
    {
        ::close(fd);
        outStatus = FileReadStatus::kNotRegular;
        return -1;
    }
    outStatus = FileReadStatus::kOk;
    return fd;
}

// OpenRegular, and a file over the cap is refused before anything is read.
int OpenBounded(const std::string& inPath, std::size_t inMaxBytes, FileReadStatus& outStatus, struct stat& outInfo)
{
    const int fd = OpenRegular(inPath, outStatus, outInfo);
    // A negative st_size is refused as well, and the unsigned cast is applied only after that
    // test.
    if (fd >= 0 && (outInfo.st_size < 0 || static_cast<unsigned long long>(outInfo.st_size) > inMaxBytes))
    {
        ::close(fd);
        outStatus = FileReadStatus::kTooLarge;
        return -1;
    }
    return fd;
}
}

FileReadStatus ReadRegularFile(const std::string& inPath, std::size_t inMaxBytes, std::string& outBytes)
{
    FileReadStatus status;
    struct stat info;
    const int fd = OpenBounded(inPath, inMaxBytes, status, info);
    if (fd < 0)
        return status;

    // The size may change while reading: the cap holds whatever the file does.
    std::string bytes;
    // The stat size is only a reservation hint; it is already known to be no more than inMaxBytes.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            status = FileReadStatus::kReadError;
            break;
        }
        if (got == 0)
            break;
        // The test subtracts rather than adds so it cannot overflow, and bytes.size() never
        // exceeds inMaxBytes. E.g. with a cap of 100, 90 bytes held and 20 more read, 20 > 10
        // gives kTooLarge.
        if (static_cast<std::size_t>(got) > inMaxBytes - bytes.size())
        {
            status = FileReadStatus::kTooLarge;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // outBytes keeps its old content on any failure, including a file that grew past the cap while
    // it was being read.
    if (status == FileReadStatus::kOk)
        outBytes.swap(bytes);
    return status;
}

FileReadStatus ProbeRegularFile(const std::string& inPath)
{
    FileReadStatus status;
    struct stat info;
    const int fd = OpenRegular(inPath, status, info);
    if (fd >= 0)
        ::close(fd);
    return status;
}

FileReadStatus OpenRegularFile(const std::string& inPath, std::size_t inMaxBytes, int& outDescriptor)
{
    FileReadStatus status;
    struct stat info;
    outDescriptor = OpenBounded(inPath, inMaxBytes, status, info);
    return status;
}

const char* DescribeFileRead(FileReadStatus inStatus)
{
    switch (inStatus)
    {
    case FileReadStatus::kOk:
        return "read";
    case FileReadStatus::kMissing:
        return "not found";
    case FileReadStatus::kCannotOpen:
        return "cannot be opened";
    case FileReadStatus::kNotRegular:
        return "not a regular file";
    case FileReadStatus::kTooLarge:
        return "larger than allowed";
    case FileReadStatus::kReadError:
        return "read error";
    }
    // Reached only for a value that is none of the enum's named members.
    return "unknown";
}
}
