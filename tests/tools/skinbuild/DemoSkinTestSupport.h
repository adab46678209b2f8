#pragma once

// Shared by the demo skin's tests: a copy of the demo skin's resources, built in-process in strict mode
// against the demo contents file before each test.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "jucevelmarolib/src/KFont.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/TabbedGroup.h"
#include "log/Resources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tools/skinbuild/SkinBuildRun.h"

namespace lumbra_test
{
// A left-button press at (5, 5) of the component.
inline juce::MouseEvent PressOn(Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent& inComponent)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f},
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &inComponent, &inComponent, now, {5.0f, 5.0f}, now, 1, false);
}

// A derived fixture's SetUp calls this one first and returns on HasFatalFailure() before looking up its
// widgets.
class DemoSkinFixture : public ::testing::Test
{
protected:
    // The module name gives the resource folders their product name.
    explicit DemoSkinFixture(std::string inModuleName = "t_demo_skin") : mModuleName(std::move(inModuleName)) {}

    void SetUp() override
    {
        std::filesystem::copy(EnvPath("LUMBRA_DEMO_SKIN_DIR"), mResources.Path(),
                              std::filesystem::copy_options::recursive);
        Velmaro::Resources::Kill();
        Velmaro::Resources* folders = Velmaro::Resources::GetInstance();
        folders->InitSearchFolders(mResources.Path(), mResources / mModuleName);
        folders->SetResourcesFolder(mResources.Path());

        mBuild = std::make_unique<lumbra_skinbuild::SkinBuild>(EnvPath("LUMBRA_DEMO_CONTENTS"), true);
        ASSERT_TRUE(mBuild->IsLoaded());
        ASSERT_TRUE(mBuild->Build(mResources / "lumbra_vst3_gui.xml"));
    }

    void TearDown() override
    {
        mBuild.reset();
        // Images and typefaces go before the UI framework does.
        Velmaro::JuceVelmaroLib::DestroySkinLookSingletons();
        Velmaro::JuceVelmaroLib::KFont::Kill();
        Velmaro::Resources::Kill();
    }

    // A click on the page's tab ("Main", "Modulation", "Presets", "Utility"): the button toggles itself, then
    // tells the page group, as a mouse click does.
    void ShowPage(const std::string& inPage)
    {
        auto* group = dynamic_cast<Velmaro::JuceVelmaroLib::TabbedGroup*>(mBuild->Builder().GetListener("PageTabs"));
        auto* tab = dynamic_cast<Velmaro::JuceVelmaroLib::Button*>(mBuild->Builder().GetComponent(inPage + "Tab"));
        ASSERT_NE(group, nullptr);
        ASSERT_NE(tab, nullptr) << inPage;
        tab->SetToggleState(true);
        group->onSmartComponentClicked(tab, PressOn(*tab));
        ASSERT_TRUE(mBuild->Builder().GetComponent(inPage + "Page")->isVisible()) << inPage;
    }

    // Visible with every parent up to the root (the root itself is on no desktop, so isShowing() says no).
    bool Shown(const juce::Component* inComponent) const
    {
        for (const juce::Component* c = inComponent; c != nullptr && c != &mBuild->Root(); c = c->getParentComponent())
            if (!c->isVisible())
                return false;
        return inComponent != nullptr;
    }

    // The root painted, at the skin's frame size.
    juce::Image Paint() const
    {
        juce::Image image = mBuild->Paint();
        EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 960, 640));
        return image;
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    TempFolder mResources;
    std::unique_ptr<lumbra_skinbuild::SkinBuild> mBuild;

private:
    std::string mModuleName;
};
} // namespace lumbra_test
