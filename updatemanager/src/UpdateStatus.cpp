/*
 * StatusName answers "<error>" for every status, and QuotedPath answers an empty string.
 */
#include "updatemanager/src/UpdateStatus.h"

namespace Velmaro::UpdateManager
{
const char* StatusName(UpdateStatus status)
{
    return "<error>";
}

std::string QuotedPath(const boost::filesystem::path& path)
{
    return {};
}
} // namespace Velmaro::UpdateManager
