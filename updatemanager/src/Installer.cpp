/*
 * Decides an installer's update status from the installed and latest versions and from the files
 * beside the installer path. It also writes the installer's confirm file and runs the installer
 * only after proving that the open file matches that file. ComputeStatus looks at the installer,
 * its ".confirm" sibling and the partial download path. Install opens the file without following
 * links, checks size and MD5 through the descriptor and makes it executable by its owner only. It
 * then checks that the name still leads to the same inode before launching by path. Status,
 * progress and the silent flag are atomics.
 */
#include "updatemanager/src/Installer.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include "updatemanager/src/ConfirmFile.h"
#include "updatemanager/src/FileDigest.h"
#include "updatemanager/src/InstallerPaths.h"
#include "updatemanager/src/ProcessRunner.h"
#include "updatemanager/src/ProductDescription.h"
#include "updatemanager/src/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
namespace
{
std::string ErrnoText(int error)
{
    // Turns an errno value into its text for the refusal reasons below.
    return std::generic_category().message(error);
}

// A read-only descriptor of the installer, closed on every path out. It stays open through the run, so the
// file identity checked before the start cannot be handed to another file in the meantime.
class InstallerFile
{
public:
    InstallerFile() = default;
    // -1 marks "not opened", so only a descriptor that really opened is closed.
    ~InstallerFile()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    // No symbolic link is followed and a FIFO does not block the open.
    bool Open(const boost::filesystem::path& path, std::string& reason)
    {
        // O_NOFOLLOW makes the open fail when the last path part is a symbolic link, and O_CLOEXEC
        // keeps the descriptor out of any program exec'd later.
        mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (mFd < 0)
        {
            reason = "it cannot be opened (" + ErrnoText(errno) + ")";
            return false;
        }
        return true;
    }

    int Fd() const { return mFd; }

private:
    int mFd = -1;
};

// Both seconds and nanoseconds must match; a change inside the same second still counts.
bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Device and inode pin the file's identity, and size plus mtime pin its content. ctime is left out
// because fchmod changes it.
bool SameContentState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim);
}

// The open file against its confirm file: a checksum is recorded, and the size and the MD5 read now through
// this very descriptor equal the recorded ones. `checked` receives the file's state as it was verified.
bool CheckAgainstConfirm(int fd, const boost::filesystem::path& confirmPath, struct stat& checked, std::string& reason)
{
    struct stat before = {};
    if (::fstat(fd, &before) != 0)
    {
        reason = "it cannot be measured (" + ErrnoText(errno) + ")";
        return false;
    }
    // Refuses directories, devices and FIFOs before the confirm file is even read.
    if (!S_ISREG(before.st_mode))
    {
        reason = "it is not a regular file";
        return false;
    }
    ConfirmRecord record;
    std::string error;
    if (!ReadConfirmFile(confirmPath, record, error))
    {
        reason = "its confirm file cannot be read (" + error + ")";
        return false;
    }
    // An empty recorded checksum would let any content pass the comparison below, so it is refused
    // outright.
    if (record.checksum.empty())
    {
        reason = "its confirm file records no checksum";
        return false;
    }
    // A size of 0 or below is refused even when recorded that way. For example, a 1048576-byte
    // file against a recorded 1048575 fails here, before any MD5 is read.
    if (before.st_size <= 0 || before.st_size != record.size)
    {
        reason = "its size " + std::to_string(before.st_size) + " differs from the confirmed size " +
                 std::to_string(record.size);
        return false;
    }
    // The magic link reopens the inode this descriptor holds, whatever the name points to by now.
    const std::string md5 = ComputeFileMd5("/proc/self/fd/" + std::to_string(fd));
    if (md5.empty())
    {
        reason = "its checksum cannot be computed";
        return false;
    }
    // Case is ignored, so "ABCD…" and "abcd…" hex digests compare equal.
    if (!boost::algorithm::iequals(md5, record.checksum))
    {
        reason = "its checksum " + md5 + " differs from the confirmed checksum";
        return false;
    }
    // The second fstat catches a write made during the MD5 read: device, inode, size and mtime
    // must be the same as before.
    struct stat after = {};
    if (::fstat(fd, &after) != 0 || !SameContentState(before, after))
    {
        reason = "it changed while being checked";
        return false;
    }
    checked = after;
    return true;
}

