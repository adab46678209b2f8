// The GUI layer's start makes the skin look the framework's default; its stop destroys the look, the colour
// table and the image cache, which start afresh on their next use.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/Resources.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

namespace ControllerGui = Velmaro::WrapperLib::ControllerGui;
using Velmaro::JuceVelmaroLib::KColour;
using Velmaro::JuceVelmaroLib::KLookAndFeel;
using Velmaro::JuceVelmaroLib::VelmaroImageManager;

namespace
{
TEST(SkinLookLifetime, TheGuiLayerInstallsTheSkinLookAndDestroysItWithTheCaches)
{
    lumbra_test::TempFolder root;
    Velmaro::Resources::Kill();
    ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(root / "data", root / "bin/lumbra_vst3.so"));
    ControllerGui::SetLookHooks(
        {&Velmaro::JuceVelmaroLib::GetSkinLookAndFeel, &Velmaro::JuceVelmaroLib::DestroySkinLookSingletons});

    const int owner = 0;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ControllerGui::JuceGuiInitialise(&owner);
        ASSERT_TRUE(ControllerGui::EnsureGuiLayer(&owner));
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), KLookAndFeel::GetInstance());
        {
            juce::ComboBox box;
            EXPECT_EQ(&box.getLookAndFeel(), KLookAndFeel::GetInstance());
        }

        // Fresh caches each time: the defaults, and a file that appeared since the last round.
        EXPECT_EQ(KColour::GetInstance()->GetColour("window-bg").getARGB(), 0xe6808080u);
        KColour::GetInstance()->SetColour("window-bg", juce::Colours::blue);
        EXPECT_EQ(VelmaroImageManager::GetInstance()->GetImage("late.png", "").isValid(), round == 1);
        if (round == 0)
            lumbra_test::WritePng(root / "bin/resources/late.png", 2, 2, juce::Colours::red);

        ControllerGui::JuceGuiShutdown(&owner);
        EXPECT_FALSE(ControllerGui::IsGuiLayerRunning());
    }
    KColour::Kill();
    VelmaroImageManager::Kill();
    Velmaro::Resources::Kill();
    ControllerGui::SetLookHooks({});
}
}
