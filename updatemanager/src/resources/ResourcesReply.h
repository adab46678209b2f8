#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace Velmaro::UpdateManager
{
// "/api/resources/soft/" + sku + "/" + platform + "/" + version. The SKU is percent-encoded as one path
// segment (everything but letters, digits and "-._~" becomes %XX, uppercase hex), so a plain SKU gives the
// path unchanged and "/", "?", "#" or blanks in a SKU cannot change the request. platform and version are
// the engine's own constants and taken as they are.
std::string MakeResourcesPath(const std::string& sku, const std::string& platform, const std::string& version);

// A resources reply ({"total": n, "resources": [...]}) checked: valid when "resources" has exactly "total"
// elements and at least one; then GetResource is a copy of the first element.
//
// Threads: built and read on one thread. Failures: never throws. Records on the resources channel:
//   warning "Resource is empty" (no element, whatever "total" says);
//   debug "Parsing " + n + " resources" (valid);
//   error "Invalid resources: got " + n + " while total indicates " + total;
//   error "Ptree bad path exception: " + text (member missing), "Ptree bad data exception: " + text
//   ("total" not an integer), "STD exception " + text, "unknown exception".
class ResourcesReply
{
public:
    explicit ResourcesReply(const boost::property_tree::ptree& reply);

    bool IsValid() const;
    // The first resource; an empty tree while invalid.
    const boost::property_tree::ptree& GetResource() const;

private:
    void Parse(const boost::property_tree::ptree& reply);

    bool mValid = false;
    boost::property_tree::ptree mResource;
};
} // namespace Velmaro::UpdateManager
