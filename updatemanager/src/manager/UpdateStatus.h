#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace Velmaro::UpdateManager
{
// A product's place in the update cycle. Held by its Installer; written by the message thread and, while the
// installer is queued or running (7, 8), by the install thread only.
enum class UpdateStatus : int
{
    Unknown = 0,            // no latest version known, or the installed version is unreadable
    UpToDate = 1,           // installed version is the latest or newer
    UpdateNeeded = 2,       // newer version exists, nothing of ours on disk
    DownloadInProgress = 3, // the downloader runs
    DownloadPaused = 4,     // a partial download of ours is on disk
    DownloadFailed = 5,     // transfer or verification failed (or a foreign file blocks the installer path)
    InstallerAvailable = 6, // a complete installer with a matching confirm file is on disk
    InstallerStart = 7,     // a run was asked for; the next tick queues it
    InstallInProgress = 8,  // queued on or running on the install thread
    InstallComplete = 9,    // the installer exited with code 0
    PlatformNotSupported = 10,
    Error = 11, // the installer failed, was refused or could not start; also "not computed yet"
};

// The log name: "unknown", "up-to-date", "update needed", "download in progress", "download paused",
// "installer available", "installer start", "install in progress", "install complete", "error"; 5, 10 and
// any value outside 0..11 give "<error>". Any thread.
const char* StatusName(UpdateStatus status);

// A path as the engine's log lines write it: in double quotes, an embedded double quote or "&" preceded by
// "&" (the form boost::filesystem::path streams). Any thread.
std::string QuotedPath(const boost::filesystem::path& path);
} // namespace Velmaro::UpdateManager
