// Two instances of one AAX module over the product's own plug-in, made and destroyed in either order, one
// rendering on a thread of its own while the other is destroyed: the survivor keeps playing, and both the AAX
// module and the hosted plug-in still log afterwards (each module keeps its own logger). Run under the address
// checks by the sanitizer build.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"
#include "tests/Tessel/aax/real/RealPlace.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace AaxTest;
using Velmaro::Aax::kSuccess;

namespace
{
// Both modules log to standard output: the AAX module's chunk calls and the plug-in's state calls. Neither names
// an output file, which would be that module's alone.
constexpr char kLogConf[] = "parameters info\nstate debug\n";
// What each module logs when a chunk is restored.
constexpr char kAaxLine[] = "Tessel_Parameters::SetChunk";
constexpr char kPluginLine[] = "BaseProcessor::setState";
// Standard output (file descriptor 1) goes into a file while it lives; what was caught is passed on to the
// real standard output at the end, so nothing is lost from the test's log.
class CaughtOutput
{
public:
    explicit CaughtOutput(const std::string& path) : mPath(path)
    {
        std::cout.flush();
        std::fflush(stdout);
        mSaved = ::dup(1);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        if (mSaved >= 0 && file >= 0)
            mCaught = ::dup2(file, 1) == 1;
        if (file >= 0)
            ::close(file);
    }
    ~CaughtOutput()
    {
        std::cout.flush();
        std::fflush(stdout);
        if (mCaught)
            ::dup2(mSaved, 1);
        if (mSaved >= 0)
            ::close(mSaved);
        std::cout << lumbra_test::ReadFile(mPath) << std::flush;
    }
    CaughtOutput(const CaughtOutput&) = delete;
    CaughtOutput& operator=(const CaughtOutput&) = delete;

    bool Caught() const { return mCaught; }
    // Lines caught so far that contain the text.
    int Count(const std::string& text) const
    {
        const std::string caught = lumbra_test::ReadFile(mPath);
        int count = 0;
        for (size_t at = caught.find(text); at != std::string::npos; at = caught.find(text, at + text.size()))
            ++count;
        return count;
    }
    // Waits until more lines than `than` contain the text; false when none comes.
    bool WaitForMore(const std::string& text, int than) const
    {
        return lumbra_test::WaitUntil([&] { return Count(text) > than; }, lumbra_test::kHangBound,
                                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }

private:
    std::string mPath;
    int mSaved = -1;
    bool mCaught = false;
};

// Renders the default phrase over and over on its own thread until stopped; keeps the loudest main-output sample
// of the blocks rendered after the mark.
class RenderThread
{
public:
    explicit RenderThread(AaxInstance& instance)
        : mInstance(instance), mPhrase(DefaultPhrase(instance.Settings().sampleRate)), mThread([this] { Run(); })
    {
    }
    ~RenderThread() { Stop(); }
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // Waits until `blocks` more blocks were rendered; false when the renderer stopped.
    bool WaitBlocks(int blocks) const
    {
        const int target = mBlocks.load() + blocks;
        lumbra_test::WaitUntil([&] { return mBlocks.load() >= target || !mGood.load(); });
        return mBlocks.load() >= target;
    }
    // From now on the loudest sample is kept.
    void Mark() { mMarked.store(true); }
    void Stop()
    {
        mStop.store(true);
        if (mThread.joinable())
            mThread.join();
    }
    bool Good() const { return mGood.load(); }
    float PeakSinceMark() const { return mPeak.load(); }

private:
    void Run()
    {
        const int phraseBlocks = PhraseBlocks(mInstance.Settings());
        std::vector<MidiEvent> shifted;
        while (!mStop.load())
        {
            // The phrase again from the current position.
            if (mBlocks.load() % phraseBlocks == 0)
            {
                shifted = mPhrase;
                for (MidiEvent& event : shifted)
                    event.sample += mInstance.Position();
            }
            if (!mInstance.RenderBlock(shifted))
            {
                mGood.store(false);
                return;
            }
            if (mMarked.load())
            {
                float peak = mPeak.load();
                for (size_t c = 0; c < 2; ++c)
                    for (const float sample : mInstance.GetBlock().outputs[c])
                        peak = std::max(peak, std::fabs(sample));
                mPeak.store(peak);
            }
            mBlocks.fetch_add(1);
        }
    }

