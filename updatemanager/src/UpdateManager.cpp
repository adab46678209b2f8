/*
 * UpdateManager builds its ProductScanner from the definition path and the registry in its
 * Dependencies, and keeps the resources host and the description factory. Every other operation
 * answers false or an empty map, or does nothing. The product lookups throw std::out_of_range for
 * any key or position, and GetProductCount answers the size of mProducts.
 */
#include "updatemanager/src/UpdateManager.h"

#include <stdexcept>

namespace Velmaro::UpdateManager
{
// installerPath is not kept; only the description is stored.
ProductRecord::ProductRecord(const ProductDescription& inDescription, const boost::filesystem::path& installerPath)
    : description(inDescription)
{
}

// Delegates with default-constructed Dependencies, so the registry and description factory are
// whatever Dependencies holds by default.
UpdateManager::UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost)
    : UpdateManager(scannerDefinitionPath, resourcesHost, Dependencies{})
{
}

// mScanner receives dependencies.registry as given and keeps it as its registry handle.
UpdateManager::UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost,
                             const Dependencies& dependencies)
    : mScanner(scannerDefinitionPath, dependencies.registry), mResourcesHost(resourcesHost),
      mDescriptionFactory(dependencies.descriptionFactory)
{
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::SetProducts(const std::set<std::string>& skus)
{
}

void UpdateManager::RefreshProduct(const std::string& sku)
{
}

void UpdateManager::RefreshProduct(const std::string& sku, const std::string& localVersion)
{
}

void UpdateManager::RefreshAll()
{
}

ProductRecord& UpdateManager::GetProduct(const std::string& sku)
{
    // Callers reaching this must handle std::out_of_range, since no sku is ever found.
    throw std::out_of_range("invalid map<K, T> key");
}

ProductRecord& UpdateManager::GetProductAt(std::size_t position)
{
    throw std::out_of_range("invalid map<K, T> key");
}

std::size_t UpdateManager::GetProductCount() const
{
    return mProducts.size();
}

bool UpdateManager::LaunchDownload(const std::string& sku, bool force)
{
    return false;
}

bool UpdateManager::LaunchInstaller(const std::string& sku, bool silent)
{
    return false;
}

bool UpdateManager::StopDownload(const std::string& sku, bool wait)
{
    return false;
}

bool UpdateManager::CleanInstaller(const std::string& sku)
{
    return false;
}

void UpdateManager::UpdateStates()
{
}

void UpdateManager::ProcessCompletedInstallers()
{
}

void UpdateManager::LaunchAll()
{
}

bool UpdateManager::IsDownloading(const std::string& sku) const
{
    return false;
}

void UpdateManager::SetOnline(bool online)
{
}

std::map<std::string, ProductDescription> UpdateManager::ProcessProductInfo(
    const std::map<std::string, std::string>& local)
{
    return {};
}

void UpdateManager::ComputeStatus(std::map<std::string, ProductDescription> descriptions)
{
}

void UpdateManager::DumpLocalData()
{
}
} // namespace Velmaro::UpdateManager
