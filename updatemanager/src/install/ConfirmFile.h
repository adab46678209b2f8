#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

namespace Velmaro::UpdateManager
{
// The confirm file vouches for a verified download: <installer path> + ".confirm", written only by the tick
// that sees a verified download moved into place. Its exact text, with N the installer's size in decimal and
// H its MD5 as 32 lowercase hex digits:
//   "{\n    \"size\": \"N\",\n    \"checksum\": \"H\"\n}\n"
// "size" is read as a signed 64-bit number (installers of 2 GiB and more are confirmed); the format is the
// one earlier versions wrote.
struct ConfirmRecord
{
    std::int64_t size = 0; // 0 when missing, not a decimal number, negative or beyond 64 bits
    std::string checksum;  // as written; empty when missing or not a string
};

// The file's text for a size and checksum (the form above).
std::string FormatConfirmText(std::int64_t size, const std::string& checksum);

// Parses confirm text as JSON (Boost.PropertyTree). False with the parser's message in `error` when the text
// is not a JSON object; a JSON object with missing or unreadable members is parsed (their fields keep the
// defaults above). Never throws; bounded: text above 65536 bytes is refused ("too large"). Any thread.
bool ParseConfirmText(const std::string& text, ConfirmRecord& out, std::string& error);

// Reads and parses the file; false with a reason in `error` when it cannot be read or parsed (a folder, a FIFO
// and a file above 65536 bytes are refused without reading). Never throws.
bool ReadConfirmFile(const boost::filesystem::path& path, ConfirmRecord& out, std::string& error);

// Writes the text through a temporary file in the same folder renamed over any earlier confirm file; false
// with a reason in `error` when the folder is not writable (any earlier file is then kept). Never throws.
bool WriteConfirmText(const boost::filesystem::path& path, std::int64_t size, const std::string& checksum,
                      std::string& error);
} // namespace Velmaro::UpdateManager
