/*
 * Tests the group that pairs toggle buttons with pages, where activating one index turns its
 * button on and shows its page while every other pair goes off and hides. The fixture owns the
 * buttons and pages in two vectors, connects pair i to index i, and reads the result back as a
 * string with one character per pair; an optional slot sink records the index carried by each
 * "SwitchVisible" emission. Direct calls with a bad index throw, while slots log instead. Further
 * tests cover a single pair with an off page, a deleted button, and the parameter-controlled
 * variant with its strict checks. Skins built from fixture files in strict mode come last.
 */
#include "jucevelmarolib/src/widgets/TabbedGroup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/DeclarativeUI/SkinBuildTestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/FakeParameterController.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::MouseAt;

namespace
{
// Parameter id bound by the controlled groups; it appears as the "7" in the recorded controller
// calls.
constexpr std::uint32_t kPage = 7;

// Returns the CException message, or "no exception" when the call returns normally, so the tests
// can compare with rfind(prefix, 0) == 0; an exception of any other type is not caught and fails
// the test.
std::string ThrownText(const std::function<void()>& inCall)
{
    try
    {
        inCall();
    }
    catch (const Velmaro::CException& inError)
    {
        return inError.what();
    }
    return "no exception";
}

// Buttons "b0".."bn" and pages "p0".."pn"; "off" for a one-pair group.
class TabbedGroupTest : public ::testing::Test
{
protected:
    // Appends rather than replacing, so a test that calls it more than once must clear both
    // vectors first, as the strict-check loop does.
    void MakePairs(int inCount)
    {
        for (int i = 0; i < inCount; ++i)
        {
            mButtons.push_back(std::make_unique<Button>("b" + std::to_string(i), juce::Image(), juce::Image(),
                                                        juce::Image(), juce::Image(), true));
            mPages.push_back(std::make_unique<SmartComponent>("p" + std::to_string(i)));
        }
    }

    // Each pair gets no off page; the fixture keeps ownership, and the groups are locals of the
    // test bodies, so they are destroyed before these vectors.
    void Connect(TabbedGroup& ioGroup)
    {
        for (std::size_t i = 0; i < mButtons.size(); ++i)
            ioGroup.AddConnection(mButtons[i].get(), mPages[i].get(), nullptr);
    }

    // "1" for a button on and its page shown, "0" for both off, "?" for a mix.
    std::string States() const
    {
        // Example: button 1 on with page 1 visible and the others off and hidden gives "010"; a
        // button on whose page is hidden gives "?", so any mismatch shows up in the compared
        // string.
        std::string states;
        for (std::size_t i = 0; i < mButtons.size(); ++i)
        {
            const bool on = mButtons[i]->GetToggleState();
            states += on == mPages[i]->isVisible() ? (on ? "1" : "0") : "?";
        }
        return states;
    }

    // Records the group's "SwitchVisible" emissions into mSwitched.
    void Switches(TabbedGroup& ioGroup)
    {
        // Kept in a member so the slot outlives the connection for the whole test; since Connect
        // already ran, setting up the pairs records nothing.
        mSink = std::make_unique<DeclarativeUI::Slots>();
        mSink->RegisterSlot("Got", DeclarativeUI::kSignalInt,
                            DeclarativeUI::SlotInt([this](int inIndex) { mSwitched.push_back(inIndex); }));
        // In a void helper, a failing ASSERT only returns from the helper, and the test goes on
        // with an empty record.
        ASSERT_TRUE(DeclarativeUI::SignalConnector(ioGroup, *mSink).Connect("SwitchVisible", "Got"));
    }

    // Declared first, so the framework is up before any button is built and, with members
    // destroyed in reverse order, still up when they go.
    juce::ScopedJuceInitialiser_GUI mGui;
    std::vector<std::unique_ptr<Button>> mButtons;
    std::vector<std::unique_ptr<SmartComponent>> mPages;
    std::unique_ptr<DeclarativeUI::Slots> mSink;
    std::vector<int> mSwitched;
};
} // namespace

