/*
 * Finds a fixed file version in a byte block, formats a version pair and reads a file's version
 * string. As written, each answers false or an empty string and leaves its outputs untouched.
 */
#include "updatemanager/src/FileVersion.h"

namespace Velmaro::UpdateManager
{
bool FindFixedFileVersion(const unsigned char* data, std::size_t size, std::uint32_t& versionMs,
                          std::uint32_t& versionLs)
{
    return false;
}

std::string FormatFileVersion(std::uint32_t versionMs, std::uint32_t versionLs)
{
    return {};
}

bool GetFileVersionString(const std::string& path, std::string& version)
{
    return false;
}
} // namespace Velmaro::UpdateManager
