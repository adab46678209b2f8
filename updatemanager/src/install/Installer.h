#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "updatemanager/src/manager/UpdateStatus.h"

namespace Velmaro::UpdateManager
{
// One product's installer file: where it comes from, where it lies, and the product's update status, which
// it decides from the installed and latest versions and from what is on disk (InstallerPaths.h):
//   confirmed: a file at `path`, size above 0, and a readable confirm file whose "size" equals that size;
//   partial:   the partial file (path + ".part") exists; partialSize is its size.
// A file at `path` without a matching confirm file is not the updater's: it is neither confirmed nor partial,
// nothing here deletes or changes it, and a later download goes to a free name beside it (UpdateManager).
//
// The confirm file only tells a finished download from a partial one (the status); it never vouches for the
// bytes that run: Install checks them against the product description this run received from the server,
// given through SetExpected and held in memory.
//
// Threads: the message thread constructs, computes the status, writes the confirm file, sets the source and the
// expected installer; the install thread runs Install while the installer is queued or running (status 7, 8),
// during which the message thread only reads `status` and `progress` (atomics) and leaves everything else alone.
// Failures: nothing throws out of this class; file-system errors are logged on the install channel and end in
// the statuses below.
class Installer
{
public:
    // What the description says the installer is: its size (checked when above 0) and its MD5 as hex text
    // (required: without it nothing runs).
    struct Expected
    {
        std::int64_t size = 0;
        std::string checksum;
    };

    // Status 11, progress -1, empty url and path.
    Installer();
    // Sets the fields (partialSize 0, silent false, progress -1), then ComputeStatus(installed, latest).
    Installer(std::string url, boost::filesystem::path path, UpdateStatus status, const std::string& installedVersion,
              const std::string& latestVersion);
    // As above with two empty versions, which gives status 0.
    Installer(std::string url, boost::filesystem::path path, UpdateStatus status);
    virtual ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Recomputes status and partialSize, in this order:
    // 1. partialSize = 0; status 3, 7 or 8 (a download or a queued or running installer owns it): stop.
    // 2. v = VersionToNumber(latest) = 0: status 0; v <= VersionToNumber(installed): status 1.
    // 3. Look at the disk. An error while checking logs "Failed to check file existance. (" + text + ")"
    //    (warning) and counts as "does not exist" for that check and the ones not yet made. With both the
    //    installer and the confirm file: a read or parse error logs "Error reading confirm file " + confirm
    //    path + "(" + text + ")" (info); an unconfirmed file's confirm file is deleted (a failure logs "Failed
    //    to remove the file " + confirm path + "(" + text + ")", info). A confirm file without an installer
    //    file is left alone.
    // 4. status = 2 when installed is exactly "not_installed" or its number is not 0, else 0; then 2 becomes 6
    //    when confirmed, else 4 when partial.
    void ComputeStatus(const std::string& installedVersion, const std::string& latestVersion);

    // Writes the confirm file for the file at `path` (its size; `checksum`, or its MD5 when `checksum` is
    // empty), replacing an earlier one. False, with an error record on the install channel, when it cannot be
    // written.
    bool WriteConfirmFile(const std::string& checksum);
    boost::filesystem::path GetConfirmFilePath() const; // path + ".confirm"
    boost::filesystem::path GetPartialFilePath() const; // path + ".part"

    // The size and checksum the bytes that run must have, from the product description this run received over
    // the verified connection (the message thread, before the installer is queued). Empty until set: Install then
    // refuses.
    void SetExpected(const Expected& expected);

    // Install thread. Logs "Install " + path (info); progress = -1; then
    // - no file at `path`: logs the quoted path + " does not exist" (error), status 2;
    // - the file fails VerifyForRun, or its private copy cannot be made or does not verify: logs "Refused to run "
    //   + quoted path + ": " + reason (error), status 11, the program is not started and the files are left as
    //   they are;
    // - else the copy (in a folder made for this run, mode 0700) runs from its verified descriptor through
    //   GetProcessRunner with BuildArguments(path, silent), no name looked up between the check and the start:
    //   status 9 when it exits with code 0, else 11 (a failed start or a signal is a failure). The file at
    //   `path` is left as it was; the copy and its folder are removed after the run.
    void Install();

    // Checks that the file at `path` is the one the expected installer describes: a checksum is expected, the
    // file's size equals the expected size when that is above 0, and its MD5 (computed now) equals the expected
    // checksum (hex compared without regard to case). The confirm file plays no part. False with a reason for
    // the log otherwise.
    bool VerifyForRun(std::string& reason) const;

    // {path, "/SILENT"} when silent, else {path}; no quote characters are added.
    static std::vector<std::string> BuildArguments(const std::string& path, bool silent);

    const std::string& GetUrl() const;
    const boost::filesystem::path& GetPath() const;
    UpdateStatus GetStatus() const;
    void SetStatus(UpdateStatus status);
    void SetSilent(bool silent);
    bool IsSilent() const;
    std::int64_t GetPartialSize() const;
    // -1 (indeterminate): no run sets another value.
    double GetProgress() const;
    // URL and path together (the message thread, never while the status is 3, 4, 7 or 8).
    void SetSource(const std::string& url, const boost::filesystem::path& path);

private:
    std::string mUrl;
    boost::filesystem::path mPath;
    std::int64_t mPartialSize = 0;
    std::atomic<UpdateStatus> mStatus{UpdateStatus::Error};
    std::atomic<bool> mSilent{false};
    std::atomic<double> mProgress{-1.0};
    Expected mExpected;
};
} // namespace Velmaro::UpdateManager
