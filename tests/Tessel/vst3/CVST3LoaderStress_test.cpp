// Parameter changes from the three producer threads (AAX parameter thread, audio thread, editor) while blocks
// run and the timer ticks: each arrives exactly once at the processor and at the controller.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "Tessel/src/vst3/CVST3Loader.h"
#include "tests/Tessel/vst3/LoaderTestPlugin.h"

using namespace loader_test;

namespace
{
// Each producer queues this many changes, and each change must arrive exactly once.
constexpr int kChanges = 2000;
using Change = std::pair<Steinberg::Vst::ParamID, double>;

// Gives a distinct value for each k, strictly between 0 and 1. For example, k = 0 gives 1/2001 and
// k = 1999 gives 2000/2001, so no two changes of one producer compare equal after sorting.
double ValueOf(int k)
{
    return static_cast<double>(k + 1) / (kChanges + 1);
}

// Queues change k of producer (parameter id = producer index); false when its transfers are full.
bool Queue(CVST3Loader& loader, CVST3Loader::Producer producer, int k)
{
    // The sample offset k % 200 always lies inside the 256-frame blocks the audio thread runs.
    return loader.AddInputParameterChange(static_cast<Steinberg::Vst::ParamID>(producer), ValueOf(k), k % 200,
                                          producer);
}

// A refused change is retried after a yield, so every k from 0 to 1999 is queued exactly once, in
// order.
void Produce(CVST3Loader& loader, CVST3Loader::Producer producer)
{
    for (int k = 0; k < kChanges;)
    {
        if (Queue(loader, producer, k))
            ++k;
        else
            std::this_thread::yield();
    }
}
} // namespace

TEST(LoaderStress, ChangesFromThreeProducersArriveExactlyOnceOnBothSides)
{
    Steinberg::Vst::ScopedManualTimers manualTimers;
    PluginConfig config;
    config.parameters = 3;
    TestPlugin plugin(config);
    TestOwner owner;
    CVST3Loader loader(plugin.Factory(), plugin.ProcessorClass(), &owner);
    ASSERT_TRUE(loader.setupProcessing());
    std::vector<float> out(256 * Velmaro::Aax::kOutputChannels);
    std::array<float*, Velmaro::Aax::kOutputChannels> outs{};
    for (int c = 0; c < Velmaro::Aax::kOutputChannels; ++c)
        outs[static_cast<size_t>(c)] = out.data() + 256 * c;
    std::vector<float> in(256 * Velmaro::Aax::kInputChannels);
    std::array<float*, Velmaro::Aax::kInputChannels> ins{in.data(), in.data() + 256};
    {
        // The controller changes journaled during setup are cleared under the journal's lock, so
        // only the changes from this test are compared.
        std::lock_guard<std::mutex> lock(plugin.journal.mutex);
        plugin.journal.controllerChanges.clear();
    }

    // Counts the parameter and editor producers still running. The audio thread keeps running
    // blocks until both finish, so their queued changes get drained.
    std::atomic<int> producersLeft{2};
    std::atomic<bool> audioDone{false};
    std::thread parameterThread([&] {
        Produce(loader, CVST3Loader::Producer::kParameterThread);
        --producersLeft;
    });
    std::thread guiThread([&] {
        Produce(loader, CVST3Loader::Producer::kGuiThread);
        --producersLeft;
    });
    std::thread audioThread([&] {
        int own = 0;
        // A producer decrements the count only after its last change is queued, but that change
        // can land after the block that saw the count fall to zero.
        while (own < kChanges || producersLeft.load() > 0)
        {
            // The MIDI conversion queues before the block, as the host does.
            while (own < kChanges && Queue(loader, CVST3Loader::Producer::kAudioThread, own))
                ++own;
            loader.AssignBuffers(ins.data(), outs.data());
            loader.Process(256);
        }
        // The extra block delivers a change queued after the loop's last Process.
        loader.Process(256);
        // The timer thread stops only after this flag is set and then ticks once more, so changes
        // from the final block also reach the controller.
        audioDone.store(true);
    });
    std::thread timerThread([&] {
        while (!audioDone.load())
            loader.TickTimer();
        loader.TickTimer();
    });
    parameterThread.join();
    guiThread.join();
    audioThread.join();
    timerThread.join();

    // Expected: each of the three producer ids with every value once. Sorting both journals
    // removes the order from the interleaving threads, so equality rules out both lost and
    // duplicated changes.
    std::vector<Change> expected;
    for (Steinberg::Vst::ParamID id = 0; id < 3; ++id)
        for (int k = 0; k < kChanges; ++k)
            expected.emplace_back(id, ValueOf(k));
    std::lock_guard<std::mutex> lock(plugin.journal.mutex);
    std::vector<Change> processor = plugin.journal.processorChanges;
    std::vector<Change> controller = plugin.journal.controllerChanges;
    std::sort(processor.begin(), processor.end());
    std::sort(controller.begin(), controller.end());
    EXPECT_EQ(processor, expected);
    EXPECT_EQ(controller, expected);
}
