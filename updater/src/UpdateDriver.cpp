#include "updater/src/UpdateDriver.h"

#include "updatemanager/src/UpdateManager.h"

namespace Velmaro::Updater
{
ManagerDriver::ManagerDriver(const std::string& resourcesHost)
{
}

ManagerDriver::~ManagerDriver() = default;

void ManagerDriver::SetProducts(const std::set<std::string>& skus)
{
}

void ManagerDriver::RefreshProduct(const std::string& sku)
{
}

ProductSnapshot ManagerDriver::GetProduct(const std::string& sku)
{
    return {};
}

ProductSnapshot ManagerDriver::GetFirstProduct()
{
    return {};
}

bool ManagerDriver::LaunchDownload(const std::string& sku, bool force)
{
    return false;
}

bool ManagerDriver::LaunchInstaller(const std::string& sku, bool silent)
{
    return false;
}

bool ManagerDriver::CleanInstaller(const std::string& sku)
{
    return false;
}

void ManagerDriver::UpdateStates()
{
}

void ManagerDriver::ProcessCompletedInstallers()
{
}

void ManagerDriver::AddProductChangedListener(ProductChangedListener* listener)
{
}

void ManagerDriver::RemoveProductChangedListener(ProductChangedListener* listener)
{
}
} // namespace Velmaro::Updater
