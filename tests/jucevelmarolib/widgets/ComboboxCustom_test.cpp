/*
 * Tests ComboboxCustom, a combo box that opens a skin-defined panel of item buttons to pick a text
 * of a list parameter. Each test writes a skin into a temporary folder and builds it with
 * ListBuilder, which maps the parameter name "Wave" to kCustomWave and takes its controllers from
 * the fixture's ListGenerator; widgets are then fetched by title. The tests cover where the panel
 * is placed and which positions fail the build, the listeners a refused combo box leaves, the
 * open/choose/close cycle with its delayed close, item rebuilding when the text list grows,
 * presses that open nothing, and destroying the combo box or the panel first.
 */
#include "jucevelmarolib/src/widgets/ComboboxCustom.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/widgets/ComboboxTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::ListGenerator;
using lumbra_test::ListParameter;
using lumbra_test::LogCapture;
using lumbra_test::MouseAt;
using lumbra_test::Report;

namespace
{
// Id that ResolveParameterId returns for "Wave"; the fixture adds its list parameter to the
// generator under this same id.
constexpr std::uint32_t kCustomWave = 20;

// Builds skins whose "Wave" parameter is the test's.
class ListBuilder : public DeclarativeUI::UIBuilder
{
public:
    // Holds a reference to the generator, so the generator must outlive the builder; the fixture
    // declares mGenerator before mBuilder, so it is destroyed after it.
    ListBuilder(juce::Component* inRoot, ListGenerator& ioGenerator)
        : UIBuilder(nullptr, inRoot), mGenerator(ioGenerator)
    {
    }

    IParameterController* CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner,
                                                    DeclarativeUI::IViewControlled* inWidget) override
    {
        // Every controller a skin widget asks for comes from the test's generator, so the calls on
        // "Wave" land in mWave's record.
        return mGenerator.CreateParameterController(inParamId, inOwner, inWidget);
    }
    std::uint32_t ResolveParameterId(const std::string&, const std::string& inText, bool) override
    {
        // Any other name resolves to kNoParamId.
        return inText == "Wave" ? kCustomWave : DeclarativeUI::kNoParamId;
    }

private:
    ListGenerator& mGenerator;
};

// A 400 x 300 frame with the 100 x 90 panel "Popup" (hidden) holding "Popup_Item1".."Popup_Item<items>" and
// "Popup_Close", then the given components.
std::string Skin(const std::string& inComponents, int inItems = 3)
{
    // For three items: Popup_Item1 at y 0, Item2 at y 20, Item3 at y 40, each 80 wide; Popup_Close
    // at x 80 fills the remaining 20 pixels of the 100-wide panel.
    std::string buttons;
    for (int i = 1; i <= inItems; ++i)
        buttons += "<button title=\"Popup_Item" + std::to_string(i) + "\" x=\"0\" y=\"" + std::to_string(i * 20 - 20) +
                   "\" w=\"80\" h=\"20\"/>";
    // The panel comes before inComponents so it already exists when a combo box looks it up; the
    // last build-error case shows the failure when it does not.
    return R"(<rootnode><components x="0" y="0" w="400" h="300">
               <smartcomponent title="Popup" x="0" y="0" w="100" h="90" hide="1">)" +
           buttons + R"(<button title="Popup_Close" x="80" y="0" w="20" h="20"/></smartcomponent>)" + inComponents +
           "</components></rootnode>";
}

class ComboboxCustomTest : public ::testing::Test
{
protected:
    // mWave can be initialised here because mGenerator is declared, and so constructed, before it.
    // With three texts, 0.5 shows as "Saw", the middle one.
    ComboboxCustomTest() : mWave(mGenerator.Add(kCustomWave, "Wave", {"Sine", "Saw", "Square"}, 0.5f)) {}

    // Builds the skin into a fresh root; false with the build's error in mError.
    bool Build(const std::string& inSkin)
    {
        // The builder, which was given the old root, is released before that root is replaced.
        mBuilder.reset();
        mRoot = std::make_unique<SmartComponent>("Root");
        mBuilder = std::make_unique<ListBuilder>(mRoot.get(), mGenerator);
        lumbra_test::WriteFile(mFolder / "skin.xml", inSkin);
        // The capture lives only for this build, so only its reports are scanned; if several parse
        // errors are logged, mError keeps the last.
        LogCapture log({"gui"});
        const bool built = mBuilder->BuildUI(mFolder / "skin.xml");
        mError.clear();
        for (const Report& report : lumbra_test::Reports(log))
            if (report.mMessage.find("[XML] Error on parse file ") == 0)
                mError = report.mMessage;
        return built;
    }

