/*
 * Checks how a product description is built from one resource of the server's JSON reply, how
 * version text is packed into a number, and how platform bounds are judged against the system
 * version. Create is fed trees from Json, and its results are compared field by field through
 * Fields. Refusals are compared against Sentinel, so an untouched record can be told apart from
 * one that was written. The platform and system-version tests inject a version with
 * ScopedSystemVersion. Once that scope ends, GetSystemVersion reports the kernel release again.
 */
#include "updatemanager/src/resources/ProductDescription.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include <sys/utsname.h>

#include "tests/updatemanager/resources/JsonTree.h"
#include "updatemanager/src/resources/SystemVersion.h"

using namespace Velmaro::UpdateManager;
using lumbra_test::updater::Json;

namespace
{
// Ties every field by reference, so one EXPECT_EQ compares whole records and prints each field on
// a mismatch.
auto Fields(const ProductDescription& d)
{
    return std::tie(d.localVersion, d.name, d.sku, d.latestVersion, d.permalink, d.productPage, d.platformMinVersion,
                    d.platformMaxVersion, d.platformDisplayVersion, d.size, d.checksum);
}

// Every string field is "old" and size is 77, values no case writes, so a refusal that touched
// nothing leaves Fields equal to a fresh Sentinel.
ProductDescription Sentinel()
{
    ProductDescription d;
    d.localVersion = d.name = d.sku = d.latestVersion = d.permalink = d.productPage = "old";
    d.platformMinVersion = d.platformMaxVersion = d.platformDisplayVersion = d.checksum = "old";
    d.size = 77;
    return d;
}
} // namespace

TEST(ProductDescription, CreateFillsEveryFieldFromItsKey)
{
    // Size arrives as a string and must come out as the number 1234. The product page is taken
    // from links.product_page.href even though resources_site_link is also present, and the
    // unknown key is ignored.
    const auto resource = Json(R"({"product_sku": "lumbra-demo", "name": "Lumbra Demo", "version": "1.2.3",
        "permalink": "https://127.0.0.1/files/setup.sh", "links": {"product_page": {"href": "https://127.0.0.1/p"}},
        "resources_site_link": "https://127.0.0.1/site", "platform_min_version": "6.1",
        "platform_max_version": "10.0", "platform_display_version": "Seven and later", "size": "1234",
        "checksum": "0123456789abcdef0123456789abcdef", "unknown": "ignored"})");
    ProductDescription out;
    // The second argument, not the tree, supplies localVersion.
    ASSERT_TRUE(ProductDescriptionFactory().Create("lumbra-demo", "1.0.0", resource, out));

    ProductDescription expected;
    expected.localVersion = "1.0.0";
    expected.name = "Lumbra Demo";
    expected.sku = "lumbra-demo";
    expected.latestVersion = "1.2.3";
    expected.permalink = "https://127.0.0.1/files/setup.sh";
    expected.productPage = "https://127.0.0.1/p";
    expected.platformMinVersion = "6.1";
    expected.platformMaxVersion = "10.0";
    expected.platformDisplayVersion = "Seven and later";
    expected.size = 1234;
    expected.checksum = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(Fields(out), Fields(expected));
}

// Optional keys, the product page's fallback, and the refusals: another SKU leaves the record untouched
// and prints nothing; a missing required key prints the exception's text.
TEST(ProductDescription, CreateFallbacksAndRefusals)
{
    // Fragments that are joined into the members of one object; each ends in ", " except required,
    // which closes the list, so the joined text stays valid JSON.
    const std::string sku = R"("product_sku": "lumbra-demo", )";
    const std::string page = R"("links": {"product_page": {"href": "page"}}, )";
    const std::string noPage = R"("links": {"product_page": {"href": ""}}, )";
    const std::string site = R"("resources_site_link": "site", )";
    const std::string required = R"("name": "N", "version": "1.0", "permalink": "p")";
    // printed is the whole standard output of Create; productPage and size are checked in every
    // case, accepted or refused.
    const struct
    {
        std::string members;
        bool ok;
        const char* productPage;
        std::int64_t size;
        const char* printed;
    } cases[] = {
        {sku + site + required, true, "site", 0, ""},
        {sku + noPage + site + required, true, "site", 0, ""},
        {sku + page + R"("size": "abc", )" + required, true, "page", 0, ""},
        {sku + page + R"("size": "12MB", )" + required, true, "page", 0, ""},
        {sku + page + R"("size": "-12", )" + required, true, "page", -12, ""},
        // Fields assigned before the missing key keep their new values.
        {sku + noPage + required, false, "", 77, "No such node (resources_site_link)\n"},
        {sku + site + R"("version": "1", "permalink": "p")", false, "old", 77, "No such node (name)\n"},
        {sku + site + R"("name": "n", "version": "1")", false, "old", 77, "No such node (permalink)\n"},
        {sku + site + R"("name": "n", "permalink": "p")", false, "old", 77, "No such node (version)\n"},
        {site + required, false, "old", 77, "No such node (product_sku)\n"},
        {R"("product_sku": "other", )" + site + required, false, "old", 77, ""},
        {R"("product_sku": "Lumbra-Demo", )" + site + required, false, "old", 77, ""},
    };
    // With no usable href the page falls back to resources_site_link. An absent or unreadable size
    // ("abc", "12MB") gives 0, while "-12" is kept. A missing site link after an empty href stops
    // with productPage already set to "" but size still 77. A different SKU, even one differing
    // only by case, is refused silently.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.members);
        // Each case starts from the sentinel, so overwritten and untouched fields can be told
        // apart.
        ProductDescription out = Sentinel();
        // Create reports a missing key on standard output, captured here to compare with printed.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ProductDescriptionFactory().Create("lumbra-demo", "0.9", Json("{" + c.members + "}"), out), c.ok);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(out.productPage, c.productPage);
        EXPECT_EQ(out.size, c.size);
        if (c.ok)
        {
            EXPECT_EQ(out.sku, "lumbra-demo");
        }
        else if (*c.printed == '\0')
        {
            // A silent refusal must leave every field, not only the two checked above, as the
            // sentinel had it.
            EXPECT_EQ(Fields(out), Fields(Sentinel()));
        }
    }
}

