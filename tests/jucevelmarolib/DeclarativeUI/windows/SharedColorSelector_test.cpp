// The skin's "color_selector" shared object: the builder opens the designer's window with its one entry, a
// second declaration replaces the first window, and the window goes with the builder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/widgets/ColorSelector.h"
#include "log/Resources.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"

using lumbra_test::TempFolder;
using Velmaro::JuceVelmaroLib::ColorSelector;
using Velmaro::JuceVelmaroLib::IParameterController;
using Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;
using Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder;

namespace
{
// A builder whose first constructor argument is null, enough for a skin that only declares shared
// components.
class Builder : public UIBuilder
{
public:
    explicit Builder(juce::Component* inRoot) : UIBuilder(nullptr, inRoot) {}
    // Returns no controller: the skin written by these tests binds no parameters.
    IParameterController* CreateParameterController(std::uint32_t, juce::Component*, IViewControlled*) override
    {
        return nullptr;
    }
};

// The colour selector windows on the desktop.
std::vector<ColorSelector*> Selectors()
{
    std::vector<ColorSelector*> selectors;
    // Walks every top-level component on the desktop, so a window opened by any builder is
    // counted.
    juce::Desktop& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* selector = dynamic_cast<ColorSelector*>(desktop.getComponent(i)))
            selectors.push_back(selector);
    return selectors;
}

class SharedColorSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        ::setenv("XDG_DESKTOP_DIR", mDesktop.Path().c_str(), 1);
        // XDG_DESKTOP_DIR, set just above, points the desktop folder at mDesktop, where the
        // selector's color.txt is expected. Killing and re-creating the resources singleton gives
        // each test search folders inside its own temporary folder.
        Velmaro::Resources::Kill();
        ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mTemp / "data", mTemp / "bin/lumbra_vst3.so"));
        std::filesystem::create_directories(mTemp / "bin/resources");
        // Build writes skin.xml into this folder, so the folder must exist before any Build.
        Velmaro::Resources::GetInstance()->SetResourcesFolder(mTemp / "bin/resources");
        mRoot.setSize(400, 200);
    }
    void TearDown() override
    {
        // Both singletons are destroyed so that the next test creates them again from its own
        // folders.
        Velmaro::JuceVelmaroLib::KLookAndFeel::Kill();
        Velmaro::Resources::Kill();
    }

    bool Build(Builder& ioBuilder, const std::string& inShared)
    {
        // Wraps the given shared components with an empty 400 by 200 component list, writes the
        // result as the skin file, and returns BuildUI's result for that path.
        const std::string path = mTemp / "bin/resources/skin.xml";
        lumbra_test::WriteFile(path, "<rootnode><sharedcomponents>" + inShared +
                                         R"(</sharedcomponents><components x="0" y="0" w="400" h="200"/></rootnode>)");
        return ioBuilder.BuildUI(path);
    }

    static bool PumpUntil(const std::function<bool()>& inCondition) { return lumbra_test::PumpUntil(inCondition); }

    // Declared first, so that it is destroyed last: members are destroyed in reverse order, which
    // keeps the framework alive while the root component and the folders go.
    juce::ScopedJuceInitialiser_GUI mGui;
    TempFolder mDesktop;
    TempFolder mTemp;
    SmartComponent mRoot{"root"};
};

TEST_F(SharedColorSelectorTest, TheBuilderOpensOneWindowWithTheDesignersEntry)
{
    {
        Builder builder(&mRoot);
        // Two color_selector declarations around an unrelated style, to show that the later one
        // replaces the earlier window.
        ASSERT_TRUE(Build(builder, R"(<color_selector/><predefined-style title="S" w="5"/><color_selector/>)"));
        ColorSelector* selector = builder.GetColorSelector();
        ASSERT_NE(selector, nullptr);
        // The second declaration replaced the first window.
        EXPECT_EQ(Selectors(), std::vector<ColorSelector*>{selector});
        EXPECT_TRUE(selector->isVisible());
        EXPECT_EQ(selector->getName(), "Color Selector : MyColor");
        // The designer's one entry, named MyColor, which is also the current one.
        EXPECT_EQ(selector->GetColours(), (std::vector<ColorSelector::Entry>{{0xFFFF0000U, "MyColor"}}));
        EXPECT_EQ(selector->GetCurrentIndex(), 0);
        // The file appears only after the message loop has run, so the test pumps until it holds
        // the current entry's name and value.
        EXPECT_TRUE(PumpUntil([&] { return lumbra_test::ReadFile(mDesktop / "color.txt") == "MyColor : ffff0000\n"; }))
            << lumbra_test::ReadFile(mDesktop / "color.txt");
    }
    // Gone with the builder.
    EXPECT_TRUE(Selectors().empty());

    // A second build that declares no color_selector has no selector and opens no window.
    SmartComponent root("root");
    Builder builder(&root);
    ASSERT_TRUE(Build(builder, R"(<text_tooltip/>)"));
    EXPECT_EQ(builder.GetColorSelector(), nullptr);
    EXPECT_TRUE(Selectors().empty());
}
} // namespace