TEST_F(TabbedGroupTest, ActivationSwitchesOnePairOnAndTheOthersOff)
{
    MakePairs(3);
    TabbedGroup group("G", false);
    Connect(group);
    Switches(group);
    // Connecting alone leaves pair 0 active.
    EXPECT_EQ(States(), "100");

    group.SetActive(2);
    EXPECT_EQ(States(), "001");
    // A click on a button: the button toggled itself on, the group does the rest.
    mButtons[1]->SetToggleState(true);
    group.onSmartComponentClicked(mButtons[1].get(), MouseAt(*mButtons[1], 1, 1));
    EXPECT_EQ(States(), "010");
    group.ActivateComponentPage(mPages[0].get());
    EXPECT_EQ(States(), "100");
    // Entering a button selects only with select-on-mouse-entry.
    group.onSmartComponentMouseEnter(mButtons[2].get(), MouseAt(*mButtons[2], 1, 1));
    EXPECT_EQ(States(), "100");
    // One emission each for SetActive, the click and ActivateComponentPage; the mouse entry adds
    // none.
    EXPECT_EQ(mSwitched, (std::vector<int>{2, 1, 0}));

    DeclarativeUI::RegistryEntry slot;
    // The group exposes one void slot per index; this one activates pair 2.
    ASSERT_TRUE(group.GetSlot("SetActivePage_2", slot));
    std::any_cast<DeclarativeUI::SlotVoid>(slot.mContent)();
    EXPECT_EQ(States(), "001");
}

TEST_F(TabbedGroupTest, SelectOnMouseEntrySwitchesOnEntryAndIgnoresClicks)
{
    MakePairs(3);
    // The second argument turns selection on mouse entry on.
    TabbedGroup group("G", true);
    Connect(group);
    Switches(group);
    group.onSmartComponentMouseEnter(mButtons[1].get(), MouseAt(*mButtons[1], 1, 1));
    EXPECT_EQ(States(), "010");
    group.onSmartComponentClicked(mButtons[2].get(), MouseAt(*mButtons[2], 1, 1));
    EXPECT_EQ(States(), "010");
    // Entering a component that is no button of the group changes nothing.
    group.onSmartComponentMouseEnter(mPages[2].get(), MouseAt(*mPages[2], 1, 1));
    EXPECT_EQ(States(), "010");
    // Only the entry on button 1 emitted.
    EXPECT_EQ(mSwitched, (std::vector<int>{1}));
}

TEST_F(TabbedGroupTest, IndexOutsideThePairsThrowsAndSlotsLogInstead)
{
    MakePairs(3);
    TabbedGroup group("G", true);
    Connect(group);
    // The message starts with the index and the group's name; only that prefix is checked.
    EXPECT_EQ(ThrownText([&] { group.SetActive(5); }).rfind("Idx 5 not valid for tabbed button group G", 0), 0U);
    EXPECT_EQ(ThrownText([&] { group.SetActive(-1); }).rfind("Idx -1 not valid for tabbed button group G", 0), 0U);
    // The refused calls left the first pair active.
    EXPECT_EQ(States(), "100");

    DeclarativeUI::RegistryEntry slot;
    ASSERT_TRUE(group.GetSlot("SetActive", slot));
    // The int slot takes the same out-of-range index without throwing, and nothing changes.
    EXPECT_NO_THROW(std::any_cast<DeclarativeUI::SlotInt>(slot.mContent)(3));
    EXPECT_EQ(States(), "100");
}

// A button's toggle signal wired back to its own group: the page change it asks from inside a page change
// is ignored instead of recursing until the stack overflows.
TEST_F(TabbedGroupTest, AToggleSignalWiredBackToItsGroupEndsAfterOnePageChange)
{
    MakePairs(3);
    TabbedGroup group("G", false);
    Connect(group);
    Switches(group);
    // Each button's toggle change is fed back into the group's SetActive slot, so any page change
    // re-enters the group.
    for (auto& button : mButtons)
        ASSERT_TRUE(DeclarativeUI::SignalConnector(*button, group).Connect("ToggleStateChanged", "SetActive"));

    DeclarativeUI::RegistryEntry slot;
    ASSERT_TRUE(group.GetSlot("SetActive", slot));
    std::any_cast<DeclarativeUI::SlotInt>(slot.mContent)(2);
    EXPECT_EQ(States(), "001");
    // A single emission shows that the re-entrant requests did not produce further switches.
    EXPECT_EQ(mSwitched, (std::vector<int>{2}));
}