TEST(ProductDescription, VersionToNumber)
{
    constexpr std::uint64_t k48 = std::uint64_t{1} << 48;
    constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
    constexpr std::uint64_t k16 = std::uint64_t{1} << 16;
    const struct
    {
        const char* text;
        std::uint64_t number;
    } cases[] = {
        {"1.2", k48 + 2 * k32},
        {"1.2.3.4", 281483566841860u},
        {"1.2.3.4.5", k48 + 2 * k32 + 3 * k16 + 4},
        {"1.2.3.4.x", k48 + 2 * k32 + 3 * k16 + 4},
        {"1..2", k48 + 2 * k32},
        {".1.2.", k48 + 2 * k32},
        {"+1.2", k48 + 2 * k32},
        {"-1.0", 65535 * k48},
        {"1.-0", k48},
        {"65535.65535.65535.65535", ~std::uint64_t{0}},
        {"1", 0},
        {"1.", 0},
        {"", 0},
        {"..", 0},
        {"1.2.x", 0},
        {"70000.1", 0},
        {"1.65536", 0},
        {"-65536.1", 0},
        {"1.2b", 0},
    };
    // Empty parts are skipped, and parts past the fourth are ignored even when not numeric. Fewer
    // than two parts give 0, as does a part that has trailing letters or lies above 65535 or at
    // -65536, while "-1" becomes 65535.
    for (const auto& c : cases)
        EXPECT_EQ(VersionToNumber(c.text), c.number) << c.text;
}

// On system 6.1 with service pack 1.
TEST(ProductDescription, PlatformBounds)
{
    // Injects 6.1 with service pack 1 for this scope, so the bounds are judged against it rather
    // than the kernel release.
    const ScopedSystemVersion system({6, 1, 1});
    const struct
    {
        const char* min;
        const char* max;
        bool supported;
    } cases[] = {
        {"", "", true},
        {"6.1", "6.1", true},
        {"", "6.0", false},
        {"", "6.1.0", false},
        {"", "6.1.1", true},
        {"6.2", "", false},
        {"6.1.1", "", true},
        {"6.1.2", "", false},
        {"6", "", true},
        {"", "6", true},
        {"", "5", false},
        {"6.1", "6.0", false},
        {"", "6.1.65535", false}, // the service pack part wraps to 0
        {"65542.1", "", true},    // kept in 16 bits: 6
        {" +6x.1", "", true},     // read like stoul: blanks, sign, up to the first non-digit
        {"", "4294967295", true}, // 65535 after 16 bits
        {"4294967296.1", "", false},
        {"", "6.4294967296", false},
        {"6.x", "", false},
        {"", "6.x", false},
        {"6.2", "6.x", false},
        {".", "", false},
        {"", "..", false},
    };
    // An empty bound is no limit, and a bound compares only the parts it gives: "6" as max allows
    // 6.1.1, but "6.1.0" does not. Parts are read like stoul and then kept in 16 bits, so 65542
    // becomes 6 and 4294967295 becomes 65535. A value of 4294967296 or any unreadable part makes
    // the product unsupported.
    for (const auto& c : cases)
    {
        ProductDescription d;
        d.platformMinVersion = c.min;
        d.platformMaxVersion = c.max;
        EXPECT_EQ(d.IsPlatformSupported(), c.supported) << "min \"" << c.min << "\" max \"" << c.max << "\"";
    }
}

TEST(ProductDescription, SystemVersionIsTheKernelReleaseUnlessInjected)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    // The kernel release must start with three numeric parts, taken as major, minor and service
    // pack.
    ASSERT_EQ(std::sscanf(names.release, "%u.%u.%u", &major, &minor, &patch), 3) << names.release;
    const auto check = [&] {
        const SystemVersion v = GetSystemVersion();
        EXPECT_EQ(v.majorVersion, major);
        EXPECT_EQ(v.minorVersion, minor);
        EXPECT_EQ(v.servicePack, patch);
    };
    // Run before and after the injected scope, so the kernel values must come back once
    // ScopedSystemVersion is gone.
    check();
    {
        const ScopedSystemVersion injected({6, 1, 1});
        const SystemVersion v = GetSystemVersion();
        EXPECT_EQ(std::tie(v.majorVersion, v.minorVersion, v.servicePack), std::make_tuple(6, 1, 1));
        // IsWindowsVersionAtLeast reads the injected version too: 6.1.1 passes, 6.1.2 does not.
        EXPECT_TRUE(IsWindowsVersionAtLeast(6, 1, 1));
        EXPECT_FALSE(IsWindowsVersionAtLeast(6, 1, 2));
    }
    check();
}
