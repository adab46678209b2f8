// Fuzz target: arbitrary bytes as a confirm file, through the text reader and through the file reader. Each
// must answer (false, size 0) rather than crash, hang or throw; what parses keeps its size when written again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include <boost/filesystem/path.hpp>

#include "updatemanager/src/install/ConfirmFile.h"

using namespace Velmaro::UpdateManager;

namespace
{
// One file per process, rewritten for every input and removed at exit.
class ScratchFile
{
public:
    ScratchFile()
    {
        char folder[] = "/tmp/lumbra_confirm_fuzz_XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        mFolder = folder;
        mPath = mFolder + "/setup.bin.confirm";
    }
    ~ScratchFile()
    {
        std::remove(mPath.c_str());
        ::rmdir(mFolder.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Write(const std::string& bytes) const
    {
        std::ofstream(mPath, std::ios::binary | std::ios::trunc) << bytes;
        return mPath;
    }

private:
    std::string mFolder;
    std::string mPath;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile scratch;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    ConfirmRecord record;
    std::string error;
    const bool parsed = ParseConfirmText(bytes, record, error);
    if (record.size < 0 || (!parsed && (record.size != 0 || !record.checksum.empty())))
        std::abort();
    if (parsed)
    {
        ConfirmRecord again;
        if (!ParseConfirmText(FormatConfirmText(record.size, record.checksum), again, error) ||
            again.size != record.size)
            std::abort();
    }

    ConfirmRecord fromFile;
    const bool read = ReadConfirmFile(boost::filesystem::path(scratch.Write(bytes)), fromFile, error);
    if (read != parsed || fromFile.size != record.size)
        std::abort();
    return 0;
}
