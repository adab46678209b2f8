/*
 * Keeps one ProductRecord per SKU in mProducts and drives each installer through its UpdateStatus.
 * The RefreshProduct overloads and RefreshAll collect local versions from the scanner and from the
 * registered SKUs. ProcessProductInfo asks the resources server for descriptions, and
 * ComputeStatus creates or updates records and fires events. UpdateStates, called repeatedly by
 * the owner, advances downloads and queues installers on InstallThread, and
 * ProcessCompletedInstallers takes finished ones back. mInFlight holds the installer addresses
 * lent to the install thread. Event handlers may call back into the manager, so records are looked
 * up again by SKU after anything fires.
 */
#include "updatemanager/src/manager/UpdateManager.h"

#include <exception>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/system/error_code.hpp>

#include "log/CTiming.h"
#include "updatemanager/src/download/FileDigest.h"
#include "updatemanager/src/install/ConfirmFile.h"
#include "updatemanager/src/install/InstallThread.h"
#include "updatemanager/src/install/InstallerPaths.h"
#include "updatemanager/src/log/UpdateManagerLog.h"
#include "updatemanager/src/resources/ResourcesReply.h"
#include "updatemanager/src/resources/ServerConfig.h"

namespace Velmaro::UpdateManager
{
namespace
{
// The local version given to a registered SKU that the scanner did not find.
const char* const kNotInstalled = "not_installed";

// Whether anything (a file, a folder, a link, even a dangling one) lies at `path`.
bool SomethingAt(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    return boost::filesystem::symlink_status(path, error).type() != boost::filesystem::file_not_found && !error;
}

// Whether the file at the installer path is the updater's own: a regular file of size above 0 whose confirm
// file records exactly that size.
bool IsOwnInstaller(const Installer& installer)
{
    boost::system::error_code error;
    // symlink_status does not follow links, so a link at the installer path never counts as the
    // updater's own, even one pointing at a regular file.
    if (!boost::filesystem::is_regular_file(boost::filesystem::symlink_status(installer.GetPath(), error)))
        return false;
    const std::int64_t size = GetFileSize(installer.GetPath());
    ConfirmRecord record;
    std::string reason;
    // Example: a 5000-byte file whose confirm file records 4999 is not ours, and neither is any
    // empty file.
    return size > 0 && ReadConfirmFile(installer.GetConfirmFilePath(), record, reason) && record.size == size;
}

// Removes the file at `path` when there is one; false with a record when it stays.
bool RemoveIfPresent(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    // boost::filesystem::remove reports no error when nothing exists at the path, so an absent
    // file counts as removed.
    boost::filesystem::remove(path, error);
    if (!error)
        return true;
    UPDATER_LOG(Download, error) << "Could not delete " << QuotedPath(path) << ": " << error.message();
    return false;
}
} // namespace

// The installer starts at Unknown with the description's versions; its status is set later by
// ComputeStatus or ticks.
ProductRecord::ProductRecord(const ProductDescription& inDescription, const boost::filesystem::path& installerPath)
    : description(inDescription),
      installer(inDescription.permalink, installerPath, UpdateStatus::Unknown, inDescription.localVersion,
                inDescription.latestVersion),
      downloader(std::make_shared<DownloaderBackgrounder>(inDescription.name))
{
}

// Default Dependencies leave the factory null, so the delegated constructor makes a
// ProductDescriptionFactory.
UpdateManager::UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost)
    : UpdateManager(scannerDefinitionPath, resourcesHost, Dependencies{})
{
}

UpdateManager::UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost,
                             const Dependencies& dependencies)
    : mScanner(scannerDefinitionPath, dependencies.registry),
      mResourcesHost(resourcesHost),
      mDescriptionFactory(dependencies.descriptionFactory ? dependencies.descriptionFactory
                                                          : std::make_shared<const ProductDescriptionFactory>())
{
    // The result is ignored: a failed Init switches logging off, and the manager works without a
    // log.
    UpdateManagerLog::Init();
    UPDATER_LOG(App, info) << "Initialize UpdateManager";
}

UpdateManager::~UpdateManager()
{
    try
    {
        UPDATER_LOG(App, info) << "Terminate UpdateManager";
        // Waits for a running installer; afterwards nothing points into the records any more.
        InstallThread::Kill();
        mInFlight.clear();
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(App, error) << "Error while terminating the update manager: " << e.what();
    }
    // The records' downloaders stop and wait for their transfers as the map goes.
}

