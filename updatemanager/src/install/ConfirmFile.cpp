/*
 * Reads and writes a small JSON record holding a size and a checksum. Writing formats it with
 * Boost.PropertyTree into a temporary file made by mkstemp beside the target, then renames that
 * file over the target. Reading loads a regular file of at most 65536 bytes. It checks that the
 * text is an object and is not nested too deeply before parsing, and takes size and checksum only
 * when they are plain values. Failures answer false with a text in `error` instead of throwing.
 */
#include "updatemanager/src/install/ConfirmFile.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "platform/FileRead.h"
#include "updatemanager/src/http/JsonNesting.h"

namespace Velmaro::UpdateManager
{
namespace
{
// One cap for both the file read and the text parse; either way a larger input ends as "too large"
// before any parsing.
constexpr std::size_t kMaxConfirmBytes = 65536;
// A confirm file is one flat object; the JSON reader recurses once per level, so deep nesting is refused before
// it is parsed.
constexpr int kMaxNesting = 32;

std::string ErrnoText(int error)
{
    return std::generic_category().message(error);
}

// A decimal number made of digits only, with an optional sign; 0 when negative, empty, or beyond 64 bits.
std::int64_t ReadSize(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == text.size())
        return 0;
    std::int64_t value = 0;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        const int digit = c - '0';
        // Keeps value * 10 + digit within the 64-bit range: 922337203685477580 followed by 7
        // reaches the maximum exactly, and followed by 8 answers 0.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return negative ? 0 : value;
}

// write may take only part of the text, so it loops on the remainder; EINTR retries, and any other
// error answers false with errno left for the caller.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}
} // namespace

std::string FormatConfirmText(std::int64_t size, const std::string& checksum)
{
    boost::property_tree::ptree tree;
    tree.put("size", std::to_string(size));
    tree.put("checksum", checksum);
    std::ostringstream text;
    boost::property_tree::write_json(text, tree, true);
    return text.str();
}

bool ParseConfirmText(const std::string& text, ConfirmRecord& out, std::string& error)
{
    // Reset first, so a failed parse never leaves fields from an earlier record.
    out = ConfirmRecord{};
    if (text.size() > kMaxConfirmBytes)
    {
        error = "too large";
        return false;
    }
    // Only the first non-blank character is checked here; a top-level array, scalar or empty text
    // is refused before the reader runs.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{')
    {
        error = "not a JSON object";
        return false;
    }
    if (!JsonNestingWithinLimit(text, kMaxNesting))
    {
        error = "nested too deeply";
        return false;
    }
    try
    {
        boost::property_tree::ptree tree;
        std::istringstream in(text);
        boost::property_tree::read_json(in, tree);
        // empty() means the child has no children, so an object or array under "size" is ignored
        // and the field keeps 0; a missing key still answers true.
        if (const auto size = tree.get_child_optional("size"); size && size->empty())
            out.size = ReadSize(size->data());
        if (const auto checksum = tree.get_child_optional("checksum"); checksum && checksum->empty())
            out.checksum = checksum->data();
        return true;
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "unknown parse error";
    }
    out = ConfirmRecord{};
    return false;
}

bool ReadConfirmFile(const boost::filesystem::path& path, ConfirmRecord& out, std::string& error)
{
    out = ConfirmRecord{};
    try
    {
        std::string bytes;
        const Platform::FileReadStatus status = Platform::ReadRegularFile(path.string(), kMaxConfirmBytes, bytes);
        if (status == Platform::FileReadStatus::kTooLarge)
        {
            error = "too large";
            return false;
        }
        if (status != Platform::FileReadStatus::kOk)
        {
            error = Platform::DescribeFileRead(status);
            return false;
        }
        return ParseConfirmText(bytes, out, error);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "unknown error";
    }
    return false;
}

bool WriteConfirmText(const boost::filesystem::path& path, std::int64_t size, const std::string& checksum,
                      std::string& error)
{
    try
    {
        const std::string text = FormatConfirmText(size, checksum);
        // The temporary file sits in the target's directory, so rename can replace the target in
        // one step.
        std::string pattern = path.string() + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
        {
            error = ErrnoText(errno);
            return false;
        }
        const bool written = WriteAll(fd, text);
        // errno is saved straight after each call because close may overwrite what the write left.
        const int writeError = errno;
        const bool closed = ::close(fd) == 0;
        const int closeError = errno;
        if (!written || !closed)
        {
            ::unlink(name.data());
            error = ErrnoText(!written ? writeError : closeError);
            return false;
        }
        if (std::rename(name.data(), path.c_str()) != 0)
        {
            error = ErrnoText(errno);
            ::unlink(name.data());
            return false;
        }
        return true;
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "unknown error";
    }
    return false;
}
} // namespace Velmaro::UpdateManager
