#include "updater/src/UpdateFlow.h"

namespace Velmaro::Updater
{
namespace
{
const char* const kDownloading = "Downloading latest version...";
const char* const kInstalling = "Install in progress...";
const char* const kInstallFailed = "Install failed.";
const char* const kUpdateFailed = "Update failed.";
} // namespace

UpdateFlow::UpdateFlow(IUpdateDriver& driver, IUpdaterView& view, std::string sku, std::ostream& out)
    : mDriver(driver), mView(view), mSku(std::move(sku)), mOut(out)
{
}

bool UpdateFlow::Start(ProductChangedListener& listener)
{
    mDriver.SetProducts({mSku});
    mDriver.RefreshProduct(mSku);
    mDriver.AddProductChangedListener(&listener);
    const UpdateStatus status = mDriver.GetProduct(mSku).status;
    if (status == UpdateStatus::Unknown || status == UpdateStatus::PlatformNotSupported ||
        status == UpdateStatus::Error || !mDriver.LaunchDownload(mSku, true))
    {
        // The window is never shown: nothing may call it back any more.
        mDriver.RemoveProductChangedListener(&listener);
        return false;
    }
    mView.SetMessage(kDownloading);
    return true;
}

void UpdateFlow::Stop(ProductChangedListener& listener)
{
    mDriver.RemoveProductChangedListener(&listener);
}

void UpdateFlow::OnProductChanged()
{
    const ProductSnapshot product = mDriver.GetFirstProduct();
    switch (product.status)
    {
    case UpdateStatus::UpdateNeeded:
        // After a launch the installer file has vanished: nothing would move on by itself. After the install
        // completed, the clean-up leads here and the quit is already on its way.
        if (mInstallerLaunched)
        {
            if (!mRelaunchRequested)
                ShowFailure(true);
            break;
        }
        [[fallthrough]];
    case UpdateStatus::DownloadInProgress:
        mView.SetMessage(kDownloading);
        mView.SetProgress(product.downloadProgress);
        break;
    case UpdateStatus::DownloadFailed:
    case UpdateStatus::Error:
        ShowFailure(true);
        break;
    case UpdateStatus::InstallerAvailable:
        if (!mInstallerLaunched)
        {
            mInstallerLaunched = true;
            if (!mDriver.LaunchInstaller(mSku, true))
            {
                // Refused: no status change would ever follow.
                ShowFailure(true);
                break;
            }
            mView.SetMessage(kInstalling);
            mView.SetProgress(-1.0);
        }
        break;
    case UpdateStatus::InstallInProgress:
        mView.SetMessage(kInstalling);
        if (product.installerProgress >= 0.0)
            mView.SetProgress(product.installerProgress);
        break;
    case UpdateStatus::InstallComplete:
        mDriver.CleanInstaller(mSku);
        mRelaunchRequested = true;
        mQuitRequested = true;
        mView.RequestClose();
        break;
    default:
        mOut << "Update status not handled: " << static_cast<int>(product.status) << std::flush;
        break;
    }
}

void UpdateFlow::OnTimer()
{
    // First, so that a driver call that keeps failing cannot hold the count-down.
    if (mFailureTicksLeft > 0 && --mFailureTicksLeft == 0)
        mQuitRequested = true;
    mDriver.UpdateStates();
    mDriver.ProcessCompletedInstallers();
    const ProductSnapshot product = mDriver.GetFirstProduct();
    switch (product.status)
    {
    case UpdateStatus::DownloadInProgress:
        mView.SetProgress(product.downloadProgress);
        break;
    case UpdateStatus::InstallInProgress:
        if (product.installerProgress >= 0.0)
            mView.SetProgress(product.installerProgress);
        break;
    case UpdateStatus::UpdateNeeded:
        if (mInstallerLaunched && !mRelaunchRequested)
            ShowFailure(false);
        break;
    case UpdateStatus::DownloadFailed:
    case UpdateStatus::Error:
        ShowFailure(false);
        break;
    default:
        break;
    }
    if (mQuitRequested)
        mView.RequestClose();
}

void UpdateFlow::OnLaunchInstaller()
{
    mDriver.RefreshProduct(mSku);
    if (mDriver.LaunchInstaller(mSku, false))
        mView.SetAlwaysOnTop(false);
}

void UpdateFlow::Fail()
{
    // After a completed install the quit and the relaunch are already on their way.
    if (!mRelaunchRequested)
        ShowFailure(true);
}

void UpdateFlow::ShowFailure(bool fromEvent)
{
    if (fromEvent)
        mView.SetProgress(0.0);
    if (mInstallerLaunched)
    {
        mView.SetMessage(kInstallFailed);
        mView.ShowButtons(true);
    }
    else if (mFailureTicksLeft == 0 && !mQuitRequested)
    {
        // Said and left on screen a while: quitting in the same tick would let nobody read it.
        mView.SetMessage(kUpdateFailed);
        mFailureTicksLeft = kFailureShownTicks;
    }
}

bool UpdateFlow::IsQuitRequested() const
{
    return mQuitRequested;
}

bool UpdateFlow::IsRelaunchRequested() const
{
    return mRelaunchRequested;
}

bool UpdateFlow::IsInstallerLaunched() const
{
    return mInstallerLaunched;
}
} // namespace Velmaro::Updater
