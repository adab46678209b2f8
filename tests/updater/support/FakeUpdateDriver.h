#pragma once

// A scripted engine for the window's flow: statuses and progress set by the test, every call journalled,
// product-changed listeners called synchronously from UpdateStates and ProcessCompletedInstallers when the
// test asks for it.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "updater/src/UpdateDriver.h"

namespace lumbra_test::updater
{
class FakeUpdateDriver : public Velmaro::Updater::IUpdateDriver
{
public:
    using UpdateStatus = Velmaro::Updater::UpdateStatus;
    using ProductSnapshot = Velmaro::Updater::ProductSnapshot;
    using Listener = Velmaro::Updater::ProductChangedListener;

    // What GetProduct and GetFirstProduct answer (the one product of the tests).
    ProductSnapshot product{true, UpdateStatus::UpdateNeeded, 0.0, -1.0};
    bool launchDownloadAnswer = true;
    bool launchInstallerAnswer = true;
    // Run inside UpdateStates / RefreshProduct before they answer (change the product, fire, throw).
    std::function<void()> onUpdateStates;
    std::function<void()> onRefresh;
    // Fire the product-changed event from the next UpdateStates / ProcessCompletedInstallers (once each).
    bool fireOnUpdateStates = false;
    bool fireOnCompletedInstallers = false;

    // "SetProducts S", "RefreshProduct S", "LaunchDownload S force", "LaunchInstaller S silent|interactive",
    // "CleanInstaller S", "UpdateStates", "ProcessCompletedInstallers"; product reads are not journalled.
    std::vector<std::string> calls;
    std::set<Listener*> listeners;

    // Calls every listener, as the engine's event does.
    void Fire()
    {
        const std::set<Listener*> copy = listeners;
        for (Listener* listener : copy)
            listener->HandleEvent({"S"});
    }

    // Sets the status and fires.
    void Change(UpdateStatus status)
    {
        product.status = status;
        Fire();
    }

    bool Called(const std::string& call) const
    {
        for (const std::string& made : calls)
            if (made == call)
                return true;
        return false;
    }

    void SetProducts(const std::set<std::string>& skus) override
    {
        std::string text = "SetProducts";
        for (const std::string& sku : skus)
            text += " " + sku;
        calls.push_back(text);
    }
    void RefreshProduct(const std::string& sku) override
    {
        calls.push_back("RefreshProduct " + sku);
        if (onRefresh)
            onRefresh();
    }
    ProductSnapshot GetProduct(const std::string&) override { return product; }
    ProductSnapshot GetFirstProduct() override { return product; }
    bool LaunchDownload(const std::string& sku, bool force) override
    {
        calls.push_back("LaunchDownload " + sku + (force ? " force" : ""));
        return launchDownloadAnswer;
    }
    bool LaunchInstaller(const std::string& sku, bool silent) override
    {
        calls.push_back("LaunchInstaller " + sku + (silent ? " silent" : " interactive"));
        return launchInstallerAnswer;
    }
    bool CleanInstaller(const std::string& sku) override
    {
        calls.push_back("CleanInstaller " + sku);
        return true;
    }
    void UpdateStates() override
    {
        calls.emplace_back("UpdateStates");
        if (onUpdateStates)
            onUpdateStates();
        if (fireOnUpdateStates)
        {
            fireOnUpdateStates = false;
            Fire();
        }
    }
    void ProcessCompletedInstallers() override
    {
        calls.emplace_back("ProcessCompletedInstallers");
        if (fireOnCompletedInstallers)
        {
            fireOnCompletedInstallers = false;
            Fire();
        }
    }
    void AddProductChangedListener(Listener* listener) override { listeners.insert(listener); }
    void RemoveProductChangedListener(Listener* listener) override { listeners.erase(listener); }
};
} // namespace lumbra_test::updater
