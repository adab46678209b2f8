#include "jucevelmarolib/src/widgets/SCList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::MouseAt;

namespace
{
// "<signal>:<name>:<index>" for each emission of the list's two signals.
class SCListTest : public ::testing::Test
{
protected:
    void Record(SCList& ioList)
    {
        mSink = std::make_unique<DeclarativeUI::Slots>();
        for (const char* signal : {"SCList_LastActive", "SCList_CleanItem"})
        {
            const std::string slot = std::string("Got") + signal;
            mSink->RegisterSlot(slot, DeclarativeUI::kSignalStringInt,
                                DeclarativeUI::SlotStringInt([this, signal](const std::string& inName, int inIndex) {
                                    mEmitted.push_back(std::string(signal) + ":" + inName + ":" +
                                                       std::to_string(inIndex));
                                    if (mOnEmit)
                                        mOnEmit(signal, inIndex);
                                }));
            ASSERT_TRUE(DeclarativeUI::SignalConnector(ioList, *mSink).Connect(signal, slot));
        }
    }

    // Items of the height, added in code.
    static void Fill(SCList& ioList, int inCount, int inHeight = 10)
    {
        for (int i = 0; i < inCount; ++i)
        {
            auto item = std::make_unique<SmartComponent>(ioList.getName().toStdString() + "_Code_" +
                                                         std::to_string(ioList.GetItemCount()));
            item->setSize(50, inHeight);
            ioList.AddItem(item.release());
        }
    }

    // Runs posted messages until the component is gone; false when it stays (a hang, not speed).
    static bool PumpUntilDeleted(const juce::Component::SafePointer<juce::Component>& inComponent)
    {
        return lumbra_test::PumpUntil([&] { return inComponent == nullptr; });
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::LogCapture mLog{{"gui"}};
    std::unique_ptr<DeclarativeUI::Slots> mSink;
    std::vector<std::string> mEmitted;
    std::function<void(const std::string&, int)> mOnEmit;
};
} // namespace

// The page step is a tenth of the count rounded up; the moves stop at the ends and still emit there.
TEST_F(SCListTest, KeysMoveByOneOrAPageWithinTheItems)
{
    struct Case
    {
        int mCount;
        int mFrom;
        SCList::MoveKey mKey;
        int mTo;
    };
    using Key = SCList::MoveKey;
    const std::vector<Case> cases = {
        {5, 0, Key::kPageDown, 1},  {10, 0, Key::kPageDown, 1},   {11, 0, Key::kPageDown, 2},
        {25, 0, Key::kPageDown, 3}, {30, 0, Key::kPageDown, 3},   {30, 2, Key::kPageUp, 0},
        {25, 24, Key::kPageUp, 21}, {25, 23, Key::kPageDown, 24}, {3, 2, Key::kDown, 2},
        {3, 0, Key::kUp, 0},        {3, 1, Key::kDown, 2},        {3, 1, Key::kNone, 1},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE("count " + std::to_string(entry.mCount) + " from " + std::to_string(entry.mFrom));
        SCList list("L");
        list.setSize(50, 0);
        Fill(list, entry.mCount);
        Record(list);
        mEmitted.clear();
        list.SetCurrentIndex(entry.mFrom);
        list.MoveByKey(entry.mKey);
        EXPECT_EQ(list.GetCurrentIndex(), entry.mTo);
        EXPECT_EQ(mEmitted, entry.mKey == Key::kNone
                                ? std::vector<std::string>{}
                                : std::vector<std::string>{"SCList_LastActive:L:" + std::to_string(entry.mTo)});
    }
}

// An empty list: Down gives -1 (count - 1) and Up gives 0, both emitted; the index set in code is clamped
// and an empty list keeps its index. Up and Page Up log before emitting, Down and Page Down after.
TEST_F(SCListTest, AnEmptyListAndTheLogOrder)
{
    SCList list("E");
    Record(list);
    std::vector<std::string> loggedBefore;
    mOnEmit = [&](const std::string&, int) {
        loggedBefore.push_back(std::to_string(mLog.Count("pressed on SCList E, current idx = ")));
    };
    list.MoveByKey(SCList::MoveKey::kDown);
    EXPECT_EQ(list.GetCurrentIndex(), -1);
    list.MoveByKey(SCList::MoveKey::kUp);
    EXPECT_EQ(list.GetCurrentIndex(), 0);
    EXPECT_EQ(mEmitted, (std::vector<std::string>{"SCList_LastActive:E:-1", "SCList_LastActive:E:0"}));
    EXPECT_EQ(loggedBefore, (std::vector<std::string>{"0", "2"}));
    EXPECT_TRUE(mLog.Contains("Downkey pressed on SCList E, current idx = -1"));
    EXPECT_TRUE(mLog.Contains("Upkey pressed on SCList E, current idx = 0"));

    SCList empty("N");
    empty.SetCurrentIndex(3);
    EXPECT_EQ(empty.GetCurrentIndex(), -1);
    Fill(empty, 3);
    empty.SetCurrentIndex(7);
    EXPECT_EQ(empty.GetCurrentIndex(), 2);
    empty.SetCurrentIndex(-4);
    EXPECT_EQ(empty.GetCurrentIndex(), 0);
    // Every key press is swallowed, whatever is held.
    EXPECT_TRUE(empty.keyPressed(juce::KeyPress('a')));
}

// Items added in code stack at the list's width and grow the list; a null item is refused; removing from
// the end fits the height on request; a restack from an index without predecessor changes nothing.
TEST_F(SCListTest, ItemsAddedInCodeStackAndRemoveFromTheEnd)
{
    SCList list("A");
    list.setSize(200, 15);
    Fill(list, 1, 10);
    Fill(list, 1, 30);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItem(0)->getBounds(), juce::Rectangle<int>(0, 0, 200, 10));
    EXPECT_EQ(list.GetItem(1)->getBounds(), juce::Rectangle<int>(0, 10, 200, 30));
    EXPECT_EQ(list.getHeight(), 40);
    list.AddItem(nullptr);
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(mLog.Contains("Attemp to insert a nullptr in SCList A_Listener"));

