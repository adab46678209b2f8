// Arbitrary bytes read as a processor contents file: every input ends in success or a logged content
// error, and a success leaves consistent tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"
#include "wrapperlib/src/VelmaroProcessor/ParamTableChecks.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

using namespace Velmaro::WrapperLib;

namespace
{
class FuzzLoader : public ContentLoader
{
public:
    unsigned ParseFile(const std::string& path)
    {
        mContentPath = path;
        return Parse();
    }
};

// Empties the process-wide tables. The descriptor tables keep their (large) reserved room, which
// would otherwise be allocated again for every input.
void ResetTables()
{
    ParameterDescriptors& tables = *ParameterDescriptors::GetInstance();
    tables.mVstParamDescriptors.clear();
    tables.mInternalParamDescriptors.clear();
    tables.mReservedControllers.clear();
    tables.mParamNames.clear();
    tables.mPlugInsBindings.clear();
    tables.mFirstMIDIHelper = -1;
    tables.mVersion = {{255, 255, 255}};
    ProcessorDescriptors::Kill();
}

// Every input goes through one temporary file, removed at exit.
const std::string& InputPath()
{
    static const lumbra_test::TempFolder sFolder;
    static const std::string sPath = sFolder / "contents.xml";
    return sPath;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream file(InputPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ResetTables();

    FuzzLoader loader;
    const unsigned result = loader.ParseFile(InputPath());
    if (result != 0 && result != 3)
        std::abort();

    if (result == 0)
    {
        // A successful read closed the tables: mandatory internals, then helpers after the file's params.
        const ParameterDescriptors& tables = *ParameterDescriptors::GetInstance();
        const std::size_t helpers = kMidiHelperChannels * kMidiHelperControllers;
        if (tables.mInternalParamDescriptors.size() < 6 || tables.mVstParamDescriptors.size() < helpers ||
            tables.mFirstMIDIHelper != static_cast<int32>(tables.mVstParamDescriptors.size() - helpers))
            std::abort();
        for (const ParameterDescriptor& descriptor : tables.mInternalParamDescriptors)
            if (descriptor.mMidiAssignable)
                std::abort();
    }
    return 0;
}