void UpdateManager::SetProducts(const std::set<std::string>& skus)
{
    mRegisteredSkus = skus;
}

void UpdateManager::RefreshProduct(const std::string& sku)
{
    std::map<std::string, std::string> local;
    // An empty first member means the scanner did not find the product; the second holds its
    // version.
    const std::pair<std::string, std::string> found = mScanner.FindVersion(sku);
    if (!found.first.empty())
        local.emplace(sku, found.second);
    else if (mRegisteredSkus.count(sku) != 0)
        local.emplace(sku, kNotInstalled);
    // A product neither installed nor asked for: no request, no record, no event.
    if (local.empty())
        return;
    ComputeStatus(ProcessProductInfo(local));
}

void UpdateManager::RefreshProduct(const std::string& sku, const std::string& localVersion)
{
    // The given version is used as is: the scanner is not asked, and registration does not matter.
    ComputeStatus(ProcessProductInfo({{sku, localVersion}}));
}

void UpdateManager::RefreshAll()
{
    UPDATER_LOG(App, info) << "Create update manager data";
    std::map<std::string, std::string> local = mScanner.ScanAll();
    for (const std::string& sku : mRegisteredSkus)
        local.emplace(sku, kNotInstalled);
    std::map<std::string, ProductDescription> descriptions = ProcessProductInfo(local);
    for (auto it = mProducts.begin(); it != mProducts.end();)
    {
        // The install thread points into a record from its queueing until the manager takes it back.
        const bool kept = descriptions.count(it->first) != 0 || mInFlight.count(&it->second.installer) != 0 ||
                          IsQueued(it->second.installer.GetStatus());
        // Example: a product uninstalled and unregistered since the last refresh is erased, unless
        // its installer is queued or held by the install thread.
        it = kept ? std::next(it) : mProducts.erase(it);
    }
    ComputeStatus(std::move(descriptions));
}

ProductRecord& UpdateManager::GetProduct(const std::string& sku)
{
    ProductRecord* record = Find(sku);
    // An unknown SKU throws std::out_of_range rather than creating a record.
    if (record == nullptr)
        throw std::out_of_range("invalid map<K, T> key");
    return *record;
}

ProductRecord& UpdateManager::GetProductAt(std::size_t position)
{
    if (position >= mProducts.size())
        throw std::out_of_range("invalid map<K, T> key");
    // Positions follow SKU order in the map; each call walks from the start.
    return std::next(mProducts.begin(), static_cast<std::ptrdiff_t>(position))->second;
}

std::size_t UpdateManager::GetProductCount() const
{
    return mProducts.size();
}

bool UpdateManager::LaunchDownload(const std::string& sku, bool force)
{
    ProductRecord* record = Find(sku);
    if (record == nullptr)
    {
        UPDATER_LOG(Download, error) << "Could not find product info for " << sku << " while launching download";
        return false;
    }
    Installer& installer = record->installer;
    // Not even forced while the install thread holds the installer: the run owns its file and its status.
    const bool running = installer.GetStatus() == UpdateStatus::InstallInProgress;
    // Cleaning stops the downloader, removes the updater's own files and recomputes the status, so
    // the status is read again below.
    if (!running && (force || installer.GetStatus() == UpdateStatus::DownloadFailed))
        CleanInstaller(sku);
    const UpdateStatus status = installer.GetStatus();
    // Example: DownloadFailed without force is cleaned and then accepted whether it recomputes to
    // UpdateNeeded or stays failed. A forced call passes unless an install runs.
    if (running || (!force && status != UpdateStatus::UpdateNeeded && status != UpdateStatus::DownloadPaused &&
                    status != UpdateStatus::DownloadFailed))
    {
        UPDATER_LOG(Download, warning) << "Attempt to launch download for " << record->description.name << " ("
                                       << record->description.sku << ") but status is " << StatusName(status);
        return false;
    }
    UPDATER_LOG(Download, info) << "Launch download for " << record->description.name << " (" << record->description.sku
                                << ")";
    StartDownload(*record);
    return true;
}

bool UpdateManager::LaunchInstaller(const std::string& sku, bool silent)
{
    ProductRecord* record = Find(sku);
    if (record == nullptr)
    {
        UPDATER_LOG(Download, error) << "Could not find product info for " << sku << " while launching install";
        return false;
    }
    if (record->installer.GetStatus() != UpdateStatus::InstallerAvailable)
    {
        UPDATER_LOG(Download, warning) << "Attempt to launch installer for " << record->description.name << " ("
                                       << record->description.sku << ") but installer is not available.";
        return false;
    }
    record->installer.SetSilent(silent);
    // Nothing starts here: the next UpdateStates tick sees InstallerStart and queues the
    // installer.
    record->installer.SetStatus(UpdateStatus::InstallerStart);
    return true;
}