TEST_F(TabbedGroupTest, OnePairSwitchesBetweenPageAndOffPage)
{
    MakePairs(1);
    SmartComponent off("off");
    TabbedGroup group("G", false);
    // The only pair here that has an off page, shown when the button is off.
    group.AddConnection(mButtons[0].get(), mPages[0].get(), &off);
    Switches(group);

    mButtons[0]->SetToggleState(false);
    // A click with the button toggled off hides the page and shows the off page.
    group.onSmartComponentClicked(mButtons[0].get(), MouseAt(*mButtons[0], 1, 1));
    EXPECT_EQ(States(), "0");
    EXPECT_TRUE(off.isVisible());
    // With an off page, index 1 means "on": button on, page shown, off page hidden.
    group.SetActive(1);
    EXPECT_EQ(States(), "1");
    EXPECT_FALSE(off.isVisible());
    // Switching a one-pair group with an off page emits no "SwitchVisible".
    EXPECT_TRUE(mSwitched.empty());

    // A second pair after an off page is refused, though added.
    SmartComponent extra("extra");
    EXPECT_EQ(ThrownText([&] { group.AddConnection(nullptr, &extra, nullptr); })
                  .rfind("Cannot add another connection when using a tabbed group controlled by one toggle for "
                         "component G",
                         0),
              0U);
    // The refused pair still counts.
    EXPECT_EQ(group.GetConnectionCount(), 2U);
}

TEST_F(TabbedGroupTest, ADeletedButtonLeavesNoListenerOnTheOthers)
{
    MakePairs(3);
    auto group = std::make_unique<TabbedGroup>("G", false);
    Connect(*group);
    mButtons[0].reset();
    // Deleting one button empties the whole group, not just its pair.
    EXPECT_EQ(group->GetConnectionCount(), 0U);

    // The emptied group's slots stay connected: they log the index they cannot show.
    lumbra_test::LogCapture log({"gui"});
    DeclarativeUI::RegistryEntry slot;
    ASSERT_TRUE(group->GetSlot("HidePage_1", slot));
    std::any_cast<DeclarativeUI::SlotVoid>(slot.mContent)();
    ASSERT_TRUE(group->GetSlot("SetActivePage_1", slot));
    std::any_cast<DeclarativeUI::SlotVoid>(slot.mContent)();
    const std::vector<lumbra_test::Report> reports = lumbra_test::Reports(log);
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0], (lumbra_test::Report{"gui", "error",
                                               "Inavlid index for TabbedGroup::HidePage \n[LOG] ## inIdx = 1\n[LOG] ## "
                                               "mName = G"}));
    EXPECT_EQ(reports[1].mLevel, "error");
    // The slot's log prefixes the thrown text with "Tabbed group G: ".
    EXPECT_EQ(reports[1].mMessage.rfind("Tabbed group G: Idx 1 not valid for tabbed button group G", 0), 0U);
    group.reset();
    // Under the sanitizer a listener left behind would be called here after its deletion.
    mButtons[1]->SetToggleState(true);
    mButtons[1]->mouseDown(MouseAt(*mButtons[1], 1, 1));
    // After the group is gone, the surviving button keeps no listener.
    EXPECT_TRUE(mButtons[1]->GetListeners().empty());
}

