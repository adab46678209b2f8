/*
 * Decides a product's update status from its versions and from the installer, confirm and partial
 * files on disk, writes the confirm file after a download, and runs the installer on the install
 * thread. To run it, Install opens the installer once without following links. Through that one
 * descriptor it checks the size and MD5 against the values given by SetExpected. It then copies
 * those bytes into a folder made for the run, verifies the copy again, and hands the copy's
 * descriptor to the process runner. InstallerFile and PrivateCopy own the descriptors and the
 * temporary folder and release them in their destructors on every return path. The status is an
 * atomic, which the worker sets while the message thread reads it.
 */
#include "updatemanager/src/install/Installer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include "updatemanager/src/download/FileDigest.h"
#include "updatemanager/src/install/ConfirmFile.h"
#include "updatemanager/src/install/InstallerPaths.h"
#include "updatemanager/src/install/ProcessRunner.h"
#include "updatemanager/src/log/UpdateManagerLog.h"
#include "updatemanager/src/resources/ProductDescription.h"

namespace Velmaro::UpdateManager
{
namespace
{
std::string ErrnoText(int error)
{
    // Turns an errno value into its standard text for the log reasons.
    return std::generic_category().message(error);
}

// A read-only descriptor of the installer, closed on every path out. It stays open through the run, so the
// file identity checked before the start cannot be handed to another file in the meantime.
class InstallerFile
{
public:
    InstallerFile() = default;
    ~InstallerFile()
    {
        // -1 means the open was never made or failed, so there is nothing to close.
        if (mFd >= 0)
            ::close(mFd);
    }
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    // No symbolic link is followed and a FIFO does not block the open.
    bool Open(const boost::filesystem::path& path, std::string& reason)
    {
        // O_NOFOLLOW makes the open fail when the last component is a symbolic link, and
        // O_NONBLOCK stops a FIFO from waiting for a writer. O_NOCTTY keeps a terminal from
        // becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of the started
        // installer.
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

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameContentState(const struct stat& a, const struct stat& b)
{
    // Same device and inode, size and modification time before and after hashing means the file
    // was neither replaced nor, as far as these fields show, rewritten during the read.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim);
}

// The MD5 of the first `size` bytes behind `fd` (read with pread, the offset left alone); empty on a read error
// or a shorter file.
std::string DescriptorMd5(int fd, std::int64_t size)
{
    Poco::MD5Engine engine;
    std::vector<char> block(std::size_t{1} << 16);
    std::int64_t offset = 0;
    while (offset < size)
    {
        // Reads at most one 64 KiB block. For a 150000-byte file the reads are 65536, 65536 and
        // 18928 bytes.
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(block.size())));
        const ssize_t got = ::pread(fd, block.data(), want, offset);
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the file ended before `size` bytes, for example because it shrank. The empty
        // result is treated by the callers as a failure.
        if (got <= 0)
            return {};
        engine.update(block.data(), static_cast<unsigned>(got));
        offset += got;
    }
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// The open file against the expected installer: a checksum is expected, the size is the expected one (when
// that is above 0), and the MD5 read now through this very descriptor equals the expected one. `size` receives
// the size that was verified.
bool CheckAgainstExpected(int fd, const Installer::Expected& expected, std::int64_t& size, std::string& reason)
{
    // With no expected checksum nothing can be verified, so the run is refused outright.
    if (expected.checksum.empty())
    {
        reason = "the product description gives no checksum";
        return false;
    }
    struct stat before = {};
    if (::fstat(fd, &before) != 0)
    {
        reason = "it cannot be measured (" + ErrnoText(errno) + ")";
        return false;
    }
    // Rejects directories, FIFOs and devices that the open may have reached.
    if (!S_ISREG(before.st_mode))
    {
        reason = "it is not a regular file";
        return false;
    }
    // An empty file is always refused, and an expected size of 0 skips the size match. An expected
    // size of 1000 with a 999-byte file gives "its size 999 differs from the described size 1000".
    if (before.st_size <= 0 || (expected.size > 0 && before.st_size != expected.size))
    {
        reason = "its size " + std::to_string(before.st_size) + " differs from the described size " +
                 std::to_string(expected.size);
        return false;
    }
    const std::string md5 = DescriptorMd5(fd, before.st_size);
    if (md5.empty())
    {
        reason = "its checksum cannot be computed";
        return false;
    }
    // Compared without regard to case, so a description written in uppercase hex still matches.
    if (!boost::algorithm::iequals(md5, expected.checksum))
    {
        reason = "its checksum " + md5 + " differs from the described checksum " + expected.checksum;
        return false;
    }
    struct stat after = {};
    // A second fstat ties the hash to the state measured first; a change during hashing voids the
    // check.
    if (::fstat(fd, &after) != 0 || !SameContentState(before, after))
    {
        reason = "it changed while being checked";
        return false;
    }
    // The verified size goes to PrivateCopy::Make, so the copy covers exactly the bytes that were
    // hashed.
    size = before.st_size;
    return true;
}

// The folder the verified bytes run from: made for one run (mode 0700, under the user's runtime folder, else the
// cache folder), holding a copy that this process wrote, read back and verified; what runs is the copy's open
// descriptor, so neither a rename in Downloads nor one here can put other bytes in its place. Removed with the
// object.
class PrivateCopy
{
public:
    PrivateCopy() = default;
    ~PrivateCopy()
    {
        // Close first, then remove the copy and the folder. When Make failed before the copy
        // existed, the unlink simply fails and rmdir still removes the empty folder.
        if (mFd >= 0)
            ::close(mFd);
        if (!mFolder.empty())
        {
            ::unlink((mFolder + "/" + kCopyName).c_str());
            ::rmdir(mFolder.c_str());
        }
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // Copies `size` bytes of `source` and verifies the copy against `checksum`; false with a reason otherwise.
    bool Make(int source, std::int64_t size, const std::string& checksum, std::string& reason)
    {
        // mFolder is set once the folder exists, so the destructor removes it even when a later
        // step fails.
        if (!MakeFolder(reason))
            return false;
        const std::string file = mFolder + "/" + kCopyName;
        // O_EXCL fails if the name already exists in the fresh folder. Mode S_IRWXU lets only the
        // owner read, write and run the copy.
        const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU);
        if (out < 0)
        {
            reason = "no private copy can be made (" + ErrnoText(errno) + ")";
            return false;
        }
        const bool copied = CopyBytes(source, out, size);
        // errno is saved now because close may overwrite it.
        const int copyError = errno;
        // Closed before the run: a file open for writing cannot be started.
        const bool closed = ::close(out) == 0;
        if (!copied || !closed)
        {
            reason = "no private copy can be made (" + ErrnoText(copyError) + ")";
            return false;
        }
        // The copy is reopened read-only, and this descriptor is the one that runs.
        mFd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat info = {};
        // The read-back size must equal the verified size exactly; a short write or a changed file
        // fails here.
        if (mFd < 0 || ::fstat(mFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size)
        {
            reason = "its private copy cannot be read back";
            return false;
        }
        // Hashing the copy through the descriptor that will be run ties the verified bytes to the
        // ones that start.
        const std::string md5 = DescriptorMd5(mFd, info.st_size);
        if (md5.empty() || !boost::algorithm::iequals(md5, checksum))
        {
            reason = "its private copy differs from the described checksum";
            return false;
        }
        return true;
    }

    int Fd() const { return mFd; }

private:
    static constexpr const char* kCopyName = "installer";

    bool MakeFolder(std::string& reason)
    {
        std::string base;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat info = {};
        // The runtime folder is used only when it is an absolute path to an existing directory
        // owned by this user.
        if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::getuid())
            base = runtime;
        else
        {
            const char* cache = std::getenv("XDG_CACHE_HOME");
            const char* home = std::getenv("HOME");
            if (cache != nullptr && cache[0] == '/')
                base = cache;
            else if (home != nullptr && home[0] == '/')
                base = std::string(home) + "/.cache";
            else
                base = "/tmp";
            // Errors are ignored here; if the base is unusable, mkdtemp fails below and reports
            // it.
            boost::system::error_code error;
            boost::filesystem::create_directories(base, error);
        }
        // mkdtemp replaces the six X characters and creates the folder with mode 0700.
        std::string pattern = base + "/lumbra-updater-XXXXXX";
        // mkdtemp writes into its argument, so it needs a writable, NUL-terminated buffer.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
        {
            reason = "no private folder can be made in " + base + " (" + ErrnoText(errno) + ")";
            return false;
        }
        mFolder = name.data();
        return true;
    }