    // Null if the skin has no "Combo" or it is not a ComboboxCustom.
    ComboboxCustom* Combo() const { return dynamic_cast<ComboboxCustom*>(mBuilder->GetComponent("Combo")); }
    SmartComponent* Popup() const { return mBuilder->GetComponent("Popup"); }
    Button* Item(int inNumber) const
    {
        return dynamic_cast<Button*>(mBuilder->GetComponent("Popup_Item" + std::to_string(inNumber)));
    }
    // "1" for each item button on, "0" for each off.
    std::string Toggles() const
    {
        std::string toggles;
        // Characters follow the order of GetItems, so "010" means the second item is on.
        for (Button* item : Combo()->GetItems())
            toggles += item->GetToggleState() ? "1" : "0";
        return toggles;
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    ListGenerator mGenerator;
    std::shared_ptr<ListParameter> mWave;
    lumbra_test::TempFolder mFolder;
    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<ListBuilder> mBuilder;
    std::string mError;
};
} // namespace

TEST_F(ComboboxCustomTest, ThePanelIsPlacedAboveTheComboBoxOrWhereTheAttributesSay)
{
    struct Case
    {
        std::string mCombo;
        int mX;
        int mY;
    };
    const char* const inPanel = R"(<smartcomponent title="Box" x="30" y="150" w="200" h="100">)";
    // First case: the 90-high panel goes above the combo box at y 200, so 200 - 90 = 110, x 50.
    // Second case: the combo box at (20, 50) inside "Box" at (30, 150) lies at (50, 200) in the
    // frame, giving the same result.
    const Case cases[] = {
        // Directly above, left edges aligned, in the panel's parent's coordinates.
        {R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"/>)", 50, 110},
        {(std::string(inPanel) +
          R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="20" y="50" w="80" h="20"/>)"
          "</smartcomponent>"),
         50, 110},
        // Relative: a missing coordinate counts as -1.
        {R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"
              custom-comp-x-rel="10"/>)",
         60, 199},
        // The plain attribute gives the value; the flag stays relative.
        {R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"
              custom-comp-x-rel="10" custom-comp-x="5" custom-comp-y-rel="3px"/>)",
         55, 203},
        {R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"
              custom-comp-x="5" custom-comp-y="7"/>)",
         5, 7},
        // Exactly filling the parent's remaining room passes.
        {R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"
              custom-comp-x="300" custom-comp-y="210"/>)",
         300, 210},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mCombo);
        ASSERT_TRUE(Build(Skin(entry.mCombo))) << mError;
        // Relative cases add to the combo box's position: 50 + 10 = 60 and 200 - 1 = 199; 50 + 5 =
        // 55 and 200 + 3 = 203. In the last case 300 + 100 = 400 and 210 + 90 = 300, exactly the
        // frame's size.
        EXPECT_EQ(Combo()->GetPosX(), entry.mX);
        EXPECT_EQ(Combo()->GetPosY(), entry.mY);
    }
}

TEST_F(ComboboxCustomTest, BadSkinsFailTheBuildWithTheirTexts)
{
    // Each placement error text ends with the name of the function that checked it.
    const std::string placement = "(Velmaro::JuceVelmaroLib::ComboboxCustom::UpdateAfterChildrenLoading::Line ";
    struct Case
    {
        std::string mSkin;
        std::string mText;
    };
    // Traces: 20 - 90 = -70 puts the panel above the frame; 50 - 60 = -10 past its left edge; 301
    // + 100 exceeds 400; 211 + 90 exceeds 300. With only two item buttons, the third text finds no
    // Popup_Item3.
    const Case cases[] = {
        {Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="20" w="80" h="20"/>)"),
         "Custom Component not well positionned - y:-70" + placement},
        {Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"
                   custom-comp-x-rel="-60"/>)"),
         "Custom Component not well positionned - x:-10" + placement},
        {Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"
                   custom-comp-x="301" custom-comp-y="0"/>)"),
         "Custom Component too large - x:301 w:100 pw:400 for component Combo" + placement},
        {Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"
                   custom-comp-x="0" custom-comp-y="211"/>)"),
         "Custom Component too high - y:211 h:90 ph:300 for component Combo" + placement},
        {Skin(R"(<combobox-custom title="Combo" param="Wave" x="50" y="200" w="80" h="20"/>)"), "custom-comp"},
        {Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Nowhere" x="50" y="200" w="80" h="20"/>)"),
         "The custom component Nowhere has not been found."},
        {Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"/>)", 2),
         "The item has not been defined Popup_Item3 for component Combo"},
        {R"(<rootnode><components x="0" y="0" w="400" h="300">
              <combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200" w="80" h="20"/>
            </components></rootnode>)",
         "The RootComponent has not yet loaded its children so the custom component Popup cannot be found. \n"
         "Please move the custom component definition outside of this component"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mText);
        EXPECT_FALSE(Build(entry.mSkin));
        EXPECT_NE(mError.find(entry.mText), std::string::npos) << mError;
        // A refused combo box leaves no listener on the panel's buttons behind.
        if (Item(1) != nullptr)
        {
            EXPECT_TRUE(Item(1)->GetListeners().empty());
        }
    }

    // A null custom component is refused by the constructor itself, outside any build.
    EXPECT_THROW(ComboboxCustom("C", &mGenerator, kCustomWave, nullptr, -1, -1, false), Velmaro::CException);
}

