#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

namespace Velmaro::UpdateManager
{
// MD5 of the file as 32 lowercase hex characters, read in 8192-byte blocks; empty when the file does not
// exist or cannot be read. Never throws; any thread.
std::string ComputeFileMd5(const boost::filesystem::path& path);

// The file's size in bytes; 0 when it does not exist or cannot be measured. Never throws; any thread.
std::int64_t GetFileSize(const boost::filesystem::path& path);
} // namespace Velmaro::UpdateManager
