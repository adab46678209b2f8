/*
 * The scanner keeps only the registry handle and ignores the definition path. Lookups and scans
 * answer empty results, RuleCount answers zero, LoadDefinition answers false and AddRules does
 * nothing. IsLoaded reports mLoaded, which no shown method sets.
 */
#include "updatemanager/src/ProductScanner.h"

#include <boost/property_tree/ptree.hpp>

namespace Velmaro::UpdateManager
{
ProductScanner::ProductScanner(const std::string& definitionPath, std::shared_ptr<const IRegistry> registry)
    : mRegistry(std::move(registry))
{
}

std::pair<std::string, std::string> ProductScanner::FindVersion(const std::string& sku) const
{
    return {};
}

std::map<std::string, std::string> ProductScanner::ScanAll() const
{
    return {};
}

bool ProductScanner::IsLoaded() const
{
    return mLoaded;
}

std::size_t ProductScanner::RuleCount(const std::string& sku) const
{
    return 0;
}

bool ProductScanner::LoadDefinition(const std::string& path)
{
    return false;
}

void ProductScanner::AddRules(const std::string& sku, const boost::property_tree::ptree& rules)
{
}
} // namespace Velmaro::UpdateManager