bool UpdateManager::StopDownload(const std::string& sku, bool wait)
{
    ProductRecord* record = Find(sku);
    if (record == nullptr)
    {
        UPDATER_LOG(Download, error) << "Could not find product info for " << sku << " while stopping download";
        return false;
    }
    UPDATER_LOG(Download, info) << "Stop download for " << record->description.name << " (" << record->description.sku
                                << ")";
    // Stop(true) waits for the transfer to end; CleanInstaller relies on this before it deletes
    // files.
    record->downloader->Stop(wait);
    return true;
}

bool UpdateManager::CleanInstaller(const std::string& sku)
{
    if (!StopDownload(sku, true))
        return false;
    // StopDownload fails only for an unknown SKU and no event fired since, so the record exists.
    ProductRecord& record = *Find(sku);
    Installer& installer = record.installer;
    // The installer file goes only when the updater put it there; its confirm and partial files carry names of
    // the updater's own.
    const bool own = IsOwnInstaller(installer);
    // A file at the installer path that the updater did not write stays; only the confirm and
    // partial files are removed then.
    if (own && !RemoveIfPresent(installer.GetPath()))
        return false;
    if (!RemoveIfPresent(installer.GetConfirmFilePath()) || !RemoveIfPresent(installer.GetPartialFilePath()))
        return false;
    installer.ComputeStatus(record.description.localVersion, record.description.latestVersion);
    return true;
}

void UpdateManager::UpdateStates()
{
    // Handlers may call back into the manager, even erase records: walk the SKUs and look each one up again
    // after anything that fires.
    std::vector<std::string> skus;
    // The SKUs are copied first because handlers fired during a tick may erase records and
    // invalidate map iterators.
    skus.reserve(mProducts.size());
    for (const auto& entry : mProducts)
        skus.push_back(entry.first);
    for (const std::string& sku : skus)
    {
        ProductRecord* record = Find(sku);
        if (record == nullptr)
            continue;
        const UpdateStatus before = record->installer.GetStatus();
        // False only for a status or download value with no case, and then no change event
        // follows.
        if (!TickProduct(sku, *record, before))
            continue;
        // TickProduct may have fired events whose handlers erased this record.
        record = Find(sku);
        if (record == nullptr)
            continue;
        const UpdateStatus after = record->installer.GetStatus();
        // The events TickProduct fires itself are separate; this one reports status changes only.
        if (after == before)
            continue;
        UPDATER_LOG(App, info) << "State for product " << record->description.name
                               << " (sku=" << record->description.sku << ")"
                               << " switch from " << StatusName(before) << " to " << StatusName(after);
        EventSource<ProductChangedEvent>::Fire(ProductChangedEvent{sku});
    }
}

bool UpdateManager::TickProduct(const std::string& sku, ProductRecord& record, UpdateStatus before)
{
    Installer& installer = record.installer;
    switch (before)
    {
    case UpdateStatus::DownloadInProgress:
        // By value: 3 is never produced but counts as stopped; any other unknown value skips the product.
        switch (static_cast<int>(record.downloader->GetStatus()))
        {
        case static_cast<int>(DownloadStatus::Idle):
            // Nothing is transferring yet, so the status waits for a later tick.
            return true;
        case static_cast<int>(DownloadStatus::Running):
            EventSource<DownloadProgressEvent>::Fire(
                DownloadProgressEvent{sku, record.downloader->GetProgress(), false});
            return true;
        case static_cast<int>(DownloadStatus::Stopped):
        case 3:
            // The next tick recomputes a paused product through the DownloadPaused case below.
            installer.SetStatus(UpdateStatus::DownloadPaused);
            return true;
        case static_cast<int>(DownloadStatus::Complete):
            CompleteDownload(sku, record);
            return true;
        case static_cast<int>(DownloadStatus::Failed):
            installer.SetStatus(UpdateStatus::DownloadFailed);
            return true;
        default:
            return false;
        }
    case UpdateStatus::DownloadPaused:
    case UpdateStatus::InstallerAvailable:
        // Both states are re-derived from the stored versions on every tick, so they follow
        // changes to the files and versions.
        installer.ComputeStatus(record.description.localVersion, record.description.latestVersion);
        return true;
    case UpdateStatus::InstallerStart:
        // The bytes that run must be the ones the server described in this run; what lies on disk beside the
        // installer (its confirm file) vouches for nothing.
        installer.SetExpected(Installer::Expected{record.description.size, record.description.checksum});
        installer.SetStatus(UpdateStatus::InstallInProgress);
        // On success the address goes into mInFlight, which keeps RefreshAll from erasing this
        // record until ProcessCompletedInstallers takes it back.
        if (InstallThread::Enqueue(&installer))
        {
            mInFlight.insert(&installer);
        }
        else
        {
            // Left at 8 the product would wait for ever: nothing will run it.
            UPDATER_LOG(Install, error) << "Could not queue the installer " << QuotedPath(installer.GetPath()) << " of "
                                        << record.description.name << " (" << sku << "): the install queue is full";
            installer.SetStatus(UpdateStatus::Error);
        }
        return true;
    case UpdateStatus::InstallComplete:
        // This fires on every tick while the status stays here, and the status check in
        // UpdateStates adds nothing, since the status does not change.
        EventSource<ProductChangedEvent>::Fire(ProductChangedEvent{sku});
        return true;
    case UpdateStatus::Unknown:
    case UpdateStatus::UpToDate:
    case UpdateStatus::UpdateNeeded:
    case UpdateStatus::DownloadFailed:
    case UpdateStatus::InstallInProgress:
    case UpdateStatus::PlatformNotSupported:
    case UpdateStatus::Error:
        return true;
    }
    return false; // a value above 11: skipped
}

