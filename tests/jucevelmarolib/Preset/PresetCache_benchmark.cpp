// Memory and time of a preset folder scan (what a refresh reads into the cache).
//
// Memory is the heap the loaded records keep (bytes held through operator new after the scan minus before
// it, each block at its usable size plus the allocator's header), per preset. "tree_bytes_per_preset" is what the same
// records cost with their values held in std::map trees, measured the same way in the same run. Counters:
//   text_bytes_per_preset  size of the preset files
//   bytes_per_preset       heap kept per loaded record
//   tree_bytes_per_preset  heap per record with values in trees
//   peak_bytes_per_preset  most heap the scan held at once (transient copies included)

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "jucevelmarolib/src/Preset/PresetList.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

// The counting operator new and delete below pair malloc and free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
using Velmaro::JuceVelmaroLib::LoadPresetsFromFolder;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;
namespace fs = std::filesystem;

std::atomic<std::size_t> gHeapInUse{0};
std::atomic<std::size_t> gHeapPeak{0};

// What the allocator gives a block: its usable size and its header.
std::size_t BlockCost(void* inBlock)
{
    return malloc_usable_size(inBlock) + sizeof(std::size_t);
}

void* Allocate(std::size_t inSize) noexcept
{
    void* block = std::malloc(inSize != 0 ? inSize : 1);
    if (block != nullptr)
    {
        const std::size_t now = gHeapInUse += BlockCost(block);
        std::size_t peak = gHeapPeak.load();
        while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now))
        {
        }
    }
    return block;
}

void Release(void* inBlock) noexcept
{
    if (inBlock == nullptr)
        return;
    gHeapInUse -= BlockCost(inBlock);
    std::free(inBlock);
}

std::size_t HeapInUse()
{
    return gHeapInUse.load();
}

struct TreeRecord
{
    PresetDataId mId;
    std::vector<PresetDataId> mParts;
    std::map<std::string, float> mVstValues;
    std::map<std::string, std::string> mInternalValues;
};

using lumbra_test::TempFolder;

void WriteFile(const std::string& inPath, const std::string& inText)
{
    fs::create_directories(fs::path(inPath).parent_path());
    std::ofstream(inPath, std::ios::binary) << inText;
}

std::size_t FolderBytes(const std::string& inFolder)
{
    std::size_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(inFolder))
        if (entry.is_regular_file())
            bytes += static_cast<std::size_t>(entry.file_size());
    return bytes;
}

// Scans the folder once and sets the memory counters.
void MeasureScan(benchmark::State& ioState, const std::string& inFolder)
{
    std::size_t count = 0;
    std::size_t kept = 0;
    std::size_t tree = 0;
    std::size_t peak = 0;
    for (auto _ : ioState)
    {
        const std::size_t before = HeapInUse();
        gHeapPeak = before;
        std::vector<PresetData> records;
        LoadPresetsFromFolder(inFolder, records);
        ioState.PauseTiming();
        count = records.size();
        kept = HeapInUse() - before;
        peak = gHeapPeak - before;
        {
            const std::size_t treeBefore = HeapInUse();
            std::vector<TreeRecord> trees(records.size());
            for (std::size_t i = 0; i < records.size(); ++i)
            {
                trees[i].mId = records[i].mId;
                trees[i].mParts = records[i].mParts;
                trees[i].mVstValues.insert(records[i].mVstValues.begin(), records[i].mVstValues.end());
                trees[i].mInternalValues.insert(records[i].mInternalValues.begin(), records[i].mInternalValues.end());
            }
            tree = HeapInUse() - treeBefore;
        }
        records.clear();
        ioState.ResumeTiming();
    }
    if (count == 0)
    {
        ioState.SkipWithError("no preset read");
        return;
    }
    ioState.counters["presets"] = static_cast<double>(count);
    ioState.counters["text_bytes_per_preset"] = static_cast<double>(FolderBytes(inFolder)) / count;
    ioState.counters["bytes_per_preset"] = static_cast<double>(kept) / count;
    ioState.counters["tree_bytes_per_preset"] = static_cast<double>(tree) / count;
    ioState.counters["peak_bytes_per_preset"] = static_cast<double>(peak) / count;
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations() * count));
}

