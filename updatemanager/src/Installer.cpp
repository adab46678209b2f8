#include "updatemanager/src/Installer.h"

namespace Velmaro::UpdateManager
{
Installer::Installer() = default;

Installer::Installer(std::string url, boost::filesystem::path path, UpdateStatus status,
                     const std::string& installedVersion, const std::string& latestVersion)
{
}

Installer::Installer(std::string url, boost::filesystem::path path, UpdateStatus status)
{
}

Installer::~Installer() = default;

void Installer::ComputeStatus(const std::string& installedVersion, const std::string& latestVersion)
{
}

bool Installer::WriteConfirmFile(const std::string& checksum)
{
    return false;
}

boost::filesystem::path Installer::GetConfirmFilePath() const
{
    return {};
}

boost::filesystem::path Installer::GetPartialFilePath() const
{
    return {};
}

void Installer::Install()
{
}

bool Installer::VerifyForRun(std::string& reason) const
{
    return false;
}

bool Installer::LaunchInstaller(const std::string& path, bool silent)
{
    return false;
}

std::vector<std::string> Installer::BuildArguments(const std::string& path, bool silent)
{
    return {};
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
}

void Installer::SetSilent(bool silent)
{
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

void Installer::SetSource(const std::string& url, const boost::filesystem::path& path)
{
}
} // namespace Velmaro::UpdateManager
