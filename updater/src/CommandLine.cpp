#include "updater/src/CommandLine.h"

namespace Velmaro::Updater
{
const char* const kUsageLine = "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]";

std::string QuoteArgument(const std::string& argument)
{
    return argument;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& out)
{
    return false;
}
} // namespace Velmaro::Updater
