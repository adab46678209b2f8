/*
 * Turns a JSON scanner definition into a map from SKU to a collection of version finders, then
 * asks those finders which products are present and with which version. The constructor loads the
 * file once. ReadDefinition reads it with a size cap and a nesting check before parsing,
 * LoadDefinition walks the "scanner" entries, and AddRules builds a FileVersionFinder or
 * RegKeyVersionFinder for each rule. FindVersion, ScanAll and RuleCount only read mProducts
 * afterwards.
 */
#include "updatemanager/src/scanner/ProductScanner.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <sys/stat.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "log/CTiming.h"
#include "platform/FileRead.h"
#include "updatemanager/src/http/JsonNesting.h"
#include "updatemanager/src/log/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
namespace
{
namespace pt = boost::property_tree;

// Definitions above 1048576 bytes (1 MiB) are refused before parsing, with that size in the
// reason.
constexpr std::size_t kMaxDefinitionBytes = 1048576;
// The JSON reader recurses once per level: deeper text would exhaust the stack. Real definitions use three.
constexpr int kMaxNesting = 512;

// The reason as the reader states it for a file: "<path>(<line>): <message>", "<unspecified file>" for "".
std::string FileError(const std::string& message, const std::string& path, unsigned long line)
{
    // The exception is built only for its text, so every reason matches the parser's own format.
    return pt::file_parser_error(message, path, line).what();
}

// Reads and parses the definition; false with the reason otherwise.
bool ReadDefinition(const std::string& path, pt::ptree& tree, std::string& reason)
{
    std::string text;
    const auto status = Platform::ReadRegularFile(path, kMaxDefinitionBytes, text);
    if (status == Platform::FileReadStatus::kTooLarge)
    {
        reason = FileError("larger than " + std::to_string(kMaxDefinitionBytes) + " bytes", path, 0);
        return false;
    }
    if (status != Platform::FileReadStatus::kOk)
    {
        reason = FileError("cannot open file", path, 0);
        return false;
    }
    // Checked on the text in memory before read_json, so the parser never sees input nested past
    // kMaxNesting.
    if (!JsonNestingWithinLimit(text, kMaxNesting))
    {
        reason = FileError("nested deeper than " + std::to_string(kMaxNesting) + " levels", path, 0);
        return false;
    }
    try
    {
        std::istringstream stream(text);
        pt::read_json(stream, tree);
        return true;
    }
    catch (const pt::json_parser_error& error)
    {
        // The parser's message and line are rebuilt with the path, so the reason names the file.
        reason = FileError(error.message(), path, error.line());
    }
    catch (const std::exception& error)
    {
        reason = error.what();
    }
    return false;
}
} // namespace

// An empty registry pointer falls back to DefaultRegistry().
ProductScanner::ProductScanner(const std::string& definitionPath, std::shared_ptr<const IRegistry> registry)
    : mRegistry(registry ? std::move(registry) : DefaultRegistry())
{
    try
    {
        mLoaded = LoadDefinition(definitionPath);
    }
    catch (const std::exception& error)
    {
        UPDATER_LOG(Local, error) << "Could not load scanner definition file " << definitionPath << ": "
                                  << error.what();
        // A std::exception escaping LoadDefinition drops every SKU added so far, so a half-built
        // map is never searched.
        mProducts.clear();
        mLoaded = false;
    }
}

std::pair<std::string, std::string> ProductScanner::FindVersion(const std::string& sku) const
{
    UPDATER_LOG(Local, info) << "Searching for " << sku;
    std::pair<std::string, std::string> result;
    const auto found = mProducts.find(sku);
    if (found != mProducts.end())
    {
        std::string version;
        bool exists = false;
        found->second.FindVersion(version, exists);
        // The exists flag decides, not the text: a product found with an empty version still
        // answers {sku, ""}; otherwise both halves stay empty.
        if (exists)
            result = {sku, version};
    }
    UPDATER_LOG(Local, info) << "Found " << result.first << "/" << result.second;
    return result;
}

