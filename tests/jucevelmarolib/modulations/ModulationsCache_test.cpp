// The matrix cache: its parameter layout, list indices, slot writes, change signals and errors.
#include "jucevelmarolib/src/modulations/ModulationsCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/modulations/ModulationsTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;

namespace
{
// Records the slot signals of a cache as "src 3" / "dst 3".
struct CacheSignalRecorder : Slots
{
    std::vector<std::string> mEvents;

    explicit CacheSignalRecorder(ModulationsCache& ioCache)
    {
        // The lambdas capture this, so a recorder must outlive any signal emitted by the cache it
        // is connected to.
        RegisterSlot("Src", kSignalInt,
                     SlotInt([this](int inSlot) { mEvents.push_back("src " + std::to_string(inSlot)); }));
        RegisterSlot("Dst", kSignalInt,
                     SlotInt([this](int inSlot) { mEvents.push_back("dst " + std::to_string(inSlot)); }));
        SignalConnector connector(ioCache, *this);
        EXPECT_TRUE(connector.Connect("OneSourceChanged", "Src"));
        EXPECT_TRUE(connector.Connect("OneDestinationChanged", "Dst"));
    }
};

class ModulationsCacheTest : public ::testing::Test
{
protected:
    std::unique_ptr<ModulationsCache> Make(const std::string& inAttributes)
    {
        const lumbra_test::XmlText xml("<modulations " + inAttributes + "/>");
        UIBuilderContext context;
        // The context's generator is mBus, and the tests set and deliver through mBus the
        // parameter values the cache reads.
        context.mGenerator = &mBus;
        return std::unique_ptr<ModulationsCache>(ModulationsCache::Create(xml.Root(), "Modulations", context));
    }

