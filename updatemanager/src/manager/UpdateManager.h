#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>

#include "updatemanager/src/download/DownloaderBackgrounder.h"
#include "updatemanager/src/http/HttpClient.h"
#include "updatemanager/src/install/Installer.h"
#include "updatemanager/src/manager/EventSource.h"
#include "updatemanager/src/manager/UpdateStatus.h"
#include "updatemanager/src/resources/ProductDescription.h"
#include "updatemanager/src/scanner/ProductScanner.h"
#include "updatemanager/src/scanner/Registry.h"

namespace Velmaro::UpdateManager
{
// One product the manager knows. Lives in the manager's map (its address stays put while its installer is
// queued); not copied.
struct ProductRecord
{
    ProductRecord(const ProductDescription& description, const boost::filesystem::path& installerPath);

    ProductDescription description;
    Installer installer;
    std::shared_ptr<DownloaderBackgrounder> downloader; // named with description.name
};

// The update engine: per product (by SKU) the server's description, the installer and a background
// downloader; status computation, downloads, installer runs, and a tick (UpdateStates) that moves every
// product through its statuses. Log texts are the ones each operation's comment gives, on the channel named.
//
// Threads: every operation on the owner's thread (the window's message thread); events fire synchronously
// inside the operation and handlers may call back into the manager. The downloaders' workers and the install
// thread write only atomics and their own results, read here on each tick.
// Failures: refusals answer false, keep the status and log; nothing throws out of an operation except
// GetProduct and GetProductAt, which throw std::out_of_range ("invalid map<K, T> key") for a missing record.
// A failed server request leaves the product without a latest version (status 0).
//
// Downloads and the installer path (InstallerPaths.h): the path is Downloads + InstallerFileName(permalink,
// sku); transfers write the partial file; the tick that sees the downloader complete moves it into place
// (never over an existing file) and writes the confirm file with the downloader's checksum, then status 6.
// The confirm file marks the download finished and nothing more: an installer runs only when its bytes match
// the size and checksum of the product's description as this manager last received it (a resumed install of
// an earlier run's download included).
// A file at the installer path that the updater did not put there is never deleted, truncated or replaced:
// the download then takes the first free name beside it (NextFreeInstallerPath) with a warning record on the
// download channel naming both quoted paths; only when none is free does it end at status 5 with an error.
class UpdateManager : public EventSource<ProductListChangedEvent>,
                      public EventSource<ProductChangedEvent>,
                      public EventSource<DownloadProgressEvent>
{
public:
    // Test seams; null members take the defaults (no registry, the standard description factory).
    struct Dependencies
    {
        std::shared_ptr<const IRegistry> registry;
        std::shared_ptr<const ProductDescriptionFactory> descriptionFactory;
    };

    // Builds the scanner from `scannerDefinitionPath` (the updater passes ""), keeps `resourcesHost`
    // ("scheme://host[:port]", GetResourcesServerUrl), goes online, UpdateManagerLog::Init, then logs
    // "Initialize UpdateManager" (app, info).
    UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost);
    UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost,
                  const Dependencies& dependencies);
    // Logs "Terminate UpdateManager", kills the install thread (waits for a running installer), then the
    // records' downloaders stop and wait for their transfers.
    ~UpdateManager() override;
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    using EventSource<ProductListChangedEvent>::AddListener;
    using EventSource<ProductListChangedEvent>::RemoveListener;
    using EventSource<ProductChangedEvent>::AddListener;
    using EventSource<ProductChangedEvent>::RemoveListener;
    using EventSource<DownloadProgressEvent>::AddListener;
    using EventSource<DownloadProgressEvent>::RemoveListener;

    // Replaces the registered SKUs.
    void SetProducts(const std::set<std::string>& skus);
    // Installed version (scanner; "not_installed" for a registered SKU it does not find; no entry for an
    // unregistered one), then ProcessProductInfo and ComputeStatus.
    void RefreshProduct(const std::string& sku);
    // The same with the local version given.
    void RefreshProduct(const std::string& sku, const std::string& localVersion);
    // "Create update manager data" (app, info); ScanAll plus "not_installed" for registered SKUs; erases the
    // records no longer in the result except those whose installer is queued or running (7, 8).
    void RefreshAll();

    ProductRecord& GetProduct(const std::string& sku);
    // The record at `position` in SKU (byte) order.
    ProductRecord& GetProductAt(std::size_t position);
    std::size_t GetProductCount() const;

    // Download channel. No record: "Could not find product info for " + sku + " while launching download"
    // (error), false. Status 5 or force: CleanInstaller first. Without force the status must then be 2, 4 or
    // 5, else "Attempt to launch download for " + name + " (" + sku + ") but status is " + StatusName
    // (warning), false; at 8 (the install thread holds the installer) the same refusal even with force.
    // "Launch download for " + name + " (" + sku + ")" (info); the Downloads folder is made when missing; a
    // foreign file at the installer path: the installer takes a free name beside it (see above; none free:
    // error record, status 5, true); the downloader starts (outputFile = the partial file, offset = its size
    // now), status 3, true.
    bool LaunchDownload(const std::string& sku, bool force);
    // No record: "... while launching install" (error), false. Status 6: silent flag stored, status 7, true.
    // Else "Attempt to launch installer for " + name + " (" + sku + ") but installer is not available."
    // (warning), false.
    bool LaunchInstaller(const std::string& sku, bool silent);
    // No record: "... while stopping download" (error), false. Else "Stop download for " + name + " (" + sku +
    // ")" (info), DownloaderBackgrounder::Stop(wait), true; the status is not changed.
    bool StopDownload(const std::string& sku, bool wait);
    // StopDownload(wait); deletes the partial file, the confirm file and the installer file when it is the
    // updater's own (confirmed); recomputes the status; false when the record is missing or a deletion fails
    // (status unchanged then).
    bool CleanInstaller(const std::string& sku);
    // One tick over all products in SKU order (3: by the downloader's status; 4, 6: recompute; 7: the installer
    // expects the description's size and checksum, status 8 and InstallThread::Enqueue, a refused enqueue gives
    // 11 with an error record; 9: ProductChangedEvent), then
    // per changed status "State for product " + name + " (sku=" + sku + ") switch from " + old + " to " + new
    // (app, info) and ProductChangedEvent.
    void UpdateStates();
    // Takes at most one installer back from the install thread: its product's "Installation of " + name + " ("
    // + quoted path + ") complete with status " + StatusName (install, info), ProductChangedEvent,
    // RefreshProduct; no product: "Could not find product information for " + quoted path + " to process
    // completed installer" (install, error).
    void ProcessCompletedInstallers();
    // For every product: 2 or 4 starts its download (status 3, no log, no clean-up); 6 becomes 7.
    void LaunchAll();
    bool IsDownloading(const std::string& sku) const;
    void SetOnline(bool online);

    // Resources channel, timed "ProcessProductInfo". Placeholders (sku, localVersion) for every input pair;
    // online, one GET per pair in SKU order of resourcesHost + MakeResourcesPath(sku, "windows", "latest"):
    // a valid reply whose description the factory accepts replaces the placeholder; else "Could not get
    // product information for " + sku + ": invalid description data" / ": invalid resource data" / ": invalid
    // response (no response or invalid json format)" (warning); a connection failure (state 4) logs "Could
    // not connect to resources server." (error) once and asks for no further product.
    std::map<std::string, ProductDescription> ProcessProductInfo(const std::map<std::string, std::string>& local);
    // Creates missing records (status from the installer; 2 with an unsupported platform becomes 10;
    // ProductChangedEvent) or updates existing ones (description replaced; a changed permalink moves the
    // installer's source unless the status is 3, 4, 7 or 8; status recomputed; no event); then DumpLocalData
    // and ProductListChangedEvent. Each entry timed "Compute status " + sku.
    void ComputeStatus(std::map<std::string, ProductDescription> descriptions);
    // App channel, info, one record per line: "Local computed data:", then per product "  " + name,
    // "\tURL:            ", "\tLatest Version: ", "\tSKU:            ", "\tInstaller URL:           ",
    // "\tInstaller file:          " (quoted path), "\tInstaller status:        ", "\tLocal version: ".
    void DumpLocalData();

private:
    ProductRecord* Find(const std::string& sku);
    // The tick's action for one product at status `before`; false when the product is skipped this tick.
    bool TickProduct(const std::string& sku, ProductRecord& record, UpdateStatus before);
    // Downloader complete: the verified partial file into place, its confirm file, status 6 (else 5).
    void CompleteDownload(const std::string& sku, ProductRecord& record);
    // Downloads folder, foreign-file check (status 5), then the downloader's job and status 3.
    void StartDownload(ProductRecord& record);
    void ApplyPlatformRange(ProductRecord& record);
    static bool IsQueued(UpdateStatus status);
    // 3, 4, 7, 8: a download or an installer run owns the installer's source and files.
    static bool OwnsInstallerFiles(UpdateStatus status);

    ProductScanner mScanner;
    std::string mResourcesHost;
    std::shared_ptr<const ProductDescriptionFactory> mDescriptionFactory;
    HttpClient mHttp;
    std::map<std::string, ProductRecord> mProducts;
    std::set<std::string> mRegisteredSkus;
    bool mOnline = true;
    // Installers handed to the install thread and not yet taken back: their records must stay.
    std::set<const Installer*> mInFlight;
};
} // namespace Velmaro::UpdateManager
