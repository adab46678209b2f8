/*
 * Checks how a resources reply is judged and what it logs, and how the query path encodes a SKU.
 * The reply object is built from a parsed tree. IsValid tells whether total matches the number of
 * resources, and GetResource hands back the first resource, or an empty tree when the reply is
 * invalid. A fresh UpdaterLogSession per case captures the records, which are found by the
 * resource channel label.
 */
#include "updatemanager/src/resources/ResourcesReply.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/updatemanager/resources/JsonTree.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"

using namespace Velmaro::UpdateManager;
using lumbra_test::updater::Json;
using lumbra_test::updater::UpdaterLogSession;

// Each reply shape with its verdict and the one record it leaves on the resources channel (none when valid:
// "Parsing n resources" is a debug record, below what the file keeps).
TEST(ResourcesReply, ChecksTotalAgainstTheResourcesAndLogsWhy)
{
    // Total may be a number or a numeric string. A count mismatch in either direction, or a
    // negative total, is an error. Empty or non-array resources give a warning even when total is
    // 0. A missing key gives a bad-path error, and a total such as "1x" or an object gives a
    // bad-data error.
    const struct
    {
        const char* json;
        bool valid;
        const char* record; // the whole record after the channel label, or its start
    } cases[] = {
        {R"({"total": 2, "resources": [{"name": "first"}, {"name": "second"}]})", true, nullptr},
        {R"({"total": "1", "resources": [{"name": "first", "extra": [1, 2]}]})", true, nullptr},
        {R"({"total": 3, "resources": [{"name": "first"}, {"name": "second"}]})", false,
         "<error> Invalid resources: got 2 while total indicates 3"},
        {R"({"total": 1, "resources": [{"name": "first"}, {"name": "second"}]})", false,
         "<error> Invalid resources: got 2 while total indicates 1"},
        {R"({"total": -1, "resources": [{"name": "first"}]})", false,
         "<error> Invalid resources: got 1 while total indicates -1"},
        {R"({"total": 0, "resources": []})", false, "<warning> Resource is empty"},
        {R"({"total": 2, "resources": []})", false, "<warning> Resource is empty"},
        {R"({"total": 1, "resources": "text"})", false, "<warning> Resource is empty"},
        {R"({"resources": [{"name": "first"}]})", false, "<error> Ptree bad path exception: No such node (total)"},
        {R"({"total": 1})", false, "<error> Ptree bad path exception: No such node (resources)"},
        {R"({})", false, "<error> Ptree bad path exception: No such node (total)"},
        {R"({"total": "x", "resources": [{"name": "first"}]})", false, "<error> Ptree bad data exception: "},
        {R"({"total": "1x", "resources": [{"name": "first"}]})", false, "<error> Ptree bad data exception: "},
        {R"({"total": {"n": 1}, "resources": [{"name": "first"}]})", false, "<error> Ptree bad data exception: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        // A new session per case, so only this case's records are counted.
        const UpdaterLogSession log;
        const ResourcesReply reply(Json(c.json));
        EXPECT_EQ(reply.IsValid(), c.valid);
        const auto records = log.LinesContaining("| resource |  ");
        if (c.valid)
        {
            EXPECT_EQ(reply.GetResource().get<std::string>("name"), "first");
            EXPECT_TRUE(records.empty());
            continue;
        }
        // An invalid reply hands out an empty tree rather than a partial resource.
        EXPECT_TRUE(reply.GetResource().empty());
        ASSERT_EQ(records.size(), 1u);
        // 14 is the length of the label "| resource |  ", so record begins at the severity tag.
        const std::string record = records.front().substr(records.front().find("| resource |  ") + 14);
        // A prefix match, since bad-data records go on with the parser's own message.
        EXPECT_EQ(record.rfind(c.record, 0), 0u) << record;
    }
}

TEST(ResourcesReply, PathEncodesTheSkuAsOneSegment)
{
    const struct
    {
        const char* sku;
        const char* path;
    } cases[] = {
        {"lumbra-demo", "/api/resources/soft/lumbra-demo/windows/latest"},
        {"Lumbra_Q.2~x", "/api/resources/soft/Lumbra_Q.2~x/windows/latest"},
        {"a/b c?#", "/api/resources/soft/a%2Fb%20c%3F%23/windows/latest"},
        {"50%&x=1", "/api/resources/soft/50%25%26x%3D1/windows/latest"},
        {"u:p@h", "/api/resources/soft/u%3Ap%40h/windows/latest"},
        {"\xC3\xA9t\xC3\xA9", "/api/resources/soft/%C3%A9t%C3%A9/windows/latest"},
        {"", "/api/resources/soft//windows/latest"},
    };
    // Letters, digits and - _ . ~ stay as they are. The other characters here, including each byte
    // of a UTF-8 character, become % followed by two uppercase hex digits. An empty SKU leaves an
    // empty segment.
    for (const auto& c : cases)
        EXPECT_EQ(MakeResourcesPath(c.sku, "windows", "latest"), c.path) << c.sku;
}
