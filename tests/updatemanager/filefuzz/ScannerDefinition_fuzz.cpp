// Fuzz target: arbitrary bytes as a scanner definition file, loaded and then asked for every product (one SKU
// by name and the full scan). Placeholders and the registry lead into a folder of version files, so rules
// that survive the mutations read real records. Each step must answer, never crash, hang or throw.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/log/core/core.hpp>

#include "updatemanager/src/scanner/ProductScanner.h"

using namespace Velmaro::UpdateManager;

namespace
{
void WriteBytes(const std::string& path, const char* data, std::size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data, static_cast<std::streamsize>(size));
}

// A folder with <folder>/App/app.bin (version 1.2.3.4) that "<pf64>", "<pf86>" and the registry name; records
// go nowhere.
class Setting
{
public:
    Setting()
    {
        boost::log::core::get()->set_logging_enabled(false);
        std::string pattern = "/tmp/lumbra_fuzz_scanner_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            mFolder = pattern;
        ::setenv("LUMBRA_PROGRAM_FILES_DIR", mFolder.c_str(), 1);
        ::setenv("LUMBRA_PROGRAM_FILES_X86_DIR", mFolder.c_str(), 1);
        ::mkdir((mFolder + "/App").c_str(), 0700);
        const unsigned char record[52] = {0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0, 2, 0, 1, 0, 4, 0, 3, 0};
        WriteBytes(mFolder + "/App/app.bin", reinterpret_cast<const char*>(record), sizeof record);
        auto registry = std::make_shared<MapRegistry>();
        registry->Set(RegistryRoot::LocalMachine, "Software\\Velmaro\\App", "InstallDir", mFolder + "/App");
        mRegistry = registry;
    }
    ~Setting()
    {
        ::unlink((mFolder + "/App/app.bin").c_str());
        ::unlink(Definition().c_str());
        ::rmdir((mFolder + "/App").c_str());
        ::rmdir(mFolder.c_str());
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    std::string Definition() const { return mFolder + "/definition.json"; }
    const std::shared_ptr<const IRegistry>& Registry() const { return mRegistry; }

private:
    std::string mFolder;
    std::shared_ptr<const IRegistry> mRegistry;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Setting setting;
    WriteBytes(setting.Definition(), reinterpret_cast<const char*>(data), size);
    const ProductScanner scanner(setting.Definition(), setting.Registry());
    static_cast<void>(scanner.FindVersion("APP1"));
    static_cast<void>(scanner.RuleCount("APP1"));
    static_cast<void>(scanner.ScanAll());
    return 0;
}
