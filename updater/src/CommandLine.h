#pragma once

#include <string>
#include <vector>

namespace Velmaro::Updater
{
// "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]" (written with a line end).
extern const char* const kUsageLine;

// The updater's command line.
struct CommandLine
{
    std::string sku;
    // Relaunch arguments as given (execv receives these; the first is the program).
    std::vector<std::string> relaunchArguments;
    // The same, each wrapped in double quotes (QuoteArgument): the stored form the log and tests see.
    std::vector<std::string> quotedRelaunchArguments;
};

// A double quote in front unless the text begins with one, one at the end unless it ends with one; "" gives
// two quotes.
std::string QuoteArgument(const std::string& argument);

// Walks the arguments (without the program name): after "--" everything is a relaunch argument; else the
// argument after "--product-sku" is the SKU whatever it is ("--" included; a later one replaces it); else
// "--product-sku" expects a SKU; "--" is the separator; anything else is ignored. False (bad command line)
// when a SKU is still expected at the end or the SKU is empty. Pure; never throws.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& out);
} // namespace Velmaro::Updater