TEST_F(ComboboxCustomTest, APressOpensThePanelAndAChoiceClosesIt300MsLater)
{
    ASSERT_TRUE(Build(Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200"
                                w="80" h="20"/>)")));
    ComboboxCustom* combo = Combo();
    // The listener name is the combo box's title plus "_Listener".
    EXPECT_EQ(combo->ISmartComponentListener::GetName(), "Combo_Listener");
    EXPECT_EQ(combo->GetText(), "Saw");
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_FALSE(combo->IsClosing());

    // The press shows the panel above the combo box and turns on only the button of the current
    // text.
    combo->mouseDown(MouseAt(*combo, 2, 2));
    EXPECT_TRUE(Popup()->isVisible());
    EXPECT_EQ(Popup()->getPosition(), juce::Point<int>(50, 110));
    EXPECT_EQ(Toggles(), "010");
    EXPECT_TRUE(combo->IsOpened());

    // A click elsewhere is not heard: the panel stays.
    mRoot->mouseUp(MouseAt(*mRoot, 5, 5));
    EXPECT_TRUE(Popup()->isVisible());

    // Choosing the third of three texts sends one complete edit with value 1; the text changes at
    // once while the panel waits for the close delay.
    combo->onSmartComponentClicked(Item(3), MouseAt(*Item(3), 2, 2));
    EXPECT_EQ(mWave->mCalls, (std::vector<std::string>{"BeginEdit", "SetValue 1", "EndEdit"}));
    EXPECT_EQ(combo->GetText(), "Square");
    EXPECT_TRUE(Popup()->isVisible());
    EXPECT_TRUE(combo->IsClosing());
    EXPECT_EQ(combo->GetCloseDelay(), 300);

    // A second choice before the panel closed does nothing.
    combo->onSmartComponentClicked(Item(1), MouseAt(*Item(1), 2, 2));
    EXPECT_EQ(mWave->mCalls.size(), 3U);

    // Calling the timer callback directly performs the delayed close without waiting.
    combo->timerCallback();
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_FALSE(combo->IsClosing());

    // The panel's background and its close button close it at once, and send nothing.
    const SmartComponent* closers[] = {Popup(), combo->GetCloseButton()};
    for (const SmartComponent* closer : closers)
    {
        mWave->mCalls.clear();
        combo->mouseDown(MouseAt(*combo, 2, 2));
        // "001" now, since the value was set to the third text.
        EXPECT_EQ(Toggles(), "001");
        ASSERT_TRUE(Popup()->isVisible());
        // const_cast because the callback takes a non-const component.
        combo->onSmartComponentClicked(const_cast<SmartComponent*>(closer), MouseAt(*Popup(), 2, 2));
        EXPECT_FALSE(Popup()->isVisible());
        EXPECT_FALSE(combo->IsClosing());
        EXPECT_TRUE(mWave->mCalls.empty());
    }
    // The real path of a release on the panel.
    combo->mouseDown(MouseAt(*combo, 2, 2));
    // (95, 85) lies on the panel's background: below the item buttons, which end at y 60, and
    // below the close button, which ends at y 20.
    Popup()->mouseUp(MouseAt(*Popup(), 95, 85));
    EXPECT_FALSE(Popup()->isVisible());

    // The real timer closes the panel from the message loop, once: nothing ticks afterwards.
    combo->mouseDown(MouseAt(*combo, 2, 2));
    combo->onSmartComponentClicked(Item(2), MouseAt(*Item(2), 2, 2));
    // Choosing the second item brings the value back to "Saw"; PumpUntil runs the message loop
    // until the panel hides.
    EXPECT_TRUE(lumbra_test::PumpUntil([&] { return !Popup()->isVisible(); }));
    EXPECT_FALSE(combo->IsClosing());
    EXPECT_EQ(combo->GetText(), "Saw");
}

TEST_F(ComboboxCustomTest, AChangedTextCountRebuildsTheItemsOrKeepsThePanelClosed)
{
    ASSERT_TRUE(Build(Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200"
                                w="80" h="20"/>)",
                           4)));
    ComboboxCustom* combo = Combo();
    ASSERT_EQ(combo->GetItems().size(), 3U);
    // One more text than the three built items; the next press rebuilds them from the four buttons
    // in the skin.
    mWave->mItems.emplace_back("Noise");
    combo->mouseDown(MouseAt(*combo, 2, 2));
    EXPECT_EQ(combo->GetItems().size(), 4U);
    EXPECT_TRUE(Popup()->isVisible());
    // A click on the panel itself closes it before the next step.
    combo->onSmartComponentClicked(Popup(), MouseAt(*Popup(), 2, 2));

    // One more text than buttons: logged, not thrown out of the press, and the panel stays closed.
    mWave->mItems.emplace_back("Pulse");
    LogCapture log({"gui"});
    // Five texts but four buttons, so Popup_Item5 is missing; the press logs this and leaves the
    // panel hidden.
    combo->mouseDown(MouseAt(*combo, 2, 2));
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_FALSE(combo->IsOpened());
    EXPECT_EQ(log.Count("The item has not been defined Popup_Item5 for component Combo"), 1U);
}

