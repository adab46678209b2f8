#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace Velmaro::UpdateManager
{
// Where installers lie and how a download reaches its place. The updater never deletes, truncates, appends to
// or replaces a file at an installer path that it did not put there itself: transfers write to the partial
// file (a name of the updater's own), which is moved to the installer path only after verification and
// never over an existing file. An installer file counts as the updater's own while a confirm file beside it
// records its exact size (Installer::ComputeStatus).

// A file name is safe when it is not empty, not "." or "..", and made of [A-Za-z0-9._-] only, at most 240
// bytes (room for the ".confirm" and ".part" names within the file system's 255).
bool IsSafeFileName(const std::string& name);

// The installer's file name: the permalink's path part (query and fragment stripped) after its last "/" when
// that is a safe name; else sku + "-installer", or "installer" when the SKU is not a safe name itself.
std::string InstallerFileName(const std::string& permalink, const std::string& sku);

// The Downloads known folder joined with InstallerFileName; the bare file name when the folder is unknown.
boost::filesystem::path GetDownloadPath(const std::string& permalink, const std::string& sku);

// The first of "<stem>-1<extension>" to "<stem>-99<extension>" beside `taken` at which nothing lies yet
// ("setup-2.exe" for "setup.exe"); empty when all are taken. For an installer path that a file of the user's
// holds. Never throws.
boost::filesystem::path NextFreeInstallerPath(const boost::filesystem::path& taken);

// Installer path + ".part": where a transfer writes and resumes.
boost::filesystem::path GetPartialPath(const boost::filesystem::path& installerPath);

// Moves a verified partial file to the installer path, never over an existing file (renameat2 with
// RENAME_NOREPLACE; link and unlink where the file system lacks it). False with a reason in `error` when a
// file already lies at `installerPath` or the move fails; the partial file then stays. Never throws.
bool MoveVerifiedDownload(const boost::filesystem::path& partialPath, const boost::filesystem::path& installerPath,
                          std::string& error);
} // namespace Velmaro::UpdateManager
