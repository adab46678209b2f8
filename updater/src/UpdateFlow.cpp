#include "updater/src/UpdateFlow.h"

namespace Velmaro::Updater
{
UpdateFlow::UpdateFlow(IUpdateDriver& driver, IUpdaterView& view, std::string sku, std::ostream& out)
    : mDriver(driver), mView(view), mSku(std::move(sku)), mOut(out)
{
}

bool UpdateFlow::Start(ProductChangedListener& listener)
{
    return false;
}

void UpdateFlow::Stop(ProductChangedListener& listener)
{
}

void UpdateFlow::OnProductChanged()
{
}

void UpdateFlow::OnTimer()
{
}

void UpdateFlow::OnLaunchInstaller()
{
}

void UpdateFlow::Fail()
{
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