    static bool CopyBytes(int source, int out, std::int64_t size)
    {
        std::vector<char> block(std::size_t{1} << 16);
        std::int64_t offset = 0;
        while (offset < size)
        {
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(block.size())));
            const ssize_t got = ::pread(source, block.data(), want, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                // A 0-byte read means the source ended early. EIO gives the reason text a cause,
                // and otherwise the read's own errno is kept.
                errno = got == 0 ? EIO : errno;
                return false;
            }
            // write may take only part of the block, so it loops until the whole block is written.
            for (ssize_t done = 0; done < got;)
            {
                const ssize_t written = ::write(out, block.data() + done, static_cast<std::size_t>(got - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return false;
                done += written;
            }
            offset += got;
        }
        return true;
    }

    std::string mFolder;
    int mFd = -1;
};

// Existence as the status computation sees it: an error is logged and counts as "does not exist".
bool Exists(const boost::filesystem::path& path, bool& checkFailed)
{
    // After one failed check, later checks in the same status computation report "missing" without
    // touching the disk.
    if (checkFailed)
        return false;
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    // A missing file or folder on the way comes with an error code too; it simply does not exist.
    if (status.type() == boost::filesystem::file_not_found)
        return false;
    if (error)
    {
        UPDATER_LOG(Install, warning) << "Failed to check file existance. "
                                      << "(" << error.message() << ")";
        checkFailed = true;
        return false;
    }
    // True for any existing type, a folder included.
    return boost::filesystem::exists(status);
}

std::int64_t SizeOf(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    // -1 on error. ComputeStatus then treats the file as neither confirmed nor partial.
    return error ? -1 : static_cast<std::int64_t>(size);
}
} // namespace

Installer::Installer() = default;

Installer::Installer(std::string url, boost::filesystem::path path, UpdateStatus status,
                     const std::string& installedVersion, const std::string& latestVersion)
    : mUrl(std::move(url)), mPath(std::move(path)), mStatus(status)
{
    // The status is computed at once from the given versions.
    ComputeStatus(installedVersion, latestVersion);
}

Installer::Installer(std::string url, boost::filesystem::path path, UpdateStatus status)
    : Installer(std::move(url), std::move(path), status, std::string(), std::string())
{
}

Installer::~Installer() = default;

void Installer::ComputeStatus(const std::string& installedVersion, const std::string& latestVersion)
{
    // Reset first, so every early return leaves the partial size at 0.
    mPartialSize = 0;
    const UpdateStatus current = mStatus.load();
    // A running download owns the partial file; a queued or running installer owns the status.
    if (current == UpdateStatus::DownloadInProgress || current == UpdateStatus::InstallerStart ||
        current == UpdateStatus::InstallInProgress)
        return;

    const std::uint64_t latest = VersionToNumber(latestVersion);
    const std::uint64_t installed = VersionToNumber(installedVersion);
    // A latest version that VersionToNumber maps to 0 gives Unknown, whatever is installed.
    if (latest == 0)
    {
        mStatus = UpdateStatus::Unknown;
        return;
    }
    // Equal numbers count as up to date, like an installed version newer than the latest.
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
        // Short-circuit: the confirm file is looked at only when the installer file exists.
        const bool confirmExists = installerExists && Exists(confirmPath, checkFailed);
        if (installerExists && confirmExists)
        {
            ConfirmRecord record;
            std::string error;
            // On a read or parse failure the record keeps size 0, so the file cannot be confirmed
            // below and its confirm file is removed.
            if (!ReadConfirmFile(confirmPath, record, error))
                UPDATER_LOG(Install, info)
                    << "Error reading confirm file " << confirmPath.string() << "(" << error << ")";
            const std::int64_t size = SizeOf(mPath);
            // Only the size is compared, not the checksum. A 52428800-byte installer with "size"
            // 52428800 is confirmed; with 52428799 its confirm file is deleted.
            confirmed = size > 0 && size == record.size;
            if (!confirmed)
            {
                boost::system::error_code removeError;
                // The error-code overload reports a failure here instead of throwing.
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
            // The partial file counts only when the download is not confirmed.
            if (Exists(partialPath, checkFailed))
            {
                const std::int64_t size = SizeOf(partialPath);
                // A size error means no partial; a 0-byte partial still counts, with size 0.
                partial = size >= 0;
                partialSize = partial ? size : 0;
            }
        }
    }
    catch (const std::exception& e)
    {
        // Any exception discards every disk finding, so the status falls back to the version
        // comparison alone.
        UPDATER_LOG(Install, error) << "Could not look at the installer files of " << QuotedPath(mPath) << ": "
                                    << e.what();
        confirmed = false;
        partial = false;
        partialSize = 0;
    }

    mPartialSize = partialSize;
    // "not_installed" gives UpdateNeeded; another installed version whose number is 0 gives
    // Unknown.
    UpdateStatus status =
        (installedVersion == "not_installed" || installed != 0) ? UpdateStatus::UpdateNeeded : UpdateStatus::Unknown;
    // Confirmed outranks partial, so DownloadPaused is chosen only when the download is not
    // confirmed.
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
        // A checksum given by the caller is written as it is; only an empty one makes this hash
        // the file.
        const std::string sum = checksum.empty() ? ComputeFileMd5(mPath) : checksum;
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
    boost::filesystem::path confirm = mPath;
    // += extends the file name rather than adding a path component: "/d/setup.exe" becomes
    // "/d/setup.exe.confirm".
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
        // -1 marks the progress as indeterminate for the whole run.
        mProgress = -1.0;
        boost::system::error_code error;
        // An error from the existence check also counts as a missing file and gives UpdateNeeded.
        if (!boost::filesystem::exists(mPath, error))
        {
            UPDATER_LOG(Install, error) << QuotedPath(mPath) << " does not exist";
            mStatus = UpdateStatus::UpdateNeeded;
            return;
        }
        InstallerFile file;
        std::int64_t size = 0;
        PrivateCopy copy;
        std::string reason;
        // Each step runs only when the one before succeeded, and the failing step fills `reason`.
        // The copy is hashed against the same expected checksum as the original.
        if (!file.Open(mPath, reason) || !CheckAgainstExpected(file.Fd(), mExpected, size, reason) ||
            !copy.Make(file.Fd(), size, mExpected.checksum, reason))
        {
            UPDATER_LOG(Install, error) << "Refused to run " << QuotedPath(mPath) << ": " << reason;
            mStatus = UpdateStatus::Error;
            return;
        }
        // The copy's descriptor runs while the original path supplies the name and the arguments.
        // Only an exit result of 0 gives InstallComplete.
        mStatus = GetProcessRunner().Run(mPath.string(), copy.Fd(), BuildArguments(mPath.string(), IsSilent())) == 0
                      ? UpdateStatus::InstallComplete
                      : UpdateStatus::Error;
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

bool Installer::VerifyForRun(std::string& reason) const
{
    try
    {
        InstallerFile file;
        std::int64_t size = 0;
        // Opens and closes its own descriptor, so the result holds only for that moment; Install
        // repeats these checks on the descriptor it runs from.
        return file.Open(mPath, reason) && CheckAgainstExpected(file.Fd(), mExpected, size, reason);
    }
    catch (const std::exception& e)
    {
        reason = e.what();
    }
    return false;
}

void Installer::SetExpected(const Expected& expected)
{
    mExpected = expected;
}

std::vector<std::string> Installer::BuildArguments(const std::string& path, bool silent)
{
    // The path is always the first element and is passed unquoted.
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

// URL and path are set together so they always describe the same download.
void Installer::SetSource(const std::string& url, const boost::filesystem::path& path)
{
    mUrl = url;
    mPath = path;
}
} // namespace Velmaro::UpdateManager
