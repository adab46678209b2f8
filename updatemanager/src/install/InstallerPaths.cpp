/*
 * Derives an installer's file name and download location from a permalink and a SKU, finds a
 * numbered free name beside a path that is already taken, and moves a finished partial file into
 * place without overwriting anything. Each name that InstallerFileName or NextFreeInstallerPath
 * returns passes IsSafeFileName, so a URL or SKU can never add a separator or a ".." step to the
 * path. The partial path is the installer path plus ".part". Here, MoveVerifiedDownload is the
 * only step that makes a file appear at the installer path itself.
 */
#include "updatemanager/src/install/InstallerPaths.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include "platform/KnownFolders.h"

namespace Velmaro::UpdateManager
{
namespace
{
// Leaves room for the ".confirm" and ".part" names and the confirm file's temporary suffix within the file
// system's 255-byte name limit.
constexpr std::size_t kMaxFileName = 240;

// The explicit ASCII ranges do not depend on the locale. '/' and NUL are never accepted, so a name
// can never hold a separator or end early.
bool IsSafeCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// The URL's path part: after "scheme://authority" when there is one, without query and fragment.
std::string UrlPath(const std::string& url)
{
    std::string rest = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = rest.find("://");
    // Without a scheme, everything before the query counts as the path, so "dl/setup.exe" is
    // returned unchanged.
    if (scheme == std::string::npos)
        return rest;
    const std::size_t pathStart = rest.find('/', scheme + 3);
    return pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
}
} // namespace

bool IsSafeFileName(const std::string& name)
{
    // "." and ".." consist of safe characters only, so they are rejected here by name.
    if (name.empty() || name.size() > kMaxFileName || name == "." || name == "..")
        return false;
    for (const char c : name)
    {
        if (!IsSafeCharacter(c))
            return false;
    }
    return true;
}

std::string InstallerFileName(const std::string& permalink, const std::string& sku)
{
    const std::string path = UrlPath(permalink);
    const std::size_t slash = path.rfind('/');
    // A path ending in "/" gives an empty last part, which is unsafe and leads to the fallback.
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (IsSafeFileName(last))
        return last;
    // Both checks are needed: sku "a/b" fails the first, and a 231-byte safe SKU fails the second
    // at 241 bytes; either way the result is "installer".
    std::string fallback = sku + "-installer";
    if (IsSafeFileName(sku) && IsSafeFileName(fallback))
        return fallback;
    return "installer";
}

boost::filesystem::path GetDownloadPath(const std::string& permalink, const std::string& sku)
{
    const std::string name = InstallerFileName(permalink, sku);
    std::string folder;
    // Without a Downloads folder, the bare name resolves against the current directory.
    if (!Platform::GetKnownFolder(Platform::KnownFolder::Downloads, folder))
        return boost::filesystem::path(name);
    return boost::filesystem::path(folder) / name;
}

boost::filesystem::path NextFreeInstallerPath(const boost::filesystem::path& taken)
{
    try
    {
        const std::string stem = taken.stem().string();
        const std::string extension = taken.extension().string();
        // Example: for ".../setup.exe" the candidates are "setup-1.exe", then "setup-2.exe", and
        // so on up to "setup-99.exe".
        for (int number = 1; number <= 99; ++number)
        {
            const std::string name = stem + "-" + std::to_string(number) + extension;
            // Each larger number only lengthens the name, and an unsafe stem stays unsafe, so one
            // failure ends the search.
            if (!IsSafeFileName(name))
                return {};
            boost::filesystem::path candidate = taken.parent_path() / name;
            boost::system::error_code error;
            // symlink_status does not follow links, so even a dangling link counts as taken. Any
            // status error leaves a type other than file_not_found, so that candidate is skipped.
            const auto type = boost::filesystem::symlink_status(candidate, error).type();
            if (type == boost::filesystem::file_not_found)
                return candidate;
        }
    }
    catch (const std::exception&)
    {
        // No name then.
    }
    return {};
}

boost::filesystem::path GetPartialPath(const boost::filesystem::path& installerPath)
{
    boost::filesystem::path partial = installerPath;
    partial += ".part";
    return partial;
}

bool MoveVerifiedDownload(const boost::filesystem::path& partialPath, const boost::filesystem::path& installerPath,
                          std::string& error)
{
    // With RENAME_NOREPLACE the call fails with EEXIST when anything already lies at the installer
    // path, so a user's file is never replaced.
    if (::renameat2(AT_FDCWD, partialPath.c_str(), AT_FDCWD, installerPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int failure = errno;
    // EINVAL means the file system does not support the flag, and ENOSYS means the kernel lacks
    // the call; only these two take the link route.
    if (failure == EINVAL || failure == ENOSYS)
    {
        // No atomic no-replace rename on this file system: a hard link fails just the same on an existing name.
        if (::link(partialPath.c_str(), installerPath.c_str()) == 0)
        {
            ::unlink(partialPath.c_str());
            return true;
        }
        // This errno belongs to link, so EEXIST from link is reported like EEXIST from the rename.
        failure = errno;
    }
    if (failure == EEXIST)
        error = "a file already lies at the installer path";
    else
        error = std::generic_category().message(failure);
    return false;
}
} // namespace Velmaro::UpdateManager
