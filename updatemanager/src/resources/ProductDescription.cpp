#include "updatemanager/src/resources/ProductDescription.h"

#include <exception>
#include <iostream>
#include <vector>

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include "platform/NumberText.h"
#include "updatemanager/src/resources/SystemVersion.h"

namespace Velmaro::UpdateManager
{
namespace
{
// The parts of a dotted text; runs of "." count as one, so no part is empty.
std::vector<std::string> SplitAtDots(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text)
    {
        if (c != '.')
        {
            part += c;
            continue;
        }
        if (!part.empty())
            parts.push_back(part);
        part.clear();
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// One part of a platform bound, read as a 32-bit string-to-unsigned-long conversion would (leading blanks and
// a sign accepted, reading stops at the first non-digit, a minus negates modulo 2^32), then kept in 16 bits.
// False when the part has no digits or its value does not fit in 32 bits: the bound cannot be judged.
bool ReadBoundPart(const std::string& text, std::uint16_t& out)
{
    std::int64_t value = 0;
    if (Platform::ParseInt64(text.c_str(), value) != Platform::ParseStatus::Ok)
        return false;
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (magnitude > 0xFFFFFFFFu)
        return false;
    out = static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
    return true;
}

// The first `count` parts of a bound; `missing` marks those the bound does not give. False when a given part
// cannot be read, or when the bound has no part at all (only dots).
bool ReadBound(const std::string& bound, std::uint16_t (&parts)[3], bool (&missing)[3])
{
    const std::vector<std::string> texts = SplitAtDots(bound);
    if (texts.empty())
        return false;
    for (std::size_t i = 0; i < 3; ++i)
    {
        missing[i] = i >= texts.size();
        parts[i] = 0;
        if (!missing[i] && !ReadBoundPart(texts[i], parts[i]))
            return false;
    }
    return true;
}
} // namespace

bool ProductDescription::IsPlatformSupported() const
{
    bool passesLower = true;
    if (!platformMinVersion.empty())
    {
        std::uint16_t parts[3] = {};
        bool missing[3] = {};
        if (!ReadBound(platformMinVersion, parts, missing))
            return false;
        passesLower = IsWindowsVersionAtLeast(parts[0], parts[1], parts[2]);
    }
    if (platformMaxVersion.empty())
        return passesLower;

    std::uint16_t parts[3] = {};
    bool missing[3] = {};
    if (!ReadBound(platformMaxVersion, parts, missing))
        return false;
    // Inclusive at the precision given: the first version above the bound is the next service pack, or the
    // next minor version when no service pack is named.
    const std::uint16_t minor = missing[1] ? std::uint16_t{65535} : parts[1];
    const std::uint16_t servicePack = missing[2] ? std::uint16_t{65535} : static_cast<std::uint16_t>(parts[2] + 1);
    return passesLower && !IsWindowsVersionAtLeast(parts[0], minor, servicePack);
}

bool ProductDescriptionFactory::Create(const std::string& sku, const std::string& localVersion,
                                       const boost::property_tree::ptree& resource, ProductDescription& out) const
{
    try
    {
        if (resource.get<std::string>("product_sku") != sku)
            return false;
        out.sku = sku;
        out.localVersion = localVersion;
        out.name = resource.get<std::string>("name");
        out.permalink = resource.get<std::string>("permalink");
        out.latestVersion = resource.get<std::string>("version");
        out.productPage = resource.get<std::string>("links.product_page.href", "");
        if (out.productPage.empty())
            out.productPage = resource.get<std::string>("resources_site_link");
        out.platformMinVersion = resource.get<std::string>("platform_min_version", "");
        out.platformMaxVersion = resource.get<std::string>("platform_max_version", "");
        out.platformDisplayVersion = resource.get<std::string>("platform_display_version", "");
        out.size = resource.get<std::int64_t>("size", 0);
        out.checksum = resource.get<std::string>("checksum", "");
        return true;
    }
    catch (const std::exception& e)
    {
        std::cout << e.what() << std::endl;
    }
    catch (...)
    {
        std::cout << "unknown exception" << std::endl;
    }
    return false;
}

bool IsWindowsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor)
{
    const SystemVersion system = GetSystemVersion();
    if (system.majorVersion != major)
        return system.majorVersion > major;
    if (system.minorVersion != minor)
        return system.minorVersion > minor;
    return system.servicePack >= servicePackMajor;
}

std::uint64_t VersionToNumber(const std::string& text)
{
    const std::vector<std::string> parts = SplitAtDots(text);
    if (parts.size() < 2)
        return 0;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        std::uint16_t part = 0;
        if (i < parts.size() && !boost::conversion::try_lexical_convert(parts[i], part))
            return 0;
        number = (number << 16) | part;
    }
    return number;
}
} // namespace Velmaro::UpdateManager