std::map<std::string, std::string> ProductScanner::ScanAll() const
{
    const CTiming timing("Complete Scan", true);
    UPDATER_LOG(Local, info) << "FULL SCAN";
    std::map<std::string, std::string> found;
    for (const auto& [sku, finders] : mProducts)
    {
        std::string version;
        bool exists = false;
        finders.FindVersion(version, exists);
        if (exists)
            found.emplace(sku, version);
    }
    return found;
}

bool ProductScanner::IsLoaded() const
{
    return mLoaded;
}

std::size_t ProductScanner::RuleCount(const std::string& sku) const
{
    const auto found = mProducts.find(sku);
    // A SKU whose entry had a rules array but no accepted rule is in the map and also answers 0.
    return found == mProducts.end() ? 0 : found->second.Size();
}

bool ProductScanner::LoadDefinition(const std::string& path)
{
    struct stat info
    {
    };
    // An empty path skips this check and goes straight to ReadDefinition.
    if (!path.empty() && ::stat(path.c_str(), &info) != 0)
    {
        UPDATER_LOG(Local, error) << "Could not find scanner definition file: " << path;
        return false;
    }

    pt::ptree tree;
    std::string reason;
    if (!ReadDefinition(path, tree, reason))
    {
        UPDATER_LOG(Local, error) << " Caught exception while parsing json file " << path
                                  << " for the following reason:\n"
                                  << reason;
        return false;
    }

    const pt::ptree* scanner = nullptr;
    try
    {
        scanner = &tree.get_child("scanner");
    }
    catch (const pt::ptree_error& error)
    {
        UPDATER_LOG(Local, error) << "'scanner' node not found in scanner definition file: " << error.what();
        // A definition without "scanner" still counts as loaded, with no products.
        return true;
    }

    for (const auto& entry : *scanner)
    {
        std::string name;
        try
        {
            // Read first so the warning below can name the product; a missing "name" leaves the
            // name empty in that warning.
            name = entry.second.get<std::string>("name");
            const auto sku = entry.second.get<std::string>("sku");
            // A missing "rules" throws before AddRules, so that SKU gets no map entry; a SKU
            // repeated in later entries adds to the same finders.
            AddRules(sku, entry.second.get_child("rules"));
        }
        catch (const pt::ptree_error& error)
        {
            UPDATER_LOG(Local, warning) << "Bad scanner definition for product '" << name << "': " << error.what();
        }
    }
    return true;
}

void ProductScanner::AddRules(const std::string& sku, const pt::ptree& rules)
{
    auto& finders = mProducts[sku];
    for (const auto& rule : rules)
    {
        // Only the first member counts; a rule without members (a bare string, {}) is an unknown rule.
        std::string key;
        std::unique_ptr<VersionFinder> finder;
        if (!rule.second.empty())
        {
            // The first member of an object rule such as {"file": "..."}; a bare string rule has
            // no children, so key stays "" and the warning reads "Unknown Rule ''".
            key = rule.second.front().first;
            const pt::ptree& value = rule.second.front().second;
            if (key == "file")
            {
                finder = std::make_unique<FileVersionFinder>(ExpandPathPlaceholders(value.data()));
            }
            else if (key == "regkey")
            {
                // Two or three strings: key, file name and an optional subfolder, so ["k",
                // "app.exe"] gives an empty subfolder. Any other count also logs "Could not add
                // Unknown Rule 'regkey'" below.
                if (value.size() == 2 || value.size() == 3)
                {
                    auto element = value.begin();
                    const std::string regKey = (element++)->second.data();
                    std::string fileName = (element++)->second.data();
                    std::string subFolder = element != value.end() ? element->second.data() : std::string();
                    finder = std::make_unique<RegKeyVersionFinder>(mRegistry, regKey, std::move(fileName),
                                                                   std::move(subFolder));
                }
                else
                {
                    UPDATER_LOG(Local, warning)
                        << "Missing a string in  RegkeyVersionFinder definition in json'" << key << "'";
                }
            }
        }
        if (finder)
            finders.Add(std::move(finder));
        else
            UPDATER_LOG(Local, warning) << "Could not add Unknown Rule '" << key << "'";
    }
    // The count covers every rule this SKU has gathered, including those from earlier entries with
    // the same SKU.
    UPDATER_LOG(Local, info) << "Product " << sku << " has " << finders.Size() << " rules to find the product";
}
} // namespace Velmaro::UpdateManager
