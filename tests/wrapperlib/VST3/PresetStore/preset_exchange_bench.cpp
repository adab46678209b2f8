// Preset exchange and folder scan beside Info-ZIP on the same presets: export (ours / "zip -0 -r"),
// import (ours / "unzip -o") and a refresh of a folder of 1,000 and 10,000 presets, each as files per second.
//
// The presets live under $LUMBRA_BENCH_DIR (default: the temporary folder). Run it on the file system to be
// compared; our import flushes its files to disk once at its end, Info-ZIP does not flush.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "jucevelmarolib/src/Preset/PresetExchange.h"
#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace
{
namespace fs = std::filesystem;
using Velmaro::JuceVelmaroLib::IPresetManager;
using Velmaro::JuceVelmaroLib::IPresetParamWrapper;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;

// The smallest concrete IPresetManager: its one override hands out no parameter wrapper, so every
// benchmark below drives the base class's export, import and refresh directly.
class BenchStore : public IPresetManager
{
public:
    IPresetParamWrapper* GetParamWrapper() override { return nullptr; }
};

// The shape of a demo preset: 22 host values and two internal ones.
PresetData MakePreset(std::size_t inIndex)
{
    // Each value is ((inIndex + i) % 100) / 100, so it stays between 0 and 0.99; for index 5,
    // Param0 is 0.05 and Param21 is 0.26.
    PresetData record;
    // The index in the name gives each preset its own file name under User/Bank, so inCount
    // presets make exactly inCount files.
    record.mId = PresetDataId("Preset " + std::to_string(inIndex), "Bank", "Lead", false);
    for (int i = 0; i < 22; ++i)
        record.mVstValues["Param" + std::to_string(i)] = static_cast<float>((inIndex + i) % 100) / 100.0f;
    record.mInternalValues["MidiChannel"] = "0.000000";
    record.mInternalValues["Tuning"] = "equal";
    return record;
}

// There is one fixture per preset count, built once and shared by all five benchmarks; mTemp is
// declared before mFolder because mFolder is initialised from mTemp.Path().
struct Fixture
{
    explicit Fixture(const fs::path& inBase) : mTemp(inBase), mFolder(mTemp.Path()) {}

    lumbra_test::TempFolder mTemp;
    std::string mFolder;  // everything of this size
    std::string mTree;    // preset root: User/Bank/<name>
    std::string mArchive; // our archive of those presets
    std::vector<PresetData> mRecords;
};

// Single quotes keep blanks in $LUMBRA_BENCH_DIR or the temporary path from splitting the shell
// command.
std::string Quoted(const std::string& inText)
{
    return "'" + inText + "'";
}

// A non-zero status from the shell, including a missing zip or unzip, becomes an exception
// carrying the whole command line.
void Run(const std::string& inCommand)
{
    if (std::system(inCommand.c_str()) != 0)
        throw std::runtime_error("failed: " + inCommand);
}

// This map is keyed by preset count. main clears it after the benchmarks, so the temporary folders
// are destroyed before the program exits.
std::map<std::size_t, std::unique_ptr<Fixture>> gFixtures;

// The fixture is built lazily on the first request for a count, and each benchmark asks for it
// before its timing loop, so the set-up is never timed; later requests return the same fixture.
const Fixture& FixtureOf(std::size_t inCount)
{
    auto& slot = gFixtures[inCount];
    if (slot)
        return *slot;
    const char* base = std::getenv("LUMBRA_BENCH_DIR");
    slot = std::make_unique<Fixture>(base != nullptr ? fs::path(base) : fs::temp_directory_path());
    slot->mTree = slot->mFolder + "/tree";
    slot->mArchive = slot->mFolder + "/ours.zip";
    fs::create_directories(slot->mTree + "/User/Bank");
    for (std::size_t i = 0; i < inCount; ++i)
    {
        PresetData record = MakePreset(i);
        // Each preset is written as its archive text, and these files are what Info-ZIP's export
        // packs and what the refresh scans.
        std::ofstream(slot->mTree + "/User/Bank/" + record.mId.mPresetName, std::ios::binary)
            << Velmaro::JuceVelmaroLib::PresetDataToArchiveText(record);
        slot->mRecords.push_back(std::move(record));
    }
    // The archive is written once, untimed, from the same records; both importers read this one
    // file, so unzip extracts our own archive.
    if (!Velmaro::JuceVelmaroLib::ExportPresetsToArchive(slot->mArchive, slot->mRecords))
        throw std::runtime_error("could not write " + slot->mArchive);
    return *slot;
}

// Only the step is timed, through manual time. The files/s counter is inCount per iteration, and
// the library turns it into a per-second rate.
template <class Step>
void Timed(benchmark::State& state, std::size_t inCount, Step inStep)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        inStep(state);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(inCount), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportOurs(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Fixture& f = FixtureOf(count);
    // One store serves every round, so repeated exports go through the same manager.
    BenchStore store;
    Timed(state, count, [&](benchmark::State&) {
        if (!store.ExportPresets(f.mFolder + "/export.zip", f.mRecords))
            state.SkipWithError("export failed");
    });
}

void BM_ExportInfoZip(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Fixture& f = FixtureOf(count);
    const std::string out = f.mFolder + "/infozip.zip";
    for (auto _ : state)
    {
        fs::remove(out); // zip adds to an archive that exists
        const auto start = std::chrono::steady_clock::now();
        // Running zip from inside the tree stores the entries as User/Bank/<name> rather than full
        // paths; -0 stores the files without compressing them.
        Run("cd " + Quoted(f.mTree) + " && zip -0 -r -q " + Quoted(out) + " User");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// Writes back what the untimed set-up left dirty (the previous round's removal, the fixture), so an import's
// own flush pays for its own files only. Both importers start from the same settled disk.
void SettleDisk(const std::string& inFolder)
{
    // syncfs flushes the whole file system that holds the folder, not just the folder. If open
    // fails, the flush is skipped without a word.
    const int fd = ::open(inFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::syncfs(fd);
        ::close(fd);
    }
}

void BM_ImportOurs(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Fixture& f = FixtureOf(count);
    const std::string target = f.mFolder + "/import";
    for (auto _ : state)
    {
        // The previous round's output is removed untimed, so every round writes all inCount files
        // afresh.
        fs::remove_all(target);
        SettleDisk(f.mFolder);
        // A fresh store each round, pointed at the emptied target, carries no presets over from
        // the previous round.
        BenchStore store;
        store.mPresetFolder = target;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t saved = store.ImportPresets(f.mArchive).size();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The time is recorded before this check, so a short import still reports its time but is
        // marked as an error.
        if (saved != count)
            state.SkipWithError("import incomplete");
    }
    // The last round's files are removed so they don't stay in the bench folder.
    fs::remove_all(target);
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportInfoZip(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Fixture& f = FixtureOf(count);
    const std::string target = f.mFolder + "/unzip";
    for (auto _ : state)
    {
        fs::remove_all(target);
        SettleDisk(f.mFolder);
        const auto start = std::chrono::steady_clock::now();
        // -o overwrites without asking; the target was just removed, so the flag only keeps unzip
        // from stopping for input.
        Run("unzip -o -q " + Quoted(f.mArchive) + " -d " + Quoted(target));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    fs::remove_all(target);
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Refresh(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Fixture& f = FixtureOf(count);
    BenchStore store;
    // Refresh scans the fixture's tree in place; nothing there changes between rounds, so every
    // scan should find all inCount records.
    store.mPresetFolder = f.mTree;
    Timed(state, count, [&](benchmark::State&) {
        store.RefreshPresets();
        if (store.mPresets.GetRecords().size() != count)
            state.SkipWithError("refresh incomplete");
    });
}

void Sizes(benchmark::internal::Benchmark* inBenchmark)
{
    // Both sizes run exactly three iterations on manual time, reported in milliseconds.
    inBenchmark->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_ExportOurs)->Apply(Sizes);
BENCHMARK(BM_ExportInfoZip)->Apply(Sizes);
BENCHMARK(BM_ImportOurs)->Apply(Sizes);
BENCHMARK(BM_ImportInfoZip)->Apply(Sizes);
BENCHMARK(BM_Refresh)->Apply(Sizes);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fixtures, and with them their temporary folders, are released here after the benchmark
    // library shuts down.
    gFixtures.clear();
    return 0;
}