    AaxInstance& mInstance;
    const std::vector<MidiEvent> mPhrase;
    std::atomic<int> mBlocks{0};
    std::atomic<bool> mStop{false};
    std::atomic<bool> mGood{true};
    std::atomic<bool> mMarked{false};
    std::atomic<float> mPeak{0.f};
    std::thread mThread;
};

struct Order
{
    const char* name;
    bool firstGoesFirst; // the instance made first is destroyed while the second renders
};

struct Case
{
    ModuleKind kind;
    Order order;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const ModuleKind& kind : ModuleKinds())
        for (const Order order : {Order{"FirstMadeGoesFirst", true}, Order{"SecondMadeGoesFirst", false}})
            cases.push_back({kind, order});
    return cases;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.kind.kind << " " << c.order.name;
}

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.kind.kind) + "_" + info.param.order.name;
}

class RealTwoInstances : public testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite() { RealPlace::Get(kLogConf); }
};
} // namespace

INSTANTIATE_TEST_SUITE_P(KindsAndOrders, RealTwoInstances, testing::ValuesIn(Cases()), CaseName);

TEST_P(RealTwoInstances, OneGoesWhileTheOtherRendersAndBothModulesStillLog)
{
    const lumbra_test::TempFolder folder;
    const CaughtOutput output(folder / "stdout.txt");
    ASSERT_TRUE(output.Caught());
    std::unique_ptr<AaxModule> module = LoadModule(GetParam().kind);
    ASSERT_NE(module, nullptr);

    std::unique_ptr<AaxInstance> first = std::make_unique<AaxInstance>(*module);
    std::unique_ptr<AaxInstance> second = std::make_unique<AaxInstance>(*module);
    ASSERT_TRUE(first->IsValid()) << first->Error();
    ASSERT_TRUE(second->IsValid()) << second->Error();
    ASSERT_GE(second->ParameterIDs().size(), 2u) << "no hosted plug-in";
    std::unique_ptr<AaxInstance>& goes = GetParam().order.firstGoesFirst ? first : second;
    std::unique_ptr<AaxInstance>& stays = GetParam().order.firstGoesFirst ? second : first;
    std::vector<uint8_t> chunk;
    ASSERT_EQ(stays->GetChunk(LumbChunkID(), chunk), kSuccess);

    {
        RenderThread renderer(*stays);
        ASSERT_TRUE(renderer.WaitBlocks(20));
        goes.reset();
        renderer.Mark();
        // Long enough for a note of the phrase to sound.
        ASSERT_TRUE(renderer.WaitBlocks(PhraseBlocks(stays->Settings()) / 2));
        renderer.Stop();
        EXPECT_TRUE(renderer.Good()) << stays->Error();
        EXPECT_GT(renderer.PeakSinceMark(), 1.0e-3f) << "the survivor fell silent";
    }

    // A restored chunk makes both modules log.
    const int aaxBefore = output.Count(kAaxLine);
    const int pluginBefore = output.Count(kPluginLine);
    ASSERT_EQ(stays->SetChunk(LumbChunkID(), chunk), kSuccess);
    EXPECT_TRUE(output.WaitForMore(kAaxLine, aaxBefore)) << "the AAX module no longer logs";
    EXPECT_TRUE(output.WaitForMore(kPluginLine, pluginBefore)) << "the hosted plug-in no longer logs";
    ASSERT_TRUE(stays->RenderBlock()) << stays->Error();
    stays.reset();
}