void UpdateManager::CompleteDownload(const std::string& sku, ProductRecord& record)
{
    Installer& installer = record.installer;
    std::string error;
    // On failure the verified partial file stays, and a later download attempt can resume from it.
    if (!MoveVerifiedDownload(installer.GetPartialFilePath(), installer.GetPath(), error))
    {
        UPDATER_LOG(Download, error) << "Download of " << record.description.name << " (" << sku
                                     << ") failed: cannot move it to " << QuotedPath(installer.GetPath()) << ": "
                                     << error;
        installer.SetStatus(UpdateStatus::DownloadFailed);
        return;
    }
    // The confirm file records the checksum the downloader computed over the received bytes.
    if (!installer.WriteConfirmFile(record.downloader->GetComputedChecksum()))
    {
        // Without its confirm file the installer would count as someone else's and block every later download:
        // take back the file just put there.
        UPDATER_LOG(Download, error) << "Download of " << record.description.name << " (" << sku
                                     << ") failed: no confirm file for " << QuotedPath(installer.GetPath());
        RemoveIfPresent(installer.GetPath());
        installer.SetStatus(UpdateStatus::DownloadFailed);
        return;
    }
    installer.SetStatus(UpdateStatus::InstallerAvailable);
    EventSource<DownloadProgressEvent>::Fire(DownloadProgressEvent{sku, 100.0, true});
    // The handlers of the progress event may have erased or changed the record, so it is looked up
    // again.
    const ProductRecord* current = Find(sku);
    // While the download owned the files, ComputeStatus left the installer on its old URL. A newer
    // permalink is applied now by refreshing.
    if (current != nullptr && current->description.permalink != current->installer.GetUrl())
        RefreshProduct(sku);
}

void UpdateManager::ProcessCompletedInstallers()
{
    // At most one completed installer is taken per call; the owner's repeated calls drain the
    // rest.
    if (!InstallThread::CompletedAvailable())
        return;
    Installer* done = InstallThread::PopCompleted();
    if (done == nullptr)
        return;
    mInFlight.erase(done);
    auto it = mProducts.begin();
    // The installer lives inside its record, so the record is found by comparing addresses.
    while (it != mProducts.end() && &it->second.installer != done)
        ++it;
    // Without a holding record, the completed installer is logged and dropped, with no event.
    if (it == mProducts.end())
    {
        UPDATER_LOG(Install, error) << "Could not find product information for " << QuotedPath(done->GetPath())
                                    << " to process completed installer";
        return;
    }
    const std::string sku = it->first;
    UPDATER_LOG(Install, info) << "Installation of " << it->second.description.name << " ("
                               << QuotedPath(done->GetPath()) << ")"
                               << " complete with status " << StatusName(done->GetStatus());
    EventSource<ProductChangedEvent>::Fire(ProductChangedEvent{sku});
    // The refresh rescans the local version, so a successful install moves the product on from its
    // old version.
    RefreshProduct(sku);
}