    list.ReorganizeToFit(5);
    EXPECT_TRUE(mLog.Contains("SCList: ReorganizeToFit called with invalid index 5 (size = 2)"));
    EXPECT_EQ(list.getHeight(), 40);

    Fill(list, 2, 10);
    list.RemoveLastItems(true, 3);
    EXPECT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.getHeight(), 10);
    list.RemoveLastItems(false, 5);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.getHeight(), 10);
    list.RemoveLastItems(true, 1);
    EXPECT_EQ(list.getHeight(), 0);
}

namespace
{
// Two lists from a skin: "L" (items 1, 2 and 4, item 1 with a clean button) and "F" restacking its items.
class SCListSkinTest : public SCListTest
{
protected:
    void SetUp() override
    {
        lumbra_test::WriteFile(mFolder / "skin.xml", R"(<rootnode><components x="0" y="0" w="400" h="300">
            <sclist title="L" x="0" y="0" w="100" h="100">
              <label title="L_Item_1" x="0" y="0" w="100" h="20">
                <label title="L_Item_1_Clean" x="80" y="0" w="20" h="20"/>
              </label>
              <label title="L_Item_2" x="0" y="20" w="100" h="20"/>
              <label title="L_Item_4" x="0" y="60" w="100" h="20"/>
            </sclist>
            <sclist title="F" fit-on-child-resize="1" x="100" y="0" w="100" h="60">
              <label title="F_Item_1" x="0" y="0" w="100" h="20"/>
              <label title="F_Item_2" x="0" y="20" w="100" h="20"/>
              <label title="F_Item_3" x="0" y="40" w="100" h="20"/>
            </sclist>
          </components></rootnode>)");
        mBuilder =
            std::make_unique<lumbra_test::ContentsTestBuilder>(&mRoot, lumbra_test::DemoResource("lumbra_vst3.xml"));
        ASSERT_TRUE(mBuilder->BuildUI(mFolder / "skin.xml"));
    }

