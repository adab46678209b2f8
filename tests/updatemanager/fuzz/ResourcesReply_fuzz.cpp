// Fuzz target: arbitrary bytes as a resources server's reply, through every reader the update manager runs on
// it: JSON text, reply check, product description, version numbers and platform bounds. Each reader must
// answer (false, 0, an invalid reply) rather than crash, hang or throw.

#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include <boost/log/core/core.hpp>
#include <boost/property_tree/ptree.hpp>

#include "updatemanager/src/http/HttpClient.h"
#include "updatemanager/src/resources/ProductDescription.h"
#include "updatemanager/src/resources/ResourcesReply.h"
#include "updatemanager/src/resources/ServerConfig.h"
#include "updatemanager/src/resources/SystemVersion.h"

using namespace Velmaro::UpdateManager;

namespace
{
class NullBuffer : public std::streambuf
{
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Records and the description's refusals on standard output would only slow the runs down; the system
// version is fixed so that a failure repeats on any machine.
class Quiet
{
public:
    Quiet() : mOldCout(std::cout.rdbuf(&mNull))
    {
        boost::log::core::get()->set_logging_enabled(false);
        SetSystemVersionOverride({6, 1, 1});
    }
    ~Quiet() { std::cout.rdbuf(mOldCout); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    NullBuffer mNull;
    std::streambuf* mOldCout;
};

void Describe(const std::string& sku, const boost::property_tree::ptree& resource)
{
    ProductDescription description;
    if (!ProductDescriptionFactory().Create(sku, "1.0", resource, description))
        return;
    static_cast<void>(description.IsPlatformSupported());
    static_cast<void>(VersionToNumber(description.latestVersion));
    static_cast<void>(VersionToNumber(description.platformMinVersion));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Quiet quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Versions and bounds are server text too: the raw bytes as one.
    static_cast<void>(VersionToNumber(text));
    ProductDescription bounds;
    bounds.platformMinVersion = text;
    bounds.platformMaxVersion = text;
    static_cast<void>(bounds.IsPlatformSupported());

    boost::property_tree::ptree json;
    if (!ParseJsonText(text, json))
        return 0;
    const ResourcesReply reply(json);
    // An invalid reply's whole tree still makes a resource to describe: more shapes reach the factory.
    const boost::property_tree::ptree& resource = reply.IsValid() ? reply.GetResource() : json;
    const std::string sku = resource.get<std::string>("product_sku", "lumbra-demo");
    static_cast<void>(MakeResourcesPath(sku, kResourcesPlatform, kResourcesVersion));
    Describe(sku, resource);
    Describe("lumbra-demo", resource);
    return 0;
}