void UpdateManager::LaunchAll()
{
    for (auto& entry : mProducts)
    {
        Installer& installer = entry.second.installer;
        const UpdateStatus status = installer.GetStatus();
        // Downloads start without the cleaning a forced LaunchDownload does; an existing foreign
        // file is left to StartDownload.
        if (status == UpdateStatus::UpdateNeeded || status == UpdateStatus::DownloadPaused)
            StartDownload(entry.second);
        else if (status == UpdateStatus::InstallerAvailable)
            installer.SetStatus(UpdateStatus::InstallerStart);
    }
}

bool UpdateManager::IsDownloading(const std::string& sku) const
{
    const auto found = mProducts.find(sku);
    // mProducts is searched directly because Find is not const.
    return found != mProducts.end() && found->second.downloader->GetStatus() == DownloadStatus::Running;
}

void UpdateManager::SetOnline(bool online)
{
    mOnline = online;
}

std::map<std::string, ProductDescription>
UpdateManager::ProcessProductInfo(const std::map<std::string, std::string>& local)
{
    // CTiming measures the whole call, requests included, until it leaves scope.
    const CTiming timing("ProcessProductInfo", true);
    UPDATER_LOG(Resources, info) << "Getting descriptions for all products";
    std::map<std::string, ProductDescription> result;
    for (const auto& [sku, localVersion] : local)
    {
        // Each requested SKU gets a placeholder first, so offline runs and failed requests still
        // yield an entry with its local version.
        ProductDescription placeholder;
        placeholder.sku = sku;
        placeholder.localVersion = localVersion;
        result.emplace(sku, placeholder);
    }
    if (!mOnline)
        return result;
    for (const auto& [sku, localVersion] : local)
    {
        try
        {
            const std::string url = mResourcesHost + MakeResourcesPath(sku, kResourcesPlatform, kResourcesVersion);
            boost::property_tree::ptree tree;
            if (mHttp.GetJson(url, tree))
            {
                const ResourcesReply reply(tree);
                ProductDescription description;
                if (!reply.IsValid())
                    UPDATER_LOG(Resources, warning)
                        << "Could not get product information for " << sku << ": invalid resource data";
                else if (mDescriptionFactory->Create(sku, localVersion, reply.GetResource(), description) &&
                         description.sku == sku)
                    result[sku] = description;
                else
                    UPDATER_LOG(Resources, warning)
                        << "Could not get product information for " << sku << ": invalid description data";
            }
            else if (mHttp.GetState() == HttpClientState::ConnectionFailed)
            {
                UPDATER_LOG(Resources, error) << "Could not connect to resources server.";
                // After a connection failure no further requests are made; the remaining SKUs keep
                // their placeholders.
                break;
            }
            else
            {
                UPDATER_LOG(Resources, warning) << "Could not get product information for " << sku
                                                << ": invalid response (no response or invalid json format)";
            }
        }
        catch (const std::exception& e)
        {
            // The product keeps its placeholder, like any other failed request.
            UPDATER_LOG(Resources, warning) << "Could not get product information for " << sku << ": " << e.what();
        }
    }
    return result;
}

void UpdateManager::ComputeStatus(std::map<std::string, ProductDescription> descriptions)
{
    for (auto& entry : descriptions)
    {
        const std::string& sku = entry.first;
        const CTiming timing("Compute status " + sku, true);
        ProductRecord* record = Find(sku);
        if (record == nullptr)
        {
            // The download path comes from the permalink, or from the SKU when the permalink's
            // last part is not a safe name.
            const boost::filesystem::path path = GetDownloadPath(entry.second.permalink, sku);
            record = &mProducts
                          .emplace(std::piecewise_construct, std::forward_as_tuple(sku),
                                   std::forward_as_tuple(entry.second, path))
                          .first->second;
            // A new record is not passed through installer.ComputeStatus in this pass; it only
            // gets its platform check and its first ProductChangedEvent.
            ApplyPlatformRange(*record);
            EventSource<ProductChangedEvent>::Fire(ProductChangedEvent{sku});
            continue;
        }
        // The new description replaces the old one completely, placeholders included.
        record->description = std::move(entry.second);
        Installer& installer = record->installer;
        // While a download or install owns the files, the installer keeps its URL and path;
        // CompleteDownload refreshes once the download ends.
        if (installer.GetUrl() != record->description.permalink && !OwnsInstallerFiles(installer.GetStatus()))
            installer.SetSource(record->description.permalink, GetDownloadPath(record->description.permalink, sku));
        installer.ComputeStatus(record->description.localVersion, record->description.latestVersion);
        ApplyPlatformRange(*record);
    }
    DumpLocalData();
    // The list event fires once, after every record of this pass is updated and logged.
    EventSource<ProductListChangedEvent>::Fire(ProductListChangedEvent{});
}

