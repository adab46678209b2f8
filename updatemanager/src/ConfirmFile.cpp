/*
 * Turns a size and checksum into confirm text and back, and reads or writes that text at a path.
 * As the bodies stand, formatting answers an empty string and each parse, read and write answers
 * false.
 */
#include "updatemanager/src/ConfirmFile.h"

namespace Velmaro::UpdateManager
{
std::string FormatConfirmText(std::int64_t size, const std::string& checksum)
{
    return {};
}

bool ParseConfirmText(const std::string& text, ConfirmRecord& out, std::string& error)
{
    return false;
}

bool ReadConfirmFile(const boost::filesystem::path& path, ConfirmRecord& out, std::string& error)
{
    return false;
}

bool WriteConfirmText(const boost::filesystem::path& path, std::int64_t size, const std::string& checksum,
                      std::string& error)
{
    return false;
}
} // namespace Velmaro::UpdateManager
