/*
 * Parses the updater's arguments into the SKU and the relaunch arguments. Each relaunch argument
 * is kept both as given and wrapped in quotes by QuoteArgument.
 */
#include "updater/src/CommandLine.h"

namespace Velmaro::Updater
{
const char* const kUsageLine = "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]";

std::string QuoteArgument(const std::string& argument)
{
    // Both ends are judged on the argument as given, so "" gets two quotes and a lone '"' stays as it is.
    const bool opens = !argument.empty() && argument.front() == '"';
    const bool closes = !argument.empty() && argument.back() == '"';
    std::string quoted;
    quoted.reserve(argument.size() + 2);
    if (!opens)
        quoted += '"';
    quoted += argument;
    if (!closes)
        quoted += '"';
    return quoted;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& out)
{
    // `out` is reset first, so a reused CommandLine keeps nothing from an earlier parse.
    out = CommandLine{};
    bool separatorSeen = false;
    bool skuExpected = false;
    // Example: "--product-sku A -- /bin/app --product-sku" gives the SKU "A" and the relaunch
    // arguments "/bin/app" and "--product-sku", since nothing after "--" is interpreted.
    for (const std::string& argument : arguments)
    {
        if (separatorSeen)
        {
            out.relaunchArguments.push_back(argument);
            out.quotedRelaunchArguments.push_back(QuoteArgument(argument));
        }
        else if (skuExpected)
        {
            out.sku = argument;
            skuExpected = false;
        }
        else if (argument == "--product-sku")
            skuExpected = true;
        else if (argument == "--")
            separatorSeen = true;
    }
    return !skuExpected && !out.sku.empty();
}
} // namespace Velmaro::Updater