// Owner-executable, and nobody else's, just before the run.
bool MakeExecutable(int fd, struct stat& checked, std::string& reason)
{
    // Only exactly 0700 is skipped. For example, a mode of 0755 or 0600 is changed to 0700 through
    // the same descriptor.
    if ((checked.st_mode & 07777) == S_IRWXU)
        return true;
    struct stat now = {};
    if (::fchmod(fd, S_IRWXU) != 0 || ::fstat(fd, &now) != 0)
    {
        reason = "it cannot be made executable (" + ErrnoText(errno) + ")";
        return false;
    }
    // chmod changes only ctime, so the content state must still match. Storing `now` carries the
    // new ctime into the later name check.
    if (!SameContentState(checked, now))
    {
        reason = "it changed while being checked";
        return false;
    }
    checked = now;
    return true;
}

// The name still leads to the verified file, unchanged since (no link followed).
bool StillTheCheckedFile(const boost::filesystem::path& path, const struct stat& checked, std::string& reason)
{
    // lstat, not stat: a link placed at the name now shows its own device and inode and fails the
    // comparison.
    struct stat now = {};
    if (::lstat(path.c_str(), &now) != 0)
    {
        reason = "it is gone (" + ErrnoText(errno) + ")";
        return false;
    }
    // Adding ctime catches a chmod, a rename over the name or a metadata change made after the
    // checks.
    if (!SameContentState(checked, now) || !SameTime(checked.st_ctim, now.st_ctim))
    {
        reason = "it was replaced or changed after its check";
        return false;
    }
    return true;
}

// Existence as the status computation sees it: an error is logged and counts as "does not exist".
bool Exists(const boost::filesystem::path& path, bool& checkFailed)
{
    // Once one check has failed, every later call answers false without looking, so one error
    // marks all the files as absent.
    if (checkFailed)
        return false;
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    // A missing file or folder on the way comes with an error code too; it simply does not exist.
    if (status.type() == boost::filesystem::file_not_found)
        return false;
    // Any other error is logged once and makes this and later checks answer false.
    if (error)
    {
        UPDATER_LOG(Install, warning) << "Failed to check file existance. "
                                      << "(" << error.message() << ")";
        checkFailed = true;
        return false;
    }
    return boost::filesystem::exists(status);
}

std::int64_t SizeOf(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    // -1 marks an unreadable size, unlike GetFileSize's 0, so an empty partial file still counts
    // as one.
    return error ? -1 : static_cast<std::int64_t>(size);
}
} // namespace

Installer::Installer() = default;

Installer::Installer(std::string url, boost::filesystem::path path, UpdateStatus status,
                     const std::string& installedVersion, const std::string& latestVersion)
    : mUrl(std::move(url)), mPath(std::move(path)), mStatus(status)
{
    // The status is computed at construction; the three-argument form passes empty version strings
    // here.
    ComputeStatus(installedVersion, latestVersion);
}

Installer::Installer(std::string url, boost::filesystem::path path, UpdateStatus status)
    : Installer(std::move(url), std::move(path), status, std::string(), std::string())
{
}

Installer::~Installer() = default;