void UpdateManager::DumpLocalData()
{
    UPDATER_LOG(App, info) << "Local computed data:";
    for (const auto& [sku, record] : mProducts)
    {
        const ProductDescription& description = record.description;
        UPDATER_LOG(App, info) << "  " << description.name;
        UPDATER_LOG(App, info) << "\tURL:            " << description.permalink;
        UPDATER_LOG(App, info) << "\tLatest Version: " << description.latestVersion;
        UPDATER_LOG(App, info) << "\tSKU:            " << description.sku;
        UPDATER_LOG(App, info) << "\tInstaller URL:           " << record.installer.GetUrl();
        UPDATER_LOG(App, info) << "\tInstaller file:          " << QuotedPath(record.installer.GetPath());
        UPDATER_LOG(App, info) << "\tInstaller status:        " << StatusName(record.installer.GetStatus());
        UPDATER_LOG(App, info) << "\tLocal version: " << description.localVersion;
    }
}

ProductRecord* UpdateManager::Find(const std::string& sku)
{
    const auto found = mProducts.find(sku);
    return found == mProducts.end() ? nullptr : &found->second;
}

void UpdateManager::StartDownload(ProductRecord& record)
{
    Installer& installer = record.installer;
    const boost::filesystem::path path = installer.GetPath();
    // Downloads need not exist on a fresh account.
    if (path.has_parent_path())
    {
        boost::system::error_code error;
        boost::filesystem::create_directories(path.parent_path(), error);
        // A failure is only logged; the download still starts.
        if (error)
            UPDATER_LOG(Download, error) << "Could not create the folder " << QuotedPath(path.parent_path()) << ": "
                                         << error.message();
    }
    // Whatever lies at the installer path now is not ours (our confirmed installer is cleaned before a forced
    // download, and 2, 4 and 5 have none): it is never replaced, and the download goes to a free name beside it.
    if (SomethingAt(path))
    {
        const boost::filesystem::path other = NextFreeInstallerPath(path);
        if (other.empty())
        {
            UPDATER_LOG(Download, error) << "Download of " << record.description.name << " (" << record.description.sku
                                         << ") failed: " << QuotedPath(path)
                                         << " already exists and was not written by the updater, and no other name"
                                         << " is free";
            installer.SetStatus(UpdateStatus::DownloadFailed);
            return;
        }
        UPDATER_LOG(Download, warning) << QuotedPath(path) << " already exists and was not written by the updater: "
                                       << record.description.name << " (" << record.description.sku
                                       << ") is downloaded to " << QuotedPath(other);
        // The URL stays the same; only the path changes, and the partial and confirm names follow
        // the new installer path.
        installer.SetSource(installer.GetUrl(), other);
    }
    DownloaderBackgrounder::Data job;
    job.url = installer.GetUrl();
    job.outputFile = installer.GetPartialFilePath().string();
    job.checksum = record.description.checksum;
    job.size = record.description.size;
    // The partial file as it is now (a transfer stopped since the last status computation may have added to it).
    job.offset = GetFileSize(installer.GetPartialFilePath());
    record.downloader->Start(std::move(job));
    // The status is set after Start, so the next tick reads the downloader's state.
    installer.SetStatus(UpdateStatus::DownloadInProgress);
}

void UpdateManager::ApplyPlatformRange(ProductRecord& record)
{
    // Only UpdateNeeded turns into PlatformNotSupported; a product already downloading or
    // installed keeps its status.
    if (record.installer.GetStatus() == UpdateStatus::UpdateNeeded && !record.description.IsPlatformSupported())
        record.installer.SetStatus(UpdateStatus::PlatformNotSupported);
}

bool UpdateManager::IsQueued(UpdateStatus status)
{
    // Statuses in which the install thread holds the installer or is about to be given it.
    return status == UpdateStatus::InstallerStart || status == UpdateStatus::InstallInProgress;
}

bool UpdateManager::OwnsInstallerFiles(UpdateStatus status)
{
    // Statuses in which a transfer or an install may be using the installer, partial or confirm
    // file, so its path must not change.
    return status == UpdateStatus::DownloadInProgress || status == UpdateStatus::DownloadPaused || IsQueued(status);
}
} // namespace Velmaro::UpdateManager
