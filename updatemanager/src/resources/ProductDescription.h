#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace Velmaro::UpdateManager
{
// One product as the resources server describes it, plus the version found on this computer. Copied by value.
// A default description has every text empty and size 0.
struct ProductDescription
{
    std::string localVersion;           // given by the caller
    std::string name;                   // "name"
    std::string sku;                    // the SKU asked for (equals "product_sku")
    std::string latestVersion;          // "version"
    std::string permalink;              // "permalink": the installer's download URL
    std::string productPage;            // "links.product_page.href", else "resources_site_link"
    std::string platformMinVersion;     // "platform_min_version", empty when absent
    std::string platformMaxVersion;     // "platform_max_version", empty when absent
    std::string platformDisplayVersion; // "platform_display_version", display only
    std::int64_t size = 0;              // "size"; 0 when absent or not an integer
    std::string checksum;               // "checksum": the installer's MD5 as hex text; empty when absent

    // Whether the running system lies within [platformMinVersion, platformMaxVersion] (each "a[.b[.c]]";
    // an empty bound does not limit). The upper bound is inclusive at the precision given: "6.1" admits every
    // 6.1 service pack, "6.1.1" admits up to service pack 1, "6" every 6.x. Parts are read like stoul and kept
    // in 16 bits (so "6.1.65535" wraps its service pack part to 0). A part too large for 32 bits, or one
    // without digits ("6.x"), answers false (not supported). Never throws; any thread.
    bool IsPlatformSupported() const;
};

// Turns the first resource of a valid reply into a ProductDescription. Holds no state; virtual so that the
// update manager's tests can replace it.
//
// Failures: never throws. A "product_sku" other than the SKU asked for (exact comparison) answers false with
// `out` untouched and no record. A missing "name", "permalink", "version", "product_sku", or a missing
// "resources_site_link" when "links.product_page.href" is absent or empty, writes the exception's text and a
// line break to standard output and answers false (fields assigned before keep their new values).
class ProductDescriptionFactory
{
public:
    virtual ~ProductDescriptionFactory() = default;

    virtual bool Create(const std::string& sku, const std::string& localVersion,
                        const boost::property_tree::ptree& resource, ProductDescription& out) const;
};

// Whether the running system (GetSystemVersion of SystemVersion.h) is at least (major, minor, service pack),
// compared in that order. Any thread.
bool IsWindowsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor);

// "a.b[.c[.d]]" as a × 2^48 + b × 2^32 + c × 2^16 + d. Runs of "." count as one ("1..2" is "1.2"); parts
// after the fourth are ignored. Each part is a 16-bit decimal with an optional sign, a minus wrapping modulo
// 65536 ("-1.0" is 65535 × 2^48). Fewer than two parts, or a part that is not such a number (other
// characters, above 65535): 0. Never throws.
std::uint64_t VersionToNumber(const std::string& text);
} // namespace Velmaro::UpdateManager
