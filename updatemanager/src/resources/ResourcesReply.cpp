/*
 * Builds the resources query path and checks a resources reply. The constructor runs Parse once.
 * Parse sets mValid and copies the first element only after both count checks pass, so IsValid and
 * GetResource afterwards just read what Parse left.
 */
#include "updatemanager/src/resources/ResourcesReply.h"

#include <cstdint>
#include <exception>

#include <boost/property_tree/exceptions.hpp>

#include "updatemanager/src/log/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
namespace
{
bool IsUnreserved(unsigned char c)
{
    // The test is on the byte value, so every byte of a multibyte UTF-8 character falls outside
    // these ranges and is escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string EncodePathSegment(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char ch : text)
    {
        // Unsigned so that c >> 4 stays in 0..15 for bytes above 127 and indexes kHex; "/" (0x2F)
        // gives "%2F", a blank gives "%20".
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c))
        {
            encoded += ch;
            continue;
        }
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 0x0F];
    }
    return encoded;
}
} // namespace

std::string MakeResourcesPath(const std::string& sku, const std::string& platform, const std::string& version)
{
    return "/api/resources/soft/" + EncodePathSegment(sku) + "/" + platform + "/" + version;
}

ResourcesReply::ResourcesReply(const boost::property_tree::ptree& reply)
{
    Parse(reply);
}

bool ResourcesReply::IsValid() const
{
    return mValid;
}

const boost::property_tree::ptree& ResourcesReply::GetResource() const
{
    return mResource;
}

void ResourcesReply::Parse(const boost::property_tree::ptree& reply)
{
    try
    {
        // A missing member throws ptree_bad_path and a non-integer "total" throws ptree_bad_data;
        // both are caught below with mValid left false and mResource empty.
        const auto total = reply.get<std::int64_t>("total");
        const boost::property_tree::ptree resources = reply.get_child("resources");
        const auto count = static_cast<std::int64_t>(resources.size());
        if (count == 0)
        {
            UPDATER_LOG(Resources, warning) << "Resource is empty";
            return;
        }
        if (count != total)
        {
            UPDATER_LOG(Resources, error) << "Invalid resources: got " << count << " while total indicates " << total;
            return;
        }
        UPDATER_LOG(Resources, debug) << "Parsing " << count << " resources";
        // Each array element is stored under an empty key, so .second is the element itself;
        // mValid is set only after this copy succeeds.
        mResource = resources.front().second;
        mValid = true;
    }
    catch (const boost::property_tree::ptree_bad_path& e)
    {
        UPDATER_LOG(Resources, error) << "Ptree bad path exception: " << e.what();
    }
    catch (const boost::property_tree::ptree_bad_data& e)
    {
        UPDATER_LOG(Resources, error) << "Ptree bad data exception: " << e.what();
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Resources, error) << "STD exception " << e.what();
    }
    catch (...)
    {
        UPDATER_LOG(Resources, error) << "unknown exception";
    }
}
} // namespace Velmaro::UpdateManager
