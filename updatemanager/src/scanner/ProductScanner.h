#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/property_tree/ptree_fwd.hpp>

#include "updatemanager/src/scanner/Registry.h"
#include "updatemanager/src/scanner/VersionFinder.h"

namespace Velmaro::UpdateManager
{
// Which products are installed here, and which version, from a scanner definition file (JSON):
//   {"scanner": [{"name": N, "sku": S, "rules": [{"file": "<pf64>\\App\\app"}, {"regkey": [key, file, sub]}]}]}
// Only a rule's first member counts. Records on the local channel, texts kept exactly:
//   error "Could not find scanner definition file: " + path (a non-empty path with no file);
//   error " Caught exception while parsing json file " + path + " for the following reason:\n" + message (an
//     empty path gets here too: the updater passes one, so its scanner is empty);
//   error "'scanner' node not found in scanner definition file: " + text (still loaded, no products);
//   warning "Bad scanner definition for product '" + name + "': " + text (entry skipped);
//   warning "Missing a string in  RegkeyVersionFinder definition in json'" + key + "'" (two blanks; a "regkey"
//     without 2 or 3 strings), followed by warning "Could not add Unknown Rule '" + key + "'" (also for any
//     other key);
//   info "Product " + sku + " has " + n + " rules to find the product";
//   info "Searching for " + sku, info "Found " + sku + "/" + version ("Found /" when nothing was found);
//   info "FULL SCAN" (ScanAll, timed as "Complete Scan" in milliseconds).
//
// Threads: built and used on one thread (the update manager's). Failures: never throws; a definition that is
// missing, unreadable, above 1 MiB or not JSON leaves the scanner empty (every product counts as not
// installed); a bad entry or rule is skipped with its warning.
class ProductScanner
{
public:
    // Loads the definition at `definitionPath` (LoadDefinition). `registry` answers "regkey" rules; null means
    // DefaultRegistry (finds nothing).
    explicit ProductScanner(const std::string& definitionPath, std::shared_ptr<const IRegistry> registry = nullptr);

    // (sku, version) when the product's rules found its file (version "unknown" when the file has no version);
    // ("", "") otherwise, also for a SKU without rules.
    std::pair<std::string, std::string> FindVersion(const std::string& sku) const;
    // SKU -> version for every product whose file exists.
    std::map<std::string, std::string> ScanAll() const;

    bool IsLoaded() const;
    // Number of rules held for the SKU (0 when it has no set).
    std::size_t RuleCount(const std::string& sku) const;

private:
    bool LoadDefinition(const std::string& path);
    void AddRules(const std::string& sku, const boost::property_tree::ptree& rules);

    std::shared_ptr<const IRegistry> mRegistry;
    std::map<std::string, VersionFinderSet> mProducts;
    bool mLoaded = false;
};
} // namespace Velmaro::UpdateManager
