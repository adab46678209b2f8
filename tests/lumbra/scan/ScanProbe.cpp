// What a host does when it scans a plug-in, and nothing more: load the module, then for every class of its
// factory create an object, initialise it, ask for its state, terminate and release it.
//   lumbra_scan_probe <bundle.vst3>     exit 0 when every step answered as a host expects
#include <cstdio>
#include <string>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
bool ScanClass(IPluginFactory& inFactory, const PClassInfo2& inInfo, FUnknown* inHost)
{
    FUnknown* object = nullptr;
    if (inFactory.createInstance(inInfo.cid, FUnknown::iid, reinterpret_cast<void**>(&object)) != kResultOk ||
        object == nullptr)
        return false;
    IPtr<FUnknown> owner = owned(object);
    FUnknownPtr<IPluginBase> base(owner);
    if (!base || base->initialize(inHost) != kResultOk)
        return false;
    IPtr<MemoryStream> state = owned(new MemoryStream());
    bool ok = true;
    if (FUnknownPtr<IComponent> component = FUnknownPtr<IComponent>(owner))
        ok = component->getState(state) == kResultOk;
    else if (FUnknownPtr<IEditController> controller = FUnknownPtr<IEditController>(owner))
        ok = controller->getState(state) == kResultOk;
    return base->terminate() == kResultOk && ok;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <bundle.vst3>\n", argv[0]);
        return 2;
    }
    Velmaro::Platform::Vst3HostApplication host("scan probe");
    Velmaro::Platform::Vst3Module module;
    if (!module.Load(argv[1]))
    {
        std::fprintf(stderr, "not loaded: %s\n", module.GetError().c_str());
        return 1;
    }
    int failed = 0;
    int scanned = 0;
    for (const PClassInfo2& info : module.GetClassInfos())
    {
        ++scanned;
        if (!ScanClass(*module.GetFactory(), info, &host))
        {
            std::fprintf(stderr, "class \"%s\" failed its scan\n", info.name);
            ++failed;
        }
    }
    module.Unload();
    std::printf("%d classes scanned, %d failed\n", scanned, failed);
    return failed == 0 && scanned > 0 ? 0 : 1;
}
