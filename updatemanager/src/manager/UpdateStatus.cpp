/*
 * Turns an update status into the text that log records show, and writes a path as text with the
 * quotes the log records use.
 */
#include "updatemanager/src/manager/UpdateStatus.h"

#include <sstream>

namespace Velmaro::UpdateManager
{
const char* StatusName(UpdateStatus status)
{
    switch (status)
    {
    case UpdateStatus::Unknown:
        return "unknown";
    case UpdateStatus::UpToDate:
        return "up-to-date";
    case UpdateStatus::UpdateNeeded:
        return "update needed";
    case UpdateStatus::DownloadInProgress:
        return "download in progress";
    case UpdateStatus::DownloadPaused:
        return "download paused";
    case UpdateStatus::InstallerAvailable:
        return "installer available";
    case UpdateStatus::InstallerStart:
        return "installer start";
    case UpdateStatus::InstallInProgress:
        return "install in progress";
    case UpdateStatus::InstallComplete:
        return "install complete";
    case UpdateStatus::Error:
        return "error";
    // These two statuses share the fallback text "<error>" with any value outside the enumeration.
    case UpdateStatus::DownloadFailed:
    case UpdateStatus::PlatformNotSupported:
        break;
    }
    return "<error>";
}

std::string QuotedPath(const boost::filesystem::path& path)
{
    std::ostringstream text;
    // The Boost path stream operator writes the path in double quotes and escapes embedded quotes,
    // so a path with spaces stays one token.
    text << path;
    return text.str();
}
} // namespace Velmaro::UpdateManager
