/*
 * Each installer path helper answers a fixed value whatever its arguments: IsSafeFileName and
 * MoveVerifiedDownload answer false without touching `error`, and the name and path builders
 * answer an empty string or an empty path.
 */
#include "updatemanager/src/InstallerPaths.h"

namespace Velmaro::UpdateManager
{
bool IsSafeFileName(const std::string& name)
{
    return false;
}

std::string InstallerFileName(const std::string& permalink, const std::string& sku)
{
    return {};
}

boost::filesystem::path GetDownloadPath(const std::string& permalink, const std::string& sku)
{
    return {};
}

boost::filesystem::path GetPartialPath(const boost::filesystem::path& installerPath)
{
    return {};
}

bool MoveVerifiedDownload(const boost::filesystem::path& partialPath, const boost::filesystem::path& installerPath,
                          std::string& error)
{
    return false;
}
} // namespace Velmaro::UpdateManager