    lumbra_test::ModulationBus mBus;
};

TEST_F(ModulationsCacheTest, SlotsAreConsecutiveRunsOfParameters)
{
    struct Case
    {
        const char* mAttributes;
        int mPerSlot;
        std::uint32_t mLastId;
        std::uint32_t mSlot3Destination;
        std::uint32_t mSlot3Amount;
    };
    // With quantize="1" each slot has 4 parameters from 200 + 4s, so slot 3 holds 212, 213 and
    // 214, and the last id is 200 + 32 - 1 = 231. With quantize absent or "0" each slot has 3
    // parameters, so slot 3 holds 209, 210 and 211, and the last id is 223. The value "8 slots" is
    // read as 8.
    const Case cases[] = {
        {R"(nb-slots="8" quantize="1" param="200")", 4, 231, 213, 214},
        {R"(nb-slots="8" param="200")", 3, 223, 210, 211},
        {R"(nb-slots="8" quantize="0" param="200")", 3, 223, 210, 211},
        {R"(nb-slots="8 slots" param="200")", 3, 223, 210, 211},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        auto cache = Make(c.mAttributes);
        EXPECT_EQ(cache->GetNbSlots(), 8);
        EXPECT_EQ(cache->GetNbParamsPerSlot(), c.mPerSlot);
        EXPECT_EQ(cache->GetParamCount(), static_cast<std::size_t>(8 * c.mPerSlot));
        EXPECT_EQ(cache->GetParamIdByIndex(0), 200U);
        EXPECT_EQ(cache->GetParamIdByIndex(8 * c.mPerSlot - 1), c.mLastId);
        // A slot's source id is always one below its destination id.
        EXPECT_EQ(cache->GetSourceParamId(3), c.mSlot3Destination - 1);
        EXPECT_EQ(cache->GetDestinationParamId(3), c.mSlot3Destination);
        EXPECT_EQ(cache->GetAmountParamId(3), c.mSlot3Amount);
    }
}

TEST_F(ModulationsCacheTest, OnlySourceAndDestinationChangesFromElsewhereAreSignalled)
{
    auto cache = Make(R"(nb-slots="8" quantize="1" param="200")");
    CacheSignalRecorder recorder(*cache);
    struct Case
    {
        std::uint32_t mId;
        std::vector<std::string> mEvents;
    };
    // With 4 parameters per slot: 212 is slot 3's source and 213 its destination. 214 and 215 are
    // slot 3's amount and quantize, so they give no signal. 200 is slot 0's source, 229 = 200 + 28
    // + 1 is slot 7's destination, and 231 is slot 7's quantize.
    const Case cases[] = {
        {213, {"dst 3"}}, {212, {"src 3"}}, {214, {}}, {215, {}}, {200, {"src 0"}}, {229, {"dst 7"}}, {231, {}},
    };
    for (const Case& c : cases)
    {
        recorder.mEvents.clear();
        mBus.HostSet(c.mId, 0.5f);
        // Values set by HostSet reach the cache only at Deliver.
        mBus.Deliver();
        EXPECT_EQ(recorder.mEvents, c.mEvents) << c.mId;
    }

    // The cache's own writes are not told back to it.
    recorder.mEvents.clear();
    EXPECT_TRUE(cache->SetSlot(2, 1, 1));
    mBus.Deliver();
    EXPECT_TRUE(recorder.mEvents.empty());

    // Changes while notifications are off are not replayed when they come back on.
    cache->SetNotificationsEnabled(false);
    mBus.HostSet(212, 0.25f);
    mBus.HostSet(213, 0.25f);
    mBus.Deliver();
    cache->SetNotificationsEnabled(true);
    mBus.Deliver();
    EXPECT_TRUE(recorder.mEvents.empty());
    // 205 = 200 + 4·1 + 1 is slot 1's destination.
    mBus.HostSet(205, 0.0f);
    mBus.Deliver();
    EXPECT_EQ(recorder.mEvents, (std::vector<std::string>{"dst 1"}));
}

TEST_F(ModulationsCacheTest, ListIndicesReadAndWrite)
{
    auto cache = Make(R"(nb-slots="2" param="10")");
    // Slot 0: source 10 and destination 11; slot 1: source 13, destination 14.
    mBus.SetItemCount(11, 5);
    mBus.SetItemCount(10, 1);
    struct ReadCase
    {
        float mValue;
        int mIndex;
    };
    // Reading gives floor(value × count), capped at count - 1. With 5 names: 0.79 → 3.95 → 3, 0.8
    // → 4, 1.0 → 5 capped to 4, 0.19 → 0.95 → 0.
    for (const ReadCase& c : {ReadCase{1.0f, 4}, ReadCase{0.79f, 3}, ReadCase{0.8f, 4}, ReadCase{0.0f, 0},
                              ReadCase{0.2f, 1}, ReadCase{0.19f, 0}})
    {
        mBus.HostSet(11, c.mValue);
        EXPECT_EQ(cache->GetDestinationIndex(0), c.mIndex) << c.mValue;
    }
    // Parameter 13 was never given a count.
    mBus.HostSet(13, 0.7f); // no value names: index 0
    EXPECT_EQ(cache->GetSourceIndex(1), 0);
    mBus.HostSet(10, 1.0f); // one value name
    EXPECT_EQ(cache->GetSourceIndex(0), 0);
    // This matches the 5 names given to parameter 11.
    EXPECT_EQ(cache->GetNbDestinations(), 5);

    struct WriteCase
    {
        int mIndex;
        float mStored;
    };
    // Outside the list the index is clamped: a normalised value stays within 0..1.
    for (const WriteCase& c :
         {WriteCase{2, 0.5f}, WriteCase{4, 1.0f}, WriteCase{1, 0.25f}, WriteCase{-1, 0.0f}, WriteCase{9, 1.0f}})
    {
        // Each write adds three journal lines: begin, the value set, and end.
        const std::size_t first = mBus.mJournal.size();
        cache->SetDestination(0, c.mIndex);
        EXPECT_EQ(mBus.Value(11), c.mStored) << c.mIndex;
        // The gesture brackets the parameter written.
        ASSERT_EQ(mBus.mJournal.size(), first + 3);
        EXPECT_EQ(mBus.mJournal[first], "begin 11");
        EXPECT_EQ(mBus.mJournal[first + 2], "end 11");
    }
    // With one name, count - 1 is zero, and the write stores 0.
    cache->SetSource(0, 3); // one value name: always 0
    EXPECT_EQ(mBus.Value(10), 0.0f);
    EXPECT_EQ(mBus.mJournal.back(), "end 10");
}

TEST_F(ModulationsCacheTest, SlotsAreUsedEmptiedAndBoundsChecked)
{
    // There are 3 slots of 3 parameters each with no quantize, so ids 0 to 8.
    auto cache = Make(R"(nb-slots="3" param="0")");
    for (std::uint32_t id = 0; id < 9; ++id)
        mBus.SetItemCount(id, 3);
    EXPECT_EQ(cache->FindFirstEmptySlot(), 0);
    // A value of 0.5 over 3 names reads as index 1.
    mBus.HostSet(1, 0.5f); // slot 0: no source but a destination
    EXPECT_TRUE(cache->IsSlotUsed(0));
    EXPECT_EQ(cache->FindFirstEmptySlot(), 1);
    // A slot with one of its two index arguments nonzero counts as used.
    EXPECT_TRUE(cache->SetSlot(1, 2, 0));
    EXPECT_EQ(cache->FindFirstEmptySlot(), 2);
    EXPECT_TRUE(cache->SetSlot(2, 0, 1));
    EXPECT_EQ(cache->FindFirstEmptySlot(), -1);

    const std::size_t first = mBus.mJournal.size();
    // Slot 3 (equal to the slot count) and slot -1 are refused, and nothing is written to the
    // journal.
    EXPECT_FALSE(cache->SetSlot(3, 1, 1));
    EXPECT_FALSE(cache->SetSlot(-1, 1, 1));
    EXPECT_FALSE(cache->ClearSlot(3));
    EXPECT_EQ(mBus.mJournal.size(), first);

    EXPECT_TRUE(cache->ClearSlot(1));
    EXPECT_FALSE(cache->IsSlotUsed(1));
    // Clearing slot 1 makes it the lowest free slot again.
    EXPECT_EQ(cache->FindFirstEmptySlot(), 1);
}

TEST_F(ModulationsCacheTest, AMatrixWithoutSlotsBindsNothing)
{
    lumbra_test::LogCapture log{{"gui"}};
    // With nb-slots="0", none of the matrix parameters are bound.
    auto cache = Make(R"(nb-slots="0" param="200")");
    EXPECT_EQ(cache->GetNbSlots(), 0);
    EXPECT_EQ(cache->GetParamCount(), 0U);
    EXPECT_EQ(cache->GetNbDestinations(), -1);
    EXPECT_EQ(cache->FindFirstEmptySlot(), -1);
    EXPECT_FALSE(cache->SetSlot(0, 1, 1));
    // Queries outside the matrix answer the empty choice.
    EXPECT_EQ(cache->GetSourceIndex(0), 0);
    EXPECT_FALSE(cache->IsSlotUsed(0));
    cache->SetSource(0, 1);
    EXPECT_TRUE(mBus.mJournal.empty());
    // The logged text is matched exactly as the cache writes it.
    EXPECT_EQ(log.Count("Cannot found index 0 on the parameter controller list (size:0)"), 3U);
}

TEST_F(ModulationsCacheTest, BadElementsAreRefusedWithTheirText)
{
    struct Case
    {
        const char* mAttributes;
        std::string mText;
    };
    // The cases are: nb-slots missing, quantize not 0 or 1, param missing, param not a number,
    // nb-slots too large, and a param id beyond range.
    const Case cases[] = {
        {R"(param="200")", "Attribute (nb-slots) required not defined"},
        {R"(nb-slots="8" quantize="yes" param="200")",
         "Invalid argument for attribute quantize in node Modulations: required 0 or 1"},
        {R"(nb-slots="8")", "No parameter attribute for node Modulations"},
        {R"(nb-slots="8" param="Cutoff")", "Param id not found Cutoff"},
        {R"(nb-slots="100000" param="200")", "Attribute nb-slots out of range in node Modulations: 100000"},
        {R"(nb-slots="8" param="4294967290")", "Param id not found 4294967290"},
    };
    for (const Case& c : cases)
    {
        const std::string text = lumbra_test::ExceptionText([&] { Make(c.mAttributes); });
        // Only the expected prefix of the message is compared, so the text may go on after it.
        EXPECT_EQ(text.substr(0, c.mText.size()), c.mText) << c.mAttributes << ": " << text;
    }
}
} // namespace