TEST_F(TabbedGroupTest, ControlledGroupFollowsAndWritesItsParameter)
{
    MakePairs(3);
    // Three texts and a current value of 0.5; with three items each index maps to index / 2, so
    // index 1 is 0.5 and index 2 is 1.
    FakeControllerGenerator generator({{kPage, FakeParameter{"Page", {"A", "B", "C"}, 0.0f, 0.5f}}});
    TabbedGroupControlled group("G", false, &generator, kPage);
    Connect(group);
    // Run before use, as the skin build would in strict mode.
    group.CheckParameter();

    group.SetActive(2);
    // The expected view is pair 1, the index of the parameter's value 0.5, not the requested 2.
    EXPECT_EQ(States(), "010");

    generator.Calls().clear();
    mButtons[2]->SetToggleState(true);
    group.onSmartComponentClicked(mButtons[2].get(), MouseAt(*mButtons[2], 1, 1));
    EXPECT_EQ(States(), "001");
    group.ActivateParameter(1);
    EXPECT_EQ(States(), "010");
    // Each write is one gesture: BeginEdit, SetValue with "notify", EndEdit. The click on button 2
    // writes 2 / 2 = 1, and ActivateParameter(1) writes 1 / 2 = 0.5.
    EXPECT_EQ(generator.Calls(), (std::vector<std::string>{"BeginEdit 7", "SetValue 7 1 notify", "EndEdit 7",
                                                           "BeginEdit 7", "SetValue 7 0.5 notify", "EndEdit 7"}));

    // An index without a pair, reaching the slot at run time, is logged and writes nothing.
    generator.Calls().clear();
    lumbra_test::LogCapture log({"gui"});
    DeclarativeUI::RegistryEntry slot;
    ASSERT_TRUE(group.GetSlot("ActivateParameter", slot));
    // Index 3 has no pair among three.
    std::any_cast<DeclarativeUI::SlotInt>(slot.mContent)(3);
    EXPECT_TRUE(generator.Calls().empty());
    EXPECT_EQ(States(), "010");
    const std::vector<lumbra_test::Report> reports = lumbra_test::Reports(log);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].mLevel, "error");
    EXPECT_EQ(reports[0].mMessage.rfind("Tabbed group G: Idx 3 not valid for tabbed button group G", 0), 0U);
}

TEST_F(TabbedGroupTest, StrictCheckComparesTextsAndPairs)
{
    struct Case
    {
        int mPairs;
        std::vector<std::string> mTexts;
        const char* mText;
    };
    // The pair count must equal the text count, except for a single pair, which counts as two
    // elements (off and on) and needs exactly two texts.
    const Case cases[] = {
        {3, {"A", "B"}, "There is no as many parameter id as buttons in the radio button comp: 3 param: 2"},
        {2, {"A", "B", "C"}, "There is no as many parameter id as buttons in the radio button comp: 2 param: 3"},
        {1, {"A", "B", "C"}, "Parameter used for tabbed group with 2 elements should have 2 items instead of 3"},
        {1, {}, "Parameter used for tabbed group with 2 elements should have 2 items instead of 0"},
        {1, {"Off", "On"}, "no exception"},
        {2, {"A", "B"}, "no exception"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mText);
        // Clearing is needed because MakePairs appends.
        mButtons.clear();
        mPages.clear();
        MakePairs(entry.mPairs);
        FakeControllerGenerator generator({{kPage, FakeParameter{"Page", entry.mTexts, 0.0f, 0.0f}}});
        TabbedGroupControlled group("G", false, &generator, kPage);
        Connect(group);
        EXPECT_EQ(ThrownText([&] { group.CheckParameter(); }).rfind(entry.mText, 0), 0U);
        TabbedGroup plain("P", false);
        // A group without a parameter passes the check whatever its pairs.
        EXPECT_NO_THROW(plain.CheckParameter());
    }
}

namespace
{
// Skins built in strict mode, with the demo contents file's parameter names.
class TabbedGroupSkinTest : public lumbra_test::LookTest
{
protected:
    // The builder was given a raw pointer to the root, so it is released before the root.
    void TearDown() override
    {
        mBuilder.reset();
        mRoot.reset();
        LookTest::TearDown();
    }

    // A fresh root and builder for each call; clearing the log leaves only this build's messages
    // for Error.
    bool Build(const std::filesystem::path& inSkin)
    {
        mBuilder.reset();
        mRoot = std::make_unique<SmartComponent>("root");
        mBuilder = std::make_unique<lumbra_test::ContentsTestBuilder>(mRoot.get(),
                                                                      lumbra_test::DemoResource("lumbra_vst3.xml"));
        mBuilder->SetOptions(DeclarativeUI::kOptionStrict);
        mLog->Clear();
        return mBuilder->BuildUI(inSkin.string());
    }

