/*
 * Table tests for ParseCommandLine, which takes a SKU from --product-sku and treats whatever
 * follows a "--" separator as relaunch arguments plus their quoted copies, and for QuoteArgument.
 * Each row starts from a CommandLine whose sku is already "stale", so a row expecting "" shows
 * that the parser overwrote it even when parsing failed.
 */
#include "updater/src/CommandLine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using Velmaro::Updater::CommandLine;
using Velmaro::Updater::ParseCommandLine;
using Velmaro::Updater::QuoteArgument;
using Strings = std::vector<std::string>;

struct Case
{
    const char* name;
    Strings arguments;
    bool ok;
    std::string sku;
    Strings relaunch;
    Strings quoted;
};

TEST(CommandLine, ParsesSkuSeparatorAndRelaunchArguments)
{
    // In "separator taken as the sku", the value after --product-sku is consumed even when it is
    // "--", so no separator is seen and "x" is dropped. In "separator before the sku", everything
    // after "--" is a relaunch argument, so no SKU is found and parsing fails with both lists
    // still filled.
    const Case cases[] = {
        {"none", {}, false, "", {}, {}},
        {"sku flag alone", {"--product-sku"}, false, "", {}, {}},
        {"empty sku", {"--product-sku", ""}, false, "", {}, {}},
        {"later flag without sku", {"--product-sku", "P1", "--product-sku"}, false, "P1", {}, {}},
        {"separator before the sku",
         {"--", "--product-sku", "P"},
         false,
         "",
         {"--product-sku", "P"},
         {"\"--product-sku\"", "\"P\""}},
        {"separator taken as the sku", {"--product-sku", "--", "x"}, true, "--", {}, {}},
        {"flags after the separator",
         {"a", "--product-sku", "P1", "--", "--product-sku", "P2"},
         true,
         "P1",
         {"--product-sku", "P2"},
         {"\"--product-sku\"", "\"P2\""}},
        {"later sku wins", {"--product-sku", "P1", "--product-sku", "P2"}, true, "P2", {}, {}},
        {"blank and empty arguments",
         {"--product-sku", "S", "--", "/opt/My App/app", "", "a b"},
         true,
         "S",
         {"/opt/My App/app", "", "a b"},
         {"\"/opt/My App/app\"", "\"\"", "\"a b\""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CommandLine parsed;
        parsed.sku = "stale";
        EXPECT_EQ(ParseCommandLine(c.arguments, parsed), c.ok);
        EXPECT_EQ(parsed.sku, c.sku);
        EXPECT_EQ(parsed.relaunchArguments, c.relaunch);
        EXPECT_EQ(parsed.quotedRelaunchArguments, c.quoted);
    }
}

TEST(CommandLine, QuotesOnlyTheEndsThatLackOne)
{
    // A quote is added only at an end that lacks one. A lone quote counts as both ends and is
    // returned unchanged, and an inner quote as in a"b is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},     {"x", "\"x\""}, {"\"x\"", "\"x\""},   {"\"x", "\"x\""},
        {"x\"", "\"x\""}, {"\"", "\""},   {"a\"b", "\"a\"b\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(QuoteArgument(argument), quoted) << argument;
}
} // namespace
