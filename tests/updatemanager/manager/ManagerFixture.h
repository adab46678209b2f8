#pragma once

// The update manager against the loopback server, with its own log, home and Downloads folders, and a journal
// of the events it fires.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/manager/EventSource.h"
#include "updatemanager/src/manager/UpdateManager.h"
#include "updatemanager/src/manager/UpdateStatus.h"

namespace Velmaro::UpdateManager
{
// Statuses in test messages by their number and log name.
inline void PrintTo(UpdateStatus status, std::ostream* out)
{
    *out << static_cast<int>(status) << " (" << StatusName(status) << ")";
}
} // namespace Velmaro::UpdateManager

namespace lumbra_test::updater
{
using Velmaro::UpdateManager::DownloadProgressEvent;
using Velmaro::UpdateManager::IEventListener;
using Velmaro::UpdateManager::ProductChangedEvent;
using Velmaro::UpdateManager::ProductListChangedEvent;
using Velmaro::UpdateManager::ProductRecord;
using Velmaro::UpdateManager::UpdateStatus;
using Manager = Velmaro::UpdateManager::UpdateManager;
using lumbra_test::ScopedEnv;

inline std::string Md5(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// The message part of a log line ("[stamp]: | app      |  <info> message").
inline std::string Message(const std::string& line)
{
    const std::size_t start = line.find("> ");
    return start == std::string::npos ? line : line.substr(start + 2);
}

// What the server says about one product.
struct Resource
{
    std::string sku;
    std::string version = "2.0.0.0";
    std::string permalink;
    std::string name = "Product";
    std::int64_t size = 0;
    std::string checksum;
    std::string productSku; // empty: the SKU
    std::string extra;      // more members, with a leading ","
};

inline std::string ResourcesJson(const Resource& r, int total = 1)
{
    std::ostringstream json;
    json << R"({"total": )" << total << R"(, "resources": [{"name": ")" << r.name << R"(", "product_sku": ")"
         << (r.productSku.empty() ? r.sku : r.productSku) << R"(", "version": ")" << r.version << R"(", "permalink": ")"
         << r.permalink << R"(", "resources_site_link": "http://127.0.0.1/site", "size": )" << r.size
         << R"(, "checksum": ")" << r.checksum << '"' << r.extra << "}]}";
    return json.str();
}

inline std::string ResourcesTarget(const std::string& sku)
{
    return "/api/resources/soft/" + sku + "/windows/latest";
}

// Every event as one text: "list", "product <sku>", "progress <sku> <progress> <complete>".
class EventJournal : public IEventListener<ProductListChangedEvent>,
                     public IEventListener<ProductChangedEvent>,
                     public IEventListener<DownloadProgressEvent>
{
public:
    void Attach(Manager& manager)
    {
        manager.AddListener(static_cast<IEventListener<ProductListChangedEvent>*>(this));
        manager.AddListener(static_cast<IEventListener<ProductChangedEvent>*>(this));
        manager.AddListener(static_cast<IEventListener<DownloadProgressEvent>*>(this));
    }
    void HandleEvent(const ProductListChangedEvent& /*event*/) override { events.emplace_back("list"); }
    void HandleEvent(const ProductChangedEvent& event) override { events.push_back("product " + event.sku); }
    void HandleEvent(const DownloadProgressEvent& event) override
    {
        progress.push_back(event);
        events.push_back("progress " + event.sku);
    }

    std::vector<std::string> events;
    std::vector<DownloadProgressEvent> progress;
};

// Members are public: table rows prepare their case through lambdas taking the fixture.
class ManagerTest : public ::testing::Test
{
public:
    // Downloads lies under the temporary folder and does not exist yet.
    ManagerTest() : mDownloadsEnv("XDG_DOWNLOAD_DIR", temp / "Downloads") {}

    void MakeManager(const std::string& resourcesHost, const Manager::Dependencies& dependencies = {},
                     const std::string& definition = "")
    {
        manager = std::make_unique<Manager>(definition, resourcesHost, dependencies);
        journal.Attach(*manager);
    }
    void MakeManager() { MakeManager(server.BaseUrl()); }

    std::string Downloads() const { return temp / "Downloads"; }
    std::string DownloadPath(const std::string& name) const { return Downloads() + "/" + name; }

    void Publish(const Resource& resource, int total = 1)
    {
        server.SetRoute(ResourcesTarget(resource.sku), JsonReply(ResourcesJson(resource, total)));
    }
    // A product whose installer the server serves at /files/<file> (size and MD5 in its description).
    Resource PublishWithInstaller(const std::string& sku, const std::string& file, const std::string& bytes,
                                  Reply fileReply)
    {
        Resource resource;
        resource.sku = sku;
        resource.name = "Product " + sku;
        resource.permalink = server.Url("/files/" + file);
        resource.size = static_cast<std::int64_t>(bytes.size());
        resource.checksum = Md5(bytes);
        Publish(resource);
        server.SetRoute("/files/" + file, std::move(fileReply));
        return resource;
    }

    UpdateStatus Status(const std::string& sku) { return manager->GetProduct(sku).installer.GetStatus(); }

    // Ticks until `done` holds; false after 10 s.
    // Ticks the manager until `done`; the bound only ends a hang.
    bool TickUntil(const std::function<bool()>& done)
    {
        return lumbra_test::WaitUntil(
            [&] {
                manager->UpdateStates();
                return done();
            },
            lumbra_test::kHangBound, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    }
    bool TickWhile(const std::string& sku, UpdateStatus status)
    {
        return TickUntil([&] { return Status(sku) != status; });
    }

    std::vector<std::string> Messages(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const std::string& line : log.LinesContaining(text))
            found.push_back(Message(line));
        return found;
    }
    // Messages containing `text` among the lines after the first `mark` ones (log.Lines().size() taken before).
    std::vector<std::string> MessagesSince(std::size_t mark, const std::string& text) const
    {
        const std::vector<std::string> lines = log.Lines();
        std::vector<std::string> found;
        for (std::size_t i = mark; i < lines.size(); ++i)
        {
            if (lines[i].find(text) != std::string::npos)
                found.push_back(Message(lines[i]));
        }
        return found;
    }
    bool Logged(const std::string& text) const { return !log.LinesContaining(text).empty(); }

    UpdaterLogSession log;
    TempFolder temp;
    LoopbackServer server;
    EventJournal journal;
    std::unique_ptr<Manager> manager;

private:
    ScopedEnv mDownloadsEnv;
};
} // namespace lumbra_test::updater