void Installer::ComputeStatus(const std::string& installedVersion, const std::string& latestVersion)
{
    // Reset first, so every early return leaves no stale partial size.
    mPartialSize = 0;
    const UpdateStatus current = mStatus.load();
    // A running download owns the partial file; a queued or running installer owns the status.
    if (current == UpdateStatus::DownloadInProgress || current == UpdateStatus::InstallerStart ||
        current == UpdateStatus::InstallInProgress)
        return;

    const std::uint64_t latest = VersionToNumber(latestVersion);
    const std::uint64_t installed = VersionToNumber(installedVersion);
    // A latest version that maps to 0 cannot be compared, so the status is Unknown whatever is on
    // disk.
    if (latest == 0)
    {
        mStatus = UpdateStatus::Unknown;
        return;
    }
    // For example, latest 1.2 against installed 1.3 or 1.2 answers UpToDate, and no file is looked
    // at.
    if (latest <= installed)
    {
        mStatus = UpdateStatus::UpToDate;
        return;
    }

    bool confirmed = false;
    bool partial = false;
    std::int64_t partialSize = 0;
    try
    {
        bool checkFailed = false;
        const bool installerExists = Exists(mPath, checkFailed);
        const boost::filesystem::path confirmPath = GetConfirmFilePath();
        // The confirm file is only looked for when the installer exists; otherwise it stays false
        // without a check.
        const bool confirmExists = installerExists && Exists(confirmPath, checkFailed);
        if (installerExists && confirmExists)
        {
            ConfirmRecord record;
            std::string error;
            // A failed read is only logged; the comparison below then uses whatever the record
            // holds.
            if (!ReadConfirmFile(confirmPath, record, error))
                UPDATER_LOG(Install, info)
                    << "Error reading confirm file " << confirmPath.string() << "(" << error << ")";
            const std::int64_t size = SizeOf(mPath);
            // Only sizes are compared here; the checksum is checked when the installer is run. For
            // example, a 500-byte installer against a recorded 500 counts as confirmed.
            confirmed = size > 0 && size == record.size;
            if (!confirmed)
            {
                boost::system::error_code removeError;
                // A confirm file that no longer matches is removed, so a later run cannot trust
                // it.
                boost::filesystem::remove(confirmPath, removeError);
                if (removeError)
                    UPDATER_LOG(Install, info)
                        << "Failed to remove the file " << confirmPath.string() << "(" << removeError.message() << ")";
            }
        }
        // A file at the installer path without a matching confirm file is not ours: only our partial file
        // counts as a paused download.
        if (!confirmed)
        {
            const boost::filesystem::path partialPath = GetPartialFilePath();
            // Only looked at when there is no confirmed installer; a confirmed installer wins over
            // any partial file.
            if (Exists(partialPath, checkFailed))
            {
                const std::int64_t size = SizeOf(partialPath);
                partial = size >= 0;
                partialSize = partial ? size : 0;
            }
        }
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Install, error) << "Could not look at the installer files of " << QuotedPath(mPath) << ": "
                                    << e.what();
        // Any exception while looking at the files leaves a plain UpdateNeeded or Unknown rather
        // than a half-computed result.
        confirmed = false;
        partial = false;
        partialSize = 0;
    }

    mPartialSize = partialSize;
    // An installed version that maps to 0 gives Unknown unless it is the literal "not_installed".
    UpdateStatus status =
        (installedVersion == "not_installed" || installed != 0) ? UpdateStatus::UpdateNeeded : UpdateStatus::Unknown;
    // A confirmed installer takes precedence over a partial download: InstallerAvailable comes
    // before DownloadPaused.
    if (status == UpdateStatus::UpdateNeeded && confirmed)
        status = UpdateStatus::InstallerAvailable;
    else if (status == UpdateStatus::UpdateNeeded && partial)
        status = UpdateStatus::DownloadPaused;
    mStatus = status;
}

bool Installer::WriteConfirmFile(const std::string& checksum)
{
    const boost::filesystem::path confirmPath = GetConfirmFilePath();
    std::string reason;
    try
    {
        const std::int64_t size = GetFileSize(mPath);
        // An empty argument means the installer's own MD5 is computed and recorded.
        const std::string sum = checksum.empty() ? ComputeFileMd5(mPath) : checksum;
        // GetFileSize answers 0 for a missing file, so a missing file and an empty one are both
        // refused here.
        if (size <= 0)
            reason = "no installer file to confirm";
        else if (sum.empty())
            reason = "the installer's checksum cannot be computed";
        else if (WriteConfirmText(confirmPath, size, sum, reason))
            return true;
    }
    catch (const std::exception& e)
    {
        reason = e.what();
    }
    UPDATER_LOG(Install, error) << "Could not write confirm file " << confirmPath.string() << ": " << reason;
    return false;
}

