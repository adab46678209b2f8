/*
 * Checks where the resources server address comes from, and that a full query built from that
 * address and MakeResourcesPath reaches a loopback server with the SKU as one encoded path
 * segment. ScopedServerUrl sets or removes the address variable for one scope and then puts back
 * what was there before, so cases do not leak into each other or into later tests. The second test
 * also runs the reply through ResourcesReply and ProductDescriptionFactory, as the update manager
 * does.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "tests/support/TestEnv.h"
#include "tests/updatemanager/support/LoopbackServer.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/http/HttpClient.h"
#include "updatemanager/src/resources/ProductDescription.h"
#include "updatemanager/src/resources/ResourcesReply.h"
#include "updatemanager/src/resources/ServerConfig.h"

using namespace Velmaro::UpdateManager;
using namespace lumbra_test::updater;

namespace
{
// Sets (or, with nullopt, removes) the server address variable for a scope.
class ScopedServerUrl
{
public:
    // Records the earlier value first, because setting or removing the variable would lose it.
    explicit ScopedServerUrl(const std::optional<std::string>& value)
    {
        if (const char* old = std::getenv(kServerUrlEnvironment))
            mOld = old;
        if (value)
            setenv(kServerUrlEnvironment, value->c_str(), 1);
        else
            unsetenv(kServerUrlEnvironment);
    }
    // Restores the saved value, or removes the variable if it was unset before the scope.
    ~ScopedServerUrl()
    {
        if (mOld)
            setenv(kServerUrlEnvironment, mOld->c_str(), 1);
        else
            unsetenv(kServerUrlEnvironment);
    }
    // Not copyable, so each saved value is restored by exactly one destructor.
    ScopedServerUrl(const ScopedServerUrl&) = delete;
    ScopedServerUrl& operator=(const ScopedServerUrl&) = delete;

private:
    std::optional<std::string> mOld;
};
} // namespace

TEST(ResourcesQuery, ServerUrlFromTheEnvironmentElseTheBuild)
{
    const std::string built = lumbra_test::EnvPath("LUMBRA_TEST_BUILD_SERVER_URL");
    const struct
    {
        std::optional<std::string> environment;
        std::string url;
    } cases[] = {
        {std::nullopt, built},
        {"", built},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"https://resources.test//", "https://resources.test"},
    };
    for (const auto& c : cases)
    {
        const ScopedServerUrl env(c.environment);
        EXPECT_EQ(GetResourcesServerUrl(), c.url) << c.environment.value_or("(unset)");
    }
}

// The whole query as the update manager runs it: address, path, GetJson, reply check, description. The server
// sees the SKU as one encoded segment.
TEST(ResourcesQuery, SkuReachesTheServerAsOneSegment)
{
    const struct
    {
        const char* sku;
        const char* target;
    } cases[] = {
        {"lumbra-demo", "/api/resources/soft/lumbra-demo/windows/latest"},
        {"a/b c?#", "/api/resources/soft/a%2Fb%20c%3F%23/windows/latest"},
    };
    const UpdaterLogSession log;
    LoopbackServer server;
    // The trailing slash checks that the trimmed address joins the path with a single slash.
    const ScopedServerUrl env(server.BaseUrl() + "/");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sku);
        // Cleared per case, so the journal holds only this case's request.
        server.ClearJournal();
        server.SetRoute(c.target, JsonReply(std::string(R"({"total": 1, "resources": [{"product_sku": ")") + c.sku +
                                            R"(", "name": "Demo", "version": "1.2", "permalink": "https://127.0.0.1/s",
                                            "resources_site_link": "https://127.0.0.1/site"}]})"));
        HttpClient client;
        boost::property_tree::ptree json;
        ASSERT_TRUE(client.GetJson(
            GetResourcesServerUrl() + MakeResourcesPath(c.sku, kResourcesPlatform, kResourcesVersion), json));
        const auto journal = server.Journal();
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal.front().target, c.target);

        const ResourcesReply reply(json);
        ASSERT_TRUE(reply.IsValid());
        ProductDescription description;
        // With no links member, the product page falls back to resources_site_link, and the served
        // version 1.2 must number above the local 1.0.
        ASSERT_TRUE(ProductDescriptionFactory().Create(c.sku, "1.0", reply.GetResource(), description));
        EXPECT_EQ(description.sku, c.sku);
        EXPECT_EQ(description.productPage, "https://127.0.0.1/site");
        EXPECT_GT(VersionToNumber(description.latestVersion), VersionToNumber(description.localVersion));
    }
}