    std::string Error() const { return lumbra_test::BuildError(*mLog); }

    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<lumbra_test::ContentsTestBuilder> mBuilder;
};
} // namespace

// One fixture per error of the "tabbed_group" action that the actions' own fixtures leave out (unknown
// names, a missing or wrong control and a bad default index are there).
TEST_F(TabbedGroupSkinTest, EachFixtureFailsWithItsText)
{
    // An empty text means the build must succeed; otherwise the text is the start of the error,
    // which runs on after "(TabbedGroup::Line ".
    const std::map<std::string, std::string> expected = {
        {"second_pair_after_off_page.xml",
         "Cannot add another connection when using a tabbed group controlled by one toggle for component G"
         "(TabbedGroup::Line "},
        {"pairs_and_texts_differ.xml",
         "There is no as many parameter id as buttons in the radio button comp: 3 param: 4(TabbedGroup::Line "},
        {"one_pair_without_two_texts.xml",
         "Parameter used for tabbed group with 2 elements should have 2 items instead of 4(TabbedGroup::Line "},
        {"controlled_by_its_parameter.xml", ""},
    };
    const std::filesystem::path folder = std::filesystem::path(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) /
                                         "jucevelmarolib/widgets/fixtures/tabbed_group";
    // Together with the ASSERT below, this catches both a fixture file without a row and a row
    // without its file.
    std::size_t seen = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder))
    {
        const std::string name = file.path().filename().string();
        SCOPED_TRACE(name);
        ++seen;
        const auto row = expected.find(name);
        ASSERT_NE(row, expected.end()) << "fixture without an expected result";
        // The build succeeds exactly when no error text is expected.
        EXPECT_EQ(Build(file.path()), row->second.empty());
        // For the succeeding fixture the compared prefix is empty, so any text passes.
        EXPECT_EQ(Error().substr(0, row->second.size()), row->second);
    }
    EXPECT_EQ(seen, expected.size()) << "a row without its fixture";
}

// The strict build of a group bound to a four-text parameter: the page of the parameter's value shows, and
// a click on a button writes that button's value as one gesture.
TEST_F(TabbedGroupSkinTest, AParameterControlledGroupFromTheSkin)
{
    const std::filesystem::path skin = std::filesystem::path(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) /
                                       "jucevelmarolib/widgets/fixtures/tabbed_group/controlled_by_its_parameter.xml";
    ASSERT_TRUE(Build(skin)) << Error();
    auto* group = dynamic_cast<TabbedGroupControlled*>(mBuilder->GetListener("G"));
    ASSERT_NE(group, nullptr);
    const auto visible = [&] {
        std::string pages;
        for (const char* page : {"P0", "P1", "P2", "P3"})
            pages += mBuilder->GetComponent(page)->isVisible() ? "1" : "0";
        return pages;
    };
    const std::uint32_t wave = mBuilder->FindId("Osc1_Wave", false);
    // With four texts, 1/3 is index 1 (1 × 1/3), so the second page shows.
    EXPECT_NEAR(mBuilder->GetValue(wave), 1.0f / 3.0f, 1.0e-6f);
    EXPECT_EQ(visible(), "0100");

    auto* button = dynamic_cast<Button*>(mBuilder->GetComponent("B3"));
    ASSERT_NE(button, nullptr);
    button->SetToggleState(true);
    group->onSmartComponentClicked(button, MouseAt(*button, 1, 1));
    EXPECT_EQ(visible(), "0001");
    // B3 is index 3 of four, written as 3/3 = 1.
    EXPECT_EQ(mBuilder->GetValue(wave), 1.0f);
    EXPECT_EQ(mBuilder->GetGestures(),
              (std::vector<lumbra_test::Gesture>{lumbra_test::Gesture{wave, true}, lumbra_test::Gesture{wave, false}}));
}
