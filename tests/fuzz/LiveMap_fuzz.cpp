// Fuzz target: the live map's file ("plugin.preflivemap.xml") read into a live map of five rows over two lists,
// as the editor reads it when it opens. Every input must be read or refused with an error logged, and leave
// the rows and the current row in range.
//
// Seeds: tests/fuzz/corpus/livemap.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/Preset/widgets/PresetLiveMapComponent.h"
#include "log/CLog.h"
#include "log/Resources.h"
#include "tests/jucevelmarolib/PresetWidgets/LiveMapSkin.h"
#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace
{
using namespace Velmaro::JuceVelmaroLib;

// A store with a few presets whose loads are only counted.
class Store : public IPresetManager
{
public:
    Store()
    {
        for (const PresetData& record : LiveMapTest::LiveMapPresets())
            mPresets.Add(record);
    }
    IPresetParamWrapper* GetParamWrapper() override { return nullptr; }
    bool Load(const PresetData& inRecord) override { return inRecord.mId.IsComplete(); }
};

// Gives the widgets the store; the skin binds no parameter.
class Builder : public DeclarativeUI::UIBuilder
{
public:
    Builder(IPresetManager* inStore, juce::Component* inRoot) : UIBuilder(inStore, inRoot) {}
    IParameterController* CreateParameterController(std::uint32_t /*inParamId*/, juce::Component* /*inOwner*/,
                                                    DeclarativeUI::IViewControlled* /*inWidget*/) override
    {
        return nullptr;
    }
};

class Setup
{
public:
    Setup()
    {
        lumbra_test::WriteFile(mTemp / "log.conf", "gui error\n");
        CLog::GetInstance()->ReadConf(mTemp / "log.conf");
        Velmaro::Resources::GetInstance()->InitSearchFolders(mTemp / "data", mTemp / "bin/lumbra_vst3.so");
        mRoot = std::make_unique<DeclarativeUI::SmartComponent>("root");
        mRoot->setSize(400, 400);
        mBuilder = std::make_unique<Builder>(&mStore, mRoot.get());
        lumbra_test::WriteFile(mTemp / "skin.xml",
                               LiveMapTest::LiveMapSkin({3, 2}, R"(nb-items="5" nb-comp="2" load-on-active="1")"));
        mMap = mBuilder->BuildUI(mTemp / "skin.xml")
                   ? dynamic_cast<PresetLiveMapComponent*>(mBuilder->GetComponent("LiveMap"))
                   : nullptr;
        if (mMap == nullptr)
        {
            std::fprintf(stderr, "the live map skin does not build\n");
            std::abort();
        }
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    PresetLiveMapComponent& Map() { return *mMap; }
    std::string Input() const { return mTemp / "input.xml"; }

private:
    // Declared first: the UI framework outlives everything else here.
    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::TempFolder mTemp;
    Store mStore;
    // The components go before the builder, as when the editor closes.
    std::unique_ptr<Builder> mBuilder;
    std::unique_ptr<DeclarativeUI::SmartComponent> mRoot;
    PresetLiveMapComponent* mMap = nullptr;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    lumbra_test::WriteFile(setup.Input(), std::string(reinterpret_cast<const char*>(data), size));
    setup.Map().LoadFromFile(setup.Input());
    const int current = setup.Map().GetCurrentIndex();
    if (setup.Map().GetRows().size() != 5 || current < 0 || current > 5)
        std::abort();
    return 0;
}
