#pragma once

#include <cstddef>
#include <string>

namespace Velmaro::Platform
{
// How every configuration or data file named by a path is read. Only a regular file is read: the check is
// made on the opened descriptor, and the open never blocks, so a FIFO, a device or a folder planted under
// the name ends the read at once. No more than the caller's cap is ever read or held.
enum class FileReadStatus
{
    kOk,
    kMissing,    // nothing at the path
    kCannotOpen, // there but not readable (permissions, loops, ...)
    kNotRegular, // a FIFO, device, socket or folder
    kTooLarge,   // more bytes than the cap
    kReadError
};

// Reads the whole file into outBytes (replaced only on success).
FileReadStatus ReadRegularFile(const std::string& inPath, std::size_t inMaxBytes, std::string& outBytes);

// kOk when the path opens for reading as a regular file; nothing is read.
FileReadStatus ProbeRegularFile(const std::string& inPath);

// For a reader that streams the file itself: the same open and checks as ReadRegularFile, size cap included.
// On kOk outDescriptor is the open descriptor (read-only, non-blocking, close-on-exec), which the caller
// closes; else -1.
FileReadStatus OpenRegularFile(const std::string& inPath, std::size_t inMaxBytes, int& outDescriptor);

// A short English text for a status, for log lines ("not a regular file", ...).
const char* DescribeFileRead(FileReadStatus inStatus);
}
