/*
 * Reads a file's MD5 as a hex string and its size. Neither throws: any failure answers a neutral
 * value, an empty string for the digest and 0 for the size.
 */
#include "updatemanager/src/FileDigest.h"

#include <array>
#include <fstream>

#include <Poco/DigestEngine.h>
#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <boost/filesystem/operations.hpp>

namespace Velmaro::UpdateManager
{
namespace
{
constexpr std::streamsize kReadBlock = 8192;
}

std::string ComputeFileMd5(const boost::filesystem::path& path)
{
    try
    {
        boost::system::error_code error;
        // A directory, a missing path or a failed status check all answer empty before anything is
        // opened.
        if (!boost::filesystem::is_regular_file(path, error))
            return {};
        std::ifstream in(path.string(), std::ios::binary);
        if (!in)
            return {};
        Poco::MD5Engine engine;
        Poco::DigestOutputStream digest(engine);
        std::array<char, kReadBlock> block{};
        // A short last block still counts, since gcount holds its length even when that read sets
        // failbit and ends the loop.
        while (in && digest)
        {
            in.read(block.data(), kReadBlock);
            const std::streamsize count = in.gcount();
            if (count <= 0)
                break;
            digest.write(block.data(), count);
        }
        // End of file sets failbit with eofbit; anything else is a read error.
        if (in.bad() || (!in && !in.eof()) || !digest)
            return {};
        // Pushes any bytes still buffered in the stream into the engine before the digest is
        // taken.
        digest.flush();
        return Poco::DigestEngine::digestToHex(engine.digest());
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
    // So 0 stands both for an empty file and for a size that cannot be read; callers cannot tell
    // them apart.
    if (error)
        return 0;
    return static_cast<std::int64_t>(size);
}
} // namespace Velmaro::UpdateManager
