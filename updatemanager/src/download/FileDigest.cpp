#include "updatemanager/src/download/FileDigest.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <boost/filesystem/operations.hpp>

namespace Velmaro::UpdateManager
{
namespace
{
constexpr std::int64_t kReadBlock = 8192;
}

std::string ComputeFileMd5(const boost::filesystem::path& path)
{
    try
    {
        // Only a regular file, checked on the opened descriptor; the open never blocks (a FIFO planted under the
        // name ends the read at once), and no more than the size it had when opened is read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return {};
        struct stat info = {};
        std::string digest;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        {
            Poco::MD5Engine engine;
            std::array<char, kReadBlock> block{};
            std::int64_t left = info.st_size;
            bool failed = false;
            while (left > 0)
            {
                const ssize_t got =
                    ::read(fd, block.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, kReadBlock)));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                {
                    failed = true;
                    break;
                }
                if (got == 0)
                    break;
                engine.update(block.data(), static_cast<unsigned>(got));
                left -= got;
            }
            if (!failed)
                digest = Poco::DigestEngine::digestToHex(engine.digest());
        }
        ::close(fd);
        return digest;
    }
    catch (...)
    {
        return {};
    }
}

std::int64_t GetFileSize(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    if (error)
        return 0;
    return static_cast<std::int64_t>(size);
}
} // namespace Velmaro::UpdateManager
