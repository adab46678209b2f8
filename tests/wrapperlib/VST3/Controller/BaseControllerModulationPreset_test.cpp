// The demo instrument's modulation matrices as preset content: saved with the sound, brought back by a load.

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include <vector>

#include "wrapperlib/src/VST3/PresetStore/PresetManager.h"

using namespace ControllerTest;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;

namespace
{
// First id of each matrix; slots of four ids (source, destination, amount, quantize) follow.
constexpr uint32_t kModulationOsc1 = 0x80000000u + 38u;
constexpr uint32_t kModulationOsc2 = kModulationOsc1 + 32u;

class ModulationPresetTest : public ControllerFixture
{
protected:
    float Value(BaseController* controller, uint32_t id)
    {
        return FloatOf(controller->GetParamInterface(id).GetValue());
    }
};

TEST_F(ModulationPresetTest, APresetKeepsTheRoutingsOfBothMatrices)
{
    struct Setting
    {
        uint32_t id;
        const char* name;
        float value;
    };
    // Osc1 slot 3: LFO to Cutoff, amount -75 %, quantized; Osc2 slot 8: Key to Pitch, amount +80 %.
    const std::vector<Setting> settings = {
        {kModulationOsc1 + 8, "Osc1_Mod3_Src", 0.25f},      {kModulationOsc1 + 9, "Osc1_Mod3_Dst", 0.75f},
        {kModulationOsc1 + 10, "Osc1_Mod3_Amount", 0.125f}, {kModulationOsc1 + 11, "Osc1_Mod3_Quantize", 1.0f},
        {kModulationOsc2 + 28, "Osc2_Mod8_Src", 1.0f},      {kModulationOsc2 + 29, "Osc2_Mod8_Dst", 0.25f},
        {kModulationOsc2 + 30, "Osc2_Mod8_Amount", 0.9f},   {kModulationOsc2 + 31, "Osc2_Mod8_Quantize", 0.0f},
    };

    BaseController* controller = Started();
    auto* store = controller->GetPresetManager();
    for (const Setting& s : settings)
    {
        float value = s.value;
        // Kept in the controller only: no audio component is connected here.
        ASSERT_TRUE(controller->SetInternalValue(s.id, 4, &value, Velmaro::WrapperLib::kTokenStoreOnly)) << s.name;
    }
    PresetData target;
    target.mId = PresetDataId("Routed", "Mods", "Unknown", false);
    ASSERT_TRUE(store->SaveCurrentAsPreset(target));

    PresetData saved;
    ASSERT_TRUE(store->mPresets.Find("Mods", "Routed", saved));
    int slotValues = 0;
    for (const auto& entry : saved.mInternalValues)
        slotValues += entry.first.rfind("Osc", 0) == 0 ? 1 : 0;
    EXPECT_EQ(slotValues, 2 * 8 * 4); // every slot parameter, used or not

    // The factory preset knows no routing: its load empties the matrices; the saved one brings them back.
    PresetData init;
    init.mId = PresetDataId("Init", "Demo", "Unknown", true);
    ASSERT_TRUE(store->Load(init));
    EXPECT_EQ(Value(controller, kModulationOsc1 + 8), 0.0f);
    EXPECT_EQ(Value(controller, kModulationOsc2 + 30), 0.5f);

    ASSERT_TRUE(store->Load(saved));
    for (const Setting& s : settings)
        EXPECT_FLOAT_EQ(Value(controller, s.id), s.value) << s.name;
    EXPECT_EQ(Value(controller, kModulationOsc1 + 12), 0.0f); // an unused slot stays empty
}
} // namespace
