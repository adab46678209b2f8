/*
 * Adapts UpdateManager to IUpdateDriver. Most calls forward unchanged, and product reads become
 * ProductSnapshot values, so the window never touches manager records directly.
 */
#include "updater/src/UpdateDriver.h"

#include <stdexcept>

#include "updatemanager/src/manager/UpdateManager.h"

namespace Velmaro::Updater
{
namespace
{
ProductSnapshot Snapshot(UpdateManager::ProductRecord& record)
{
    ProductSnapshot snapshot;
    snapshot.present = true;
    snapshot.status = record.installer.GetStatus();
    // A record without a downloader reads as zero download progress.
    snapshot.downloadProgress = record.downloader != nullptr ? record.downloader->GetProgress() : 0.0;
    snapshot.installerProgress = record.installer.GetProgress();
    return snapshot;
}
} // namespace

// The empty definition path leaves the manager's scanner with no products.
ManagerDriver::ManagerDriver(const std::string& resourcesHost)
    : mManager(std::make_unique<UpdateManager::UpdateManager>("", resourcesHost))
{
}

ManagerDriver::~ManagerDriver() = default;

void ManagerDriver::SetProducts(const std::set<std::string>& skus)
{
    mManager->SetProducts(skus);
}

void ManagerDriver::RefreshProduct(const std::string& sku)
{
    mManager->RefreshProduct(sku);
}

ProductSnapshot ManagerDriver::GetProduct(const std::string& sku)
{
    try
    {
        // The snapshot copies the values at this moment; later changes show only through a new
        // call.
        return Snapshot(mManager->GetProduct(sku));
    }
    catch (const std::out_of_range&)
    {
        // An unknown SKU becomes a default snapshot: present false, status Unknown, installer
        // progress -1.
        return {};
    }
}

ProductSnapshot ManagerDriver::GetFirstProduct()
{
    // An empty manager is answered without calling GetProductAt, and the catch still covers an
    // index the manager rejects.
    if (mManager->GetProductCount() == 0)
        return {};
    try
    {
        return Snapshot(mManager->GetProductAt(0));
    }
    catch (const std::out_of_range&)
    {
        return {};
    }
}

bool ManagerDriver::LaunchDownload(const std::string& sku, bool force)
{
    return mManager->LaunchDownload(sku, force);
}

bool ManagerDriver::LaunchInstaller(const std::string& sku, bool silent)
{
    return mManager->LaunchInstaller(sku, silent);
}

bool ManagerDriver::CleanInstaller(const std::string& sku)
{
    return mManager->CleanInstaller(sku);
}

void ManagerDriver::UpdateStates()
{
    mManager->UpdateStates();
}

void ManagerDriver::ProcessCompletedInstallers()
{
    mManager->ProcessCompletedInstallers();
}

void ManagerDriver::AddProductChangedListener(ProductChangedListener* listener)
{
    mManager->AddListener(listener);
}

void ManagerDriver::RemoveProductChangedListener(ProductChangedListener* listener)
{
    mManager->RemoveListener(listener);
}
} // namespace Velmaro::Updater