TEST_F(ComboboxCustomTest, RefusedPressesOpenNothing)
{
    ASSERT_TRUE(Build(Skin(R"(<combobox-custom title="Combo" param="Wave" custom-comp="Popup" x="50" y="200"
                                w="80" h="20"/>)")));
    ComboboxCustom* combo = Combo();

    // A right click that MIDI learn takes.
    mWave->mLearnTakes = true;
    {
        LogCapture log({"parameters"});
        const juce::Time now = juce::Time::getCurrentTime();
        // A right-button press on the combo box, delivered directly.
        combo->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f},
                                          juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, combo, combo, now, {2.0f, 2.0f}, now, 1, false));
        // The press logs one error report on the "parameters" channel with the two checked
        // conditions, and asks the learn controller once, with true.
        EXPECT_EQ(
            lumbra_test::Reports(log),
            (std::vector<Report>{{"parameters", "error",
                                  "\n[LOG] ## isEnabled() = 1\n[LOG] ## GetParameterController().IsValid() = 1"}}));
        EXPECT_EQ(mWave->mLearnAsked, std::vector<bool>{true});
    }
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_FALSE(combo->IsOpened());
    mWave->mLearnTakes = false;
}

TEST_F(ComboboxCustomTest, EitherTheComboBoxOrItsPanelMayGoFirst)
{
    // Built by hand: the skin tree would own and destroy both.
    const auto makePanel = [] {
        auto panel = std::make_unique<SmartComponent>("Popup");
        panel->setBounds(0, 0, 100, 90);
        for (const char* name : {"Popup_Item1", "Popup_Item2", "Popup_Item3", "Popup_Close"})
            panel->RegisterChild(new Button(name, juce::Image(), juce::Image(), juce::Image(), juce::Image(), true));
        return panel;
    };

    // The panel goes first: the combo box forgets it and refuses to open, with the reason logged.
    auto panel = makePanel();
    auto combo = std::make_unique<ComboboxCustom>("Combo", &mGenerator, kCustomWave, panel.get(), 5, 7, false);
    ASSERT_EQ(combo->GetItems().size(), 3U);
    ASSERT_NE(combo->GetCloseButton(), nullptr);
    // Destroying the panel clears the combo box's pointer to it, its items and its close button.
    panel.reset();
    EXPECT_EQ(combo->GetCustomComponent(), nullptr);
    EXPECT_TRUE(combo->GetItems().empty());
    EXPECT_EQ(combo->GetCloseButton(), nullptr);
    LogCapture log({"gui"});
    combo->mouseDown(MouseAt(*combo, 2, 2));
    EXPECT_EQ(log.Count("ComboboxCustom Combo cannot open: its custom component no longer exists"), 1U);
    EXPECT_FALSE(combo->IsOpened());
    combo.reset();

    // The combo box goes first, while its panel is about to close: nothing listens or ticks afterwards.
    panel = makePanel();
    combo = std::make_unique<ComboboxCustom>("Combo", &mGenerator, kCustomWave, panel.get(), 5, 7, false);
    combo->mouseDown(MouseAt(*combo, 2, 2));
    // The choice starts the delayed close, so the combo box is destroyed while its close is
    // pending.
    combo->onSmartComponentClicked(panel->FindChild("Popup_Item1"), MouseAt(*panel, 2, 2));
    ASSERT_TRUE(combo->IsClosing());
    combo.reset();
    // The destroyed combo box leaves no listener on the panel or on any of its buttons.
    EXPECT_TRUE(panel->GetListeners().empty());
    for (const char* name : {"Popup_Item1", "Popup_Item2", "Popup_Item3", "Popup_Close"})
        EXPECT_TRUE(panel->FindChild(name)->GetListeners().empty()) << name;
}