boost::filesystem::path Installer::GetConfirmFilePath() const
{
    // For example, "/opt/x/setup.bin" gives "/opt/x/setup.bin.confirm".
    boost::filesystem::path confirm = mPath;
    confirm += ".confirm";
    return confirm;
}

boost::filesystem::path Installer::GetPartialFilePath() const
{
    return GetPartialPath(mPath);
}

void Installer::Install()
{
    try
    {
        UPDATER_LOG(Install, info) << "Install " << mPath.string();
        // Readers see a negative progress, not a fraction, once an install has begun.
        mProgress = -1.0;
        boost::system::error_code error;
        // An error while checking also counts as missing; the status goes back to UpdateNeeded so
        // the file can be fetched again.
        if (!boost::filesystem::exists(mPath, error))
        {
            UPDATER_LOG(Install, error) << QuotedPath(mPath) << " does not exist";
            mStatus = UpdateStatus::UpdateNeeded;
            return;
        }
        InstallerFile file;
        struct stat checked = {};
        std::string reason;
        // The order matters. The descriptor comes first, then the checks and the chmod go through
        // it, and the name check comes last, right before launch, because LaunchInstaller runs the
        // installer by path.
        if (!file.Open(mPath, reason) || !CheckAgainstConfirm(file.Fd(), GetConfirmFilePath(), checked, reason) ||
            !MakeExecutable(file.Fd(), checked, reason) || !StillTheCheckedFile(mPath, checked, reason))
        {
            UPDATER_LOG(Install, error) << "Refused to run " << QuotedPath(mPath) << ": " << reason;
            // A refused file is reported as Error and is neither run nor removed.
            mStatus = UpdateStatus::Error;
            return;
        }
        // Only a run answering 0 counts as InstallComplete; any other value is Error.
        mStatus = LaunchInstaller(mPath.string(), IsSilent()) ? UpdateStatus::InstallComplete : UpdateStatus::Error;
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Install, error) << "Install of " << QuotedPath(mPath) << " failed: " << e.what();
        mStatus = UpdateStatus::Error;
    }
    catch (...)
    {
        UPDATER_LOG(Install, error) << "Install of " << QuotedPath(mPath) << " failed";
        mStatus = UpdateStatus::Error;
    }
}

// Runs the same open and confirm checks as Install but changes nothing: no chmod and no name
// check. The descriptor closes on return.
bool Installer::VerifyForRun(std::string& reason) const
{
    try
    {
        InstallerFile file;
        struct stat checked = {};
        return file.Open(mPath, reason) && CheckAgainstConfirm(file.Fd(), GetConfirmFilePath(), checked, reason);
    }
    catch (const std::exception& e)
    {
        reason = e.what();
    }
    return false;
}

bool Installer::LaunchInstaller(const std::string& path, bool silent)
{
    // A return value of 0 from the runner is taken as success.
    return GetProcessRunner().Run(path, BuildArguments(path, silent)) == 0;
}

// The path is always the first element. For example, ("/tmp/a.bin", true) gives {"/tmp/a.bin",
// "/SILENT"}.
std::vector<std::string> Installer::BuildArguments(const std::string& path, bool silent)
{
    std::vector<std::string> arguments{path};
    if (silent)
        arguments.emplace_back("/SILENT");
    return arguments;
}

const std::string& Installer::GetUrl() const
{
    return mUrl;
}

const boost::filesystem::path& Installer::GetPath() const
{
    return mPath;
}

UpdateStatus Installer::GetStatus() const
{
    return mStatus.load();
}

void Installer::SetStatus(UpdateStatus status)
{
    mStatus = status;
}

void Installer::SetSilent(bool silent)
{
    mSilent = silent;
}

bool Installer::IsSilent() const
{
    return mSilent.load();
}

std::int64_t Installer::GetPartialSize() const
{
    return mPartialSize;
}

double Installer::GetProgress() const
{
    return mProgress.load();
}

// The status and partial size still describe the old path until ComputeStatus runs again.
void Installer::SetSource(const std::string& url, const boost::filesystem::path& path)
{
    mUrl = url;
    mPath = path;
}
} // namespace Velmaro::UpdateManager
