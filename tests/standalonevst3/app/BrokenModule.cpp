// VST3 modules that load but cannot give the host a plug-in, one kind per build (BROKEN_KIND):
//   1 no GetPluginFactory export          2 GetPluginFactory answers null
//   3 no class of category "Audio Module Class"
//   4 an "Audio Module Class" whose instances cannot be made (the plug-in is not valid)

#include "platform/vst3/PluginFactory.h"

#define BROKEN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

namespace
{
[[maybe_unused]] CPluginFactory* gFactory = nullptr;

[[maybe_unused]] FUnknown* CreateNothing(void*)
{
    return nullptr;
}

[[maybe_unused]] void RegisterClasses(CPluginFactory& ioFactory)
{
    TUID cid;
    FUID(0x0B70CE11, 0x00000000, 0x00000000, static_cast<uint32>(BROKEN_KIND)).toTUID(cid);
    const char* category = BROKEN_KIND == 3 ? "Component Controller Class" : "Audio Module Class";
    const PClassInfo2 info(cid, PClassInfo::kManyInstances, category, "Broken", 0, "Instrument", "Velmaro Test",
                           "1.0.0", "VST 3.7.2");
    ioFactory.registerClass(info, &CreateNothing);
}
}

#if BROKEN_KIND != 1
BROKEN_EXPORT IPluginFactory* GetPluginFactory()
{
#if BROKEN_KIND == 2
    return nullptr;
#else
    const PFactoryInfo info("Velmaro Test", "https://example.invalid", "test@example.invalid", PFactoryInfo::kUnicode);
    return getModuleFactory(gFactory, info, &RegisterClasses);
#endif
}
#endif

BROKEN_EXPORT bool ModuleEntry(void*)
{
    return true;
}

BROKEN_EXPORT bool ModuleExit()
{
    return true;
}
