// The update manager's refresh against the loopback server: which products are asked for, how each kind of
// answer ends, the records' order and the data dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/updatemanager/manager/ManagerFixture.h"

namespace
{
using namespace lumbra_test::updater;
using lumbra_test::WriteFile;

using RefreshTest = ManagerTest;

// "NOPE" is neither registered (only "OTHER" is) nor installed, so its refresh sends no request,
// makes no record and fires no event.
TEST_F(RefreshTest, ProductNeitherInstalledNorRegisteredIsNotAskedFor)
{
    MakeManager();
    manager->SetProducts({"OTHER"});
    manager->RefreshProduct("NOPE");
    EXPECT_TRUE(server.Journal().empty());
    EXPECT_EQ(manager->GetProductCount(), 0U);
    EXPECT_TRUE(journal.events.empty());
    EXPECT_FALSE(Logged("Getting descriptions for all products"));
}

// The port refuses connections, so every product's refresh fails at connecting.
TEST_F(RefreshTest, UnreachableServerIsAskedOnceForAllProducts)
{
    MakeManager("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()));
    manager->SetProducts({"A", "B", "C"});
    manager->RefreshAll();
    // The connection failure is logged once for the three products, not once per product.
    EXPECT_EQ(log.LinesContaining("Connection to server error:").size(), 1U);
    const std::vector<std::string> errors = log.LinesContaining("Could not connect to resources server.");
    ASSERT_EQ(errors.size(), 1U);
    // The error is written on the resource channel at error level.
    EXPECT_NE(errors[0].find("| resource | "), std::string::npos);
    EXPECT_NE(errors[0].find("<error> "), std::string::npos);
    ASSERT_EQ(manager->GetProductCount(), 3U);
    for (const char* sku : {"A", "B", "C"})
    {
        EXPECT_EQ(Status(sku), UpdateStatus::Unknown) << sku;
        // Records are still made for every product, at Unknown and with local version
        // "not_installed".
        EXPECT_EQ(manager->GetProduct(sku).description.localVersion, "not_installed") << sku;
    }
    // One product event per SKU in order, then a single list event.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"product A", "product B", "product C", "list"}));
}

TEST_F(RefreshTest, EachKindOfAnswer)
{
    struct Case
    {
        const char* what;
        Reply reply;
        bool online;
        const char* logged; // after "Could not get product information for S"; empty: none
        UpdateStatus status;
    };
    Resource good;
    good.sku = "S";
    good.permalink = "http://127.0.0.1:1/files/setup.bin";
    // The permalink is never fetched here; only the description is checked.
    good.checksum = Md5("x");
    Resource otherSku = good;
    otherSku.productSku = "T";
    Resource narrowPlatform = good;
    // A platform_max_version of "1.0" puts the platform out of range, which gives
    // PlatformNotSupported.
    narrowPlatform.extra = R"(, "platform_max_version": "1.0")";
    // otherSku answers with product_sku "T" for a request about S. A total of 2 does not match the
    // single resource. "{total: 1" is not valid JSON.
    const Case cases[] = {
        {"a valid description", JsonReply(ResourcesJson(good)), true, "", UpdateStatus::UpdateNeeded},
        {"outside the platform range", JsonReply(ResourcesJson(narrowPlatform)), true, "",
         UpdateStatus::PlatformNotSupported},
        {"offline: no request", JsonReply(ResourcesJson(good)), false, "", UpdateStatus::Unknown},
        {"another product's SKU", JsonReply(ResourcesJson(otherSku)), true, ": invalid description data",
         UpdateStatus::Unknown},
        {"total differs from the resources", JsonReply(ResourcesJson(good, 2)), true, ": invalid resource data",
         UpdateStatus::Unknown},
        {"not JSON", JsonReply("{total: 1"), true, ": invalid response (no response or invalid json format)",
         UpdateStatus::Unknown},
        {"404", StatusReply(404), true, ": invalid response (no response or invalid json format)",
         UpdateStatus::Unknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        server.ClearJournal();
        server.SetRoute(ResourcesTarget("S"), c.reply);
        const std::size_t mark = log.Lines().size();
        MakeManager();
        // When offline, the refresh sends no request, and the status stays Unknown.
        manager->SetOnline(c.online);
        manager->SetProducts({"S"});
        manager->RefreshProduct("S");

        const std::vector<JournalEntry> requests = server.Journal();
        ASSERT_EQ(requests.size(), c.online ? 1U : 0U);
        if (c.online)
        {
            EXPECT_EQ(requests[0].target, ResourcesTarget("S"));
        }
        std::vector<std::string> expected;
        // An empty logged string means no failure message is expected; the test looks at its first
        // character.
        if (*c.logged != '\0')
            expected.push_back(std::string("Could not get product information for S") + c.logged);
        EXPECT_EQ(MessagesSince(mark, "Could not get product information for "), expected);
        EXPECT_EQ(Status("S"), c.status);
        // Dropped so that each case starts with a fresh manager.
        manager.reset();
    }
}

// Records are ordered by raw bytes: 'B' (0x42) comes before 'a' (0x61), which comes before 'b'
// (0x62), so index 0 is "B" and index 2 is "b".
TEST_F(RefreshTest, RecordsInByteOrderAndMissingProductThrows)
{
    MakeManager();
    for (const char* sku : {"b", "B", "a"})
    {
        Resource resource;
        resource.sku = sku;
        resource.name = std::string("Name ") + sku;
        Publish(resource);
    }
    manager->SetProducts({"b", "B", "a"});
    manager->RefreshAll();
    ASSERT_EQ(manager->GetProductCount(), 3U);
    EXPECT_EQ(manager->GetProductAt(0).description.sku, "B");
    EXPECT_EQ(manager->GetProductAt(2).description.sku, "b");
    EXPECT_EQ(manager->GetProduct("a").description.name, "Name a");
    // With three records, index 3 is past the end.
    EXPECT_THROW(manager->GetProductAt(3), std::out_of_range);
    try
    {
        manager->GetProduct("c");
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        // GetProduct passes on the map lookup's own exception and message.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    // Created once each; a second pass changes no record and only tells the list changed.
    journal.events.clear();
    manager->RefreshAll();
    // A second pass over the same products makes no product events, only the list event.
    EXPECT_EQ(journal.events, std::vector<std::string>{"list"});
}

// The dump lists each record's description and installer fields on the app channel.
TEST_F(RefreshTest, DumpOfLocalData)
{
    // A Downloads folder whose name needs the quoting rule of log paths.
    ScopedEnv downloads("XDG_DOWNLOAD_DIR", temp / "Down\"&loads");
    // Made after the environment change, so the manager uses the odd Downloads path.
    MakeManager();
    Resource resource;
    resource.sku = "S";
    resource.name = "Soft";
    resource.version = "3.1";
    resource.permalink = server.Url("/files/setup.bin?x=1");
    Publish(resource);
    manager->RefreshProduct("S", "2.0");

    // The quoting turns each " into &" and each & into &&, then wraps the whole path in quotes:
    // Down"&loads becomes Down&"&&loads.
    const std::string path = "\"" + temp.Path() + "/Down&\"&&loads/setup.bin\"";
    const std::vector<std::string> expected = {
        "Local computed data:",
        "  Soft",
        "\tURL:            " + resource.permalink,
        "\tLatest Version: 3.1",
        "\tSKU:            S",
        "\tInstaller URL:           " + resource.permalink,
        "\tInstaller file:          " + path,
        "\tInstaller status:        update needed",
        "\tLocal version: 2.0",
    };
    // The app channel's lines (a download worker starting writes on another channel meanwhile).
    std::vector<std::string> lines;
    for (const std::string& line : log.LinesContaining("| app      |  <info> "))
        lines.push_back(Message(line));
    const auto start = std::find(lines.begin(), lines.end(), "Local computed data:");
    ASSERT_NE(start, lines.end());
    // Takes at most nine lines from the header, so a dump cut short compares unequal instead of
    // reading past the end.
    EXPECT_EQ(std::vector<std::string>(start, start + std::min<std::ptrdiff_t>(lines.end() - start, 9)), expected);
}

// A full refresh covers the products found on disk plus the registered ones, and drops a record
// once neither applies.
TEST_F(RefreshTest, FullRefreshAddsInstalledProductsAndDropsOthers)
{
    // One product found on disk by the scanner, one registered only.
    WriteFile(log.Home() + "/Apps/inst.bin", "no version record");
    // The scanner definition has one rule pointing at a file under <user>\Apps; that file has no
    // version record, so the local version becomes "unknown".
    const std::string definition = temp / "scanner.json";
    WriteFile(definition,
              R"({"scanner": [{"name": "Inst", "sku": "INST", "rules": [{"file": "<user>\\Apps\\inst.bin"}]}]})");
    MakeManager(server.BaseUrl(), {}, definition);
    manager->SetProducts({"REG"});
    manager->RefreshAll();
    ASSERT_EQ(manager->GetProductCount(), 2U);
    EXPECT_EQ(manager->GetProduct("INST").description.localVersion, "unknown");
    EXPECT_EQ(manager->GetProduct("REG").description.localVersion, "not_installed");
    // One description request per product.
    EXPECT_EQ(server.Journal().size(), 2U);

    // With no registered products, REG is dropped, while INST stays because it is still found on
    // disk.
    manager->SetProducts({});
    manager->RefreshAll();
    EXPECT_EQ(manager->GetProductCount(), 1U);
    EXPECT_THROW(manager->GetProduct("REG"), std::out_of_range);
    // The manager logs this line as it builds its data.
    EXPECT_TRUE(Logged("Create update manager data"));
}
} // namespace
