#pragma once

#include <memory>
#include <set>
#include <string>

#include "updatemanager/src/manager/EventSource.h"
#include "updatemanager/src/manager/UpdateStatus.h"

namespace Velmaro::UpdateManager
{
class UpdateManager;
}

namespace Velmaro::Updater
{
using UpdateManager::UpdateStatus;
using ProductChangedListener = UpdateManager::IEventListener<UpdateManager::ProductChangedEvent>;

// What the window reads of one product.
struct ProductSnapshot
{
    bool present = false;                        // false: no record (status reads Unknown)
    UpdateStatus status = UpdateStatus::Unknown; // the installer's status
    double downloadProgress = 0.0;               // the downloader's fraction 0..1
    double installerProgress = -1.0;             // the installer's progress (-1: indeterminate)
};

// The part of the update engine the window drives, so that the window's flow runs against a fake in tests.
// Threads: message thread only. Failures: never throws; a missing record reads as a snapshot with present
// false.
class IUpdateDriver
{
public:
    virtual ~IUpdateDriver() = default;

    virtual void SetProducts(const std::set<std::string>& skus) = 0;
    virtual void RefreshProduct(const std::string& sku) = 0;
    virtual ProductSnapshot GetProduct(const std::string& sku) = 0;
    // The first product in SKU order (the one the window works on).
    virtual ProductSnapshot GetFirstProduct() = 0;
    virtual bool LaunchDownload(const std::string& sku, bool force) = 0;
    virtual bool LaunchInstaller(const std::string& sku, bool silent) = 0;
    virtual bool CleanInstaller(const std::string& sku) = 0;
    // Both may fire the product-changed event synchronously, inside the call.
    virtual void UpdateStates() = 0;
    virtual void ProcessCompletedInstallers() = 0;
    virtual void AddProductChangedListener(ProductChangedListener* listener) = 0;
    virtual void RemoveProductChangedListener(ProductChangedListener* listener) = 0;
};

// The real engine behind the driver: owns an UpdateManager built with an empty scanner definition and the
// resources server's address. GetProduct's out_of_range is turned into an absent snapshot.
class ManagerDriver : public IUpdateDriver
{
public:
    explicit ManagerDriver(const std::string& resourcesHost);
    ~ManagerDriver() override;
    ManagerDriver(const ManagerDriver&) = delete;
    ManagerDriver& operator=(const ManagerDriver&) = delete;

    void SetProducts(const std::set<std::string>& skus) override;
    void RefreshProduct(const std::string& sku) override;
    ProductSnapshot GetProduct(const std::string& sku) override;
    ProductSnapshot GetFirstProduct() override;
    bool LaunchDownload(const std::string& sku, bool force) override;
    bool LaunchInstaller(const std::string& sku, bool silent) override;
    bool CleanInstaller(const std::string& sku) override;
    void UpdateStates() override;
    void ProcessCompletedInstallers() override;
    void AddProductChangedListener(ProductChangedListener* listener) override;
    void RemoveProductChangedListener(ProductChangedListener* listener) override;

private:
    std::unique_ptr<UpdateManager::UpdateManager> mManager;
};
} // namespace Velmaro::Updater
