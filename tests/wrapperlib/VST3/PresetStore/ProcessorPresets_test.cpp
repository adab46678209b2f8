// The audio component's default preset and host state, over the demo contents file. No engine is loaded:
// initialize answers false, but the values are in place before the engines would be.

#include <filesystem>
#include <fstream>
#include <memory>

#include "PresetStoreTestSupport.h"
#include "base/source/fobject.h"
#include "log/Resources.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/BaseProcessor.h"

using namespace PresetStoreTest;
using namespace Steinberg;
using Velmaro::WrapperLib::BaseProcessor;
using Velmaro::WrapperLib::ParameterDescriptors;

namespace
{
class ProcessorPresetsTest : public StoreTestBase
{
protected:
    // Copies the demo contents file into a per-test resources folder, so the skin written beside
    // it never touches the demo folder.
    void SetUp() override
    {
        StoreTestBase::SetUp();
        mResources = mTemp.Path() + "/resources";
        std::filesystem::create_directories(mResources);
        std::filesystem::copy_file(lumbra_test::DemoResource("lumbra_vst3.xml"), mResources + "/lumbra_vst3.xml");
        Velmaro::Resources::GetInstance()->SetResourcesFolder(mResources);
        // Its reference count is a stub that never deletes: the test owns it outright.
        mHost.reset(new Vst::HostApplication());
    }

    // Overwrites the same skin path on each call, so a processor reads the latest default preset
    // name.
    std::string WriteSkin(const std::string& preset)
    {
        const std::string path = mResources + "/lumbra_vst3_gui.xml";
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n<default_preset bank=\"Kit\" "
                            << "preset=\"" << preset << "\"/>\n</rootnode>\n";
        return path;
    }

    // A processor whose component went through initialize with the given default preset.
    std::unique_ptr<BaseProcessor, void (*)(BaseProcessor*)> Start(const std::string& preset)
    {
        // The deleter terminates before releasing, pairing with the initialize call below.
        std::unique_ptr<BaseProcessor, void (*)(BaseProcessor*)> processor(
            new BaseProcessor(mResources + "/lumbra_vst3.xml", WriteSkin(preset)), [](BaseProcessor* p) {
                p->terminate();
                p->release();
            });
        processor->initialize(mHost.get());
        return processor;
    }

    // Looks up ids in the name table that the contents file filled.
    static uint32_t Id(const std::string& name) { return ParameterDescriptors::GetInstance()->mParamNames.at(name); }

    std::string mResources;
    std::unique_ptr<Vst::HostApplication> mHost;
};

TEST_F(ProcessorPresetsTest, TheDefaultPresetSetsTheComponentsValues)
{
    PresetData init = MakeRecord("Kit", "Init", "Lead", true);
    init.mVstValues = {{"FilterCutoff", 0.25f}, {"Volume", 0.3f}};
    ASSERT_TRUE(init.SaveToFile(mRoot));

    auto processor = Start("Init");
    EXPECT_EQ(processor->GetVstValue(Id("FilterCutoff")), 0.25f);
    EXPECT_EQ(processor->GetVstValue(Id("Volume")), 0.3f);
    EXPECT_EQ(processor->GetVstValue(Id("FilterResonance")), 0.1f); // its descriptor default
}

TEST_F(ProcessorPresetsTest, AMultiDefaultPresetLeavesTheDefaultsAndInitializeGoesOn)
{
    PresetData multi = MakeRecord("Kit", "Combo", "Multi", true, 1);
    multi.mVstValues = {{"FilterCutoff", 0.25f}};
    ASSERT_TRUE(multi.SaveToFile(mRoot));

    auto processor = Start("Combo");
    // The multi is refused, so FilterCutoff keeps its value instead of taking the multi's 0.25.
    EXPECT_EQ(processor->GetVstValue(Id("FilterCutoff")), 0.8f);
    EXPECT_TRUE(WasLogged("Cannot load a MULTI as default preset"));
    EXPECT_NE(processor->GetPlugInsManager(), nullptr); // initialize went on after the default preset
}

TEST_F(ProcessorPresetsTest, TheHostStateCarriesTheValuesFromOneComponentToAnother)
{
    // A preset name with no file behind it. The failure is logged and initialize continues.
    auto first = Start("None");
    EXPECT_TRUE(WasLogged("Load preset failed [File not found] " + mRoot + "/Factory/Kit/None"));
    first->SetVstValue(Id("FilterCutoff"), 0.125f, 3);
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    ASSERT_EQ(first->getState(stream), kResultOk);

    auto second = Start("None");
    // Changed on the second component so setState's overwrite shows: Volume returns to the value
    // carried in the first component's state.
    second->SetVstValue(Id("Volume"), 0.9f, 3);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(second->setState(stream), kResultOk);
    EXPECT_EQ(second->GetVstValue(Id("FilterCutoff")), 0.125f);
    EXPECT_EQ(second->GetVstValue(Id("Volume")), 0.7f);

    // A state that lacks a parameter gives it its default.
    PresetData partial;
    partial.mVstValues = {{"FilterCutoff", 0.5f}};
    IPtr<MemoryStream> small = owned(new MemoryStream());
    ASSERT_TRUE(Velmaro::JuceVelmaroLib::WritePresetDataToStream(small, partial));
    small->seek(0, IBStream::kIBSeekSet, nullptr);
    // Pan is moved off its default, so resetting a value missing from the state is visible.
    second->SetVstValue(Id("Pan"), 0.9f, 3);
    ASSERT_EQ(second->setState(small), kResultOk);
    EXPECT_EQ(second->GetVstValue(Id("FilterCutoff")), 0.5f);
    EXPECT_EQ(second->GetVstValue(Id("Pan")), 0.5f);
}
} // namespace