    SCList* List(const std::string& inName) const { return dynamic_cast<SCList*>(mBuilder->GetComponent(inName)); }
    SmartComponent* Part(const std::string& inName) const { return mBuilder->GetComponent(inName); }

    lumbra_test::TempFolder mFolder;
    SmartComponent mRoot{"root"};
    std::unique_ptr<lumbra_test::ContentsTestBuilder> mBuilder;
};
} // namespace

// The list ends at the first missing item; a click on an item makes it current, a click on its clean
// button only reports the clean request.
TEST_F(SCListSkinTest, SkinItemsEndAtTheFirstGapAndClicksReportThem)
{
    SCList* list = List("L");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_FALSE(list->GetFitOnChildResize());
    Record(*list);

    SmartComponent* clean = Part("L_Item_1_Clean");
    ASSERT_NE(clean, nullptr);
    clean->mouseUp(MouseAt(*clean, 5, 5));
    EXPECT_EQ(mEmitted, std::vector<std::string>{"SCList_CleanItem:L:0"});
    EXPECT_EQ(list->GetCurrentIndex(), -1);

    mEmitted.clear();
    SmartComponent* second = Part("L_Item_2");
    second->mouseUp(MouseAt(*second, 5, 5));
    EXPECT_EQ(mEmitted, std::vector<std::string>{"SCList_LastActive:L:1"});
    EXPECT_EQ(list->GetCurrentIndex(), 1);

    // Without the attribute a grown item moves nothing.
    Part("L_Item_1")->setSize(100, 40);
    EXPECT_EQ(second->getY(), 20);
    EXPECT_EQ(list->getHeight(), 100);
}

// A grown item pushes the items below it down and grows the list; a shrunk one pulls them back.
TEST_F(SCListSkinTest, FitOnChildResizeRestacks)
{
    SCList* list = List("F");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 3);
    Part("F_Item_2")->setSize(100, 40);
    EXPECT_EQ(Part("F_Item_1")->getY(), 0);
    EXPECT_EQ(Part("F_Item_3")->getY(), 60);
    EXPECT_EQ(list->getHeight(), 80);
    Part("F_Item_1")->setSize(100, 5);
    EXPECT_EQ(Part("F_Item_2")->getY(), 5);
    EXPECT_EQ(Part("F_Item_3")->getY(), 45);
    EXPECT_EQ(list->getHeight(), 65);
}

// A slot that empties the list from an item's click: the clicked item outlives its own mouse handler and
// goes with the next posted messages; the walk's other matches still report.
TEST_F(SCListTest, ASlotClearingTheListDuringAClickIsSafe)
{
    SCList list("C");
    list.setSize(50, 0);
    Fill(list, 3);
    Record(list);
    mOnEmit = [&](const std::string& inSignal, int) {
        if (inSignal == "SCList_LastActive")
            list.Clear();
    };
    SmartComponent* item = list.GetItem(1);
    const juce::Component::SafePointer<juce::Component> watched(item);
    item->mouseDown(MouseAt(*item, 5, 5));
    item->mouseUp(MouseAt(*item, 5, 5));
    EXPECT_EQ(mEmitted, std::vector<std::string>{"SCList_LastActive:C:1"});
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.getNumChildComponents(), 0);
    ASSERT_NE(watched, nullptr);
    EXPECT_TRUE(PumpUntilDeleted(watched));

    // The same from a removal of the last items by a clean request.
    Fill(list, 2);
    auto* last = list.GetItem(1);
    auto* cleanButton = new SmartComponent(last->getName().toStdString() + "_Clean");
    last->RegisterChild(cleanButton);
    cleanButton->AddListeners(&list);
    mOnEmit = [&](const std::string&, int) { list.RemoveLastItems(true, 2); };
    mEmitted.clear();
    const juce::Component::SafePointer<juce::Component> watchedButton(cleanButton);
    cleanButton->mouseUp(MouseAt(*cleanButton, 1, 1));
    EXPECT_EQ(mEmitted, std::vector<std::string>{"SCList_CleanItem:C:1"});
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.getHeight(), 0);
    EXPECT_TRUE(PumpUntilDeleted(watchedButton));
}
