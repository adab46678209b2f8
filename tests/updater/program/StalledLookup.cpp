// Preloaded into the updater by its end-to-end tests: a name server that reads and never answers. A lookup of a name
// under ".stalled.test" is journalled (one line "lookup <name>" to the file named by LUMBRA_TEST_LOOKUP_JOURNAL) and
// then waits for ever; every other name goes to the C library's own lookup.

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
bool IsStalled(const char* node)
{
    static const char kSuffix[] = ".stalled.test";
    const std::size_t length = node == nullptr ? 0 : std::strlen(node);
    return length >= sizeof kSuffix - 1 && std::strcmp(node + length - (sizeof kSuffix - 1), kSuffix) == 0;
}

void Journal(const char* node)
{
    const char* const path = std::getenv("LUMBRA_TEST_LOOKUP_JOURNAL");
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string line = std::string("lookup ") + node + "\n";
    const ssize_t written = ::write(fd, line.data(), line.size());
    static_cast<void>(written);
    ::close(fd);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                                  const addrinfo* hints, addrinfo** result)
{
    if (IsStalled(node))
    {
        Journal(node);
        for (;;)
            ::pause();
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return next == nullptr ? EAI_FAIL : next(node, service, hints, result);
}
