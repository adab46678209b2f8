/*
 * Picks the server address, environment first, and drops trailing slashes so that joining the
 * "/"-led resources path yields a single "/".
 */
#include "updatemanager/src/resources/ServerConfig.h"

#include <cstdlib>

namespace Velmaro::UpdateManager
{
std::string GetResourcesServerUrl()
{
    const char* fromEnvironment = std::getenv(kServerUrlEnvironment);
    std::string url =
        fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : LUMBRA_UPDATER_SERVER_URL_VALUE;
    // The resources path starts with "/".
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}
} // namespace Velmaro::UpdateManager