void BM_ScanDemoPresets(benchmark::State& ioState)
{
    MeasureScan(ioState, std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/demo/presets/generated");
}
BENCHMARK(BM_ScanDemoPresets)->Unit(benchmark::kMicrosecond);

// A folder of copies of the demo presets.
void BM_ScanFolderOfDemoPresets(benchmark::State& ioState)
{
    static TempFolder folder;
    const int count = static_cast<int>(ioState.range(0));
    const std::string root = folder.Path() + "/" + std::to_string(count);
    if (!fs::exists(root))
    {
        const std::string demo =
            std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/demo/presets/generated/Factory/Demo";
        std::vector<std::string> texts;
        for (const auto& entry : fs::directory_iterator(demo))
        {
            std::ifstream in(entry.path(), std::ios::binary);
            texts.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        if (texts.empty())
        {
            ioState.SkipWithError("no demo preset");
            return;
        }
        for (int i = 0; i < count; ++i)
            WriteFile(root + "/User/Bank " + std::to_string(i / 100) + "/Preset " + std::to_string(i),
                      texts[static_cast<std::size_t>(i) % texts.size()]);
    }
    MeasureScan(ioState, root);
}
BENCHMARK(BM_ScanFolderOfDemoPresets)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One large preset: a million host values and 2,000 data values of 512 bytes (about 35 MB of text).
void BM_ScanLargePreset(benchmark::State& ioState)
{
    static TempFolder folder;
    const std::string root = folder.Path() + "/large";
    if (!fs::exists(root))
    {
        std::string text = "22 serialization::archive 18 0 0 0 0 0 0 0 0 0 5 Large 4 Bank 7 Unknown 0 0 0 0 0 ";
        const int values = 1000000;
        // Each map: its class info, count, item version, then the class info of its pairs.
        text += "0 0 " + std::to_string(values) + " 0 0 0 ";
        for (int i = 0; i < values; ++i)
        {
            const std::string name = "Param " + std::to_string(1000000 + i);
            text += std::to_string(name.size()) + " " + name + " 5.000000000e-01 ";
        }
        const int tables = 2000;
        text += "0 0 " + std::to_string(tables) + " 0 0 0 ";
        for (int i = 0; i < tables; ++i)
        {
            const std::string name = "Table " + std::to_string(1000 + i);
            text += std::to_string(name.size()) + " " + name + " 512 " + std::string(512, '\0') + " ";
        }
        text += "\n";
        WriteFile(root + "/User/Bank/Large", text);
    }
    MeasureScan(ioState, root);
}
BENCHMARK(BM_ScanLargePreset)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// Every C++ allocation of the program is counted (glibc's own statistics count freed blocks kept for reuse
// by the thread as in use).
void* operator new(std::size_t inSize)
{
    void* block = Allocate(inSize);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t inSize)
{
    return operator new(inSize);
}
void* operator new(std::size_t inSize, const std::nothrow_t&) noexcept
{
    return Allocate(inSize);
}
void* operator new[](std::size_t inSize, const std::nothrow_t&) noexcept
{
    return Allocate(inSize);
}
void operator delete(void* inBlock) noexcept
{
    Release(inBlock);
}
void operator delete[](void* inBlock) noexcept
{
    Release(inBlock);
}
void operator delete(void* inBlock, std::size_t) noexcept
{
    Release(inBlock);
}
void operator delete[](void* inBlock, std::size_t) noexcept
{
    Release(inBlock);
}
void operator delete(void* inBlock, const std::nothrow_t&) noexcept
{
    Release(inBlock);
}
void operator delete[](void* inBlock, const std::nothrow_t&) noexcept
{
    Release(inBlock);
}

BENCHMARK_MAIN();
