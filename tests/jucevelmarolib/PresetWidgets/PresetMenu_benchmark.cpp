// The preset menu over 10,000 presets (50 banks, 8 types, half factory): building and resolving the bank menu
// (the menu answered at once with 0, nothing shown), and one Next step as the toolbar takes it (the neighbour,
// then SetCurrent on it), and a new preset list (SetPresets, which rebuilds the navigation). Arguments of the
// last two: 1 all banks and types in scope (10,000 presets walked), 0 the current preset's own bank, type and
// origin.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"

namespace
{
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::JuceVelmaroLib::PresetPopupMenu;

constexpr int kPresetCount = 10000;

std::vector<PresetDataId> MenuBenchPresets()
{
    static const char* const types[] = {"Lead", "Bass", "Pad", "Keys", "Pluck", "FX", "Drum", "Arp"};
    std::vector<PresetDataId> ids;
    ids.reserve(kPresetCount);
    for (int i = 0; i < kPresetCount; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Preset %05d", (i * 7919) % kPresetCount);
        ids.emplace_back(name, "Bank " + std::to_string(i % 50), types[(i / 50) % 8], i % 2 == 0);
    }
    return ids;
}

// Every menu is dismissed at once.
class DismissingSteps : public Velmaro::JuceVelmaroLib::IModalSteps
{
public:
    int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* /*inTarget*/) override
    {
        benchmark::DoNotOptimize(ioMenu.getNumItems());
        return 0;
    }
    int RunDialog(Velmaro::JuceVelmaroLib::VelmaroDialog& /*ioDialog*/) override { return 0; }
    std::string ChooseFileToOpen(const std::string& /*inTitle*/, const std::string& /*inPattern*/) override
    {
        return {};
    }
    std::string ChooseFileToSave(const std::string& /*inTitle*/, const std::string& /*inPattern*/,
                                 const std::string& /*inFolder*/) override
    {
        return {};
    }
    void ShowMessage(const std::string& /*inTitle*/, const std::string& /*inText*/,
                     juce::Component* /*inOwner*/) override
    {
    }
};

void BM_PresetMenuBank(benchmark::State& ioState)
{
    DismissingSteps steps;
    const Velmaro::JuceVelmaroLib::ScopedModalSteps scope(steps);
    PresetPopupMenu menu(true);
    const std::vector<PresetDataId> ids = MenuBenchPresets();
    menu.SetPresets(ids, ids[1]);
    for (auto _ : ioState)
        benchmark::DoNotOptimize(menu.ShowBankMenu(nullptr));
}
BENCHMARK(BM_PresetMenuBank)->Unit(benchmark::kMillisecond);

void BM_PresetMenuNext(benchmark::State& ioState)
{
    PresetPopupMenu menu(true);
    menu.SetAllBanksAndTypes(ioState.range(0) != 0);
    const std::vector<PresetDataId> ids = MenuBenchPresets();
    menu.SetPresets(ids, ids[1]);
    const PresetDataId first = menu.GetNavigation().front();
    menu.SetCurrent(first);
    for (auto _ : ioState)
    {
        const PresetDataId* next = menu.GetNextPreset();
        // At the end the walk starts again from the first preset of the scope.
        menu.SetCurrent(next != nullptr ? *next : first);
    }
    ioState.counters["scope"] = static_cast<double>(menu.GetNavigation().size());
}
BENCHMARK(BM_PresetMenuNext)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A new preset list (the store's list changed): copied, and the navigation of the scope rebuilt and sorted.
void BM_PresetMenuSetPresets(benchmark::State& ioState)
{
    PresetPopupMenu menu(true);
    menu.SetAllBanksAndTypes(ioState.range(0) != 0);
    const std::vector<PresetDataId> ids = MenuBenchPresets();
    for (auto _ : ioState)
        menu.SetPresets(ids, ids[1]);
    ioState.counters["scope"] = static_cast<double>(menu.GetNavigation().size());
}
BENCHMARK(BM_PresetMenuSetPresets)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
