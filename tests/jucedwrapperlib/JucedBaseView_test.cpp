// The editor view over a real edit controller, without a display: the skin it builds, its size, the
// MIDI-learn dialog's placement rule, the about panel, and a view that outlives its controller.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "jucedwrapperlib/src/DeclarativeUI/JucedUIBuilder.h"
#include "jucedwrapperlib/src/JucedViewComponent.h"
#include "jucedwrapperlib/src/ParamMidiAssignDialog.h"
#include "log/PathTools.h"
#include "tests/jucedwrapperlib/EditorViewTestSupport.h"

using EditorViewTest::EditorViewFixture;
using Velmaro::JucedWrapperLib::JucedBaseView;
using Velmaro::JucedWrapperLib::ParamMidiAssignDialog;

namespace
{
using BaseViewTest = EditorViewFixture;

// The rect starts at -1 in every field, so a getSize that returns kResultOk without filling it
// still fails the size checks that follow.
Steinberg::ViewRect SizeOf(Steinberg::IPlugView& inView)
{
    Steinberg::ViewRect rect(-1, -1, -1, -1);
    EXPECT_EQ(inView.getSize(&rect), Steinberg::kResultOk);
    return rect;
}
}

TEST(BaseViewSkinName, ComesFromTheModuleFileName)
{
    // The skin name is the module's file name with its folder and last extension removed, plus
    // "_gui.xml". Only the last dot counts, so "Synth.plugin.so" keeps "Synth.plugin". A name with
    // no extension stays whole, even under a folder with a dot such as "a.b".
    const struct
    {
        const char* module;
        const char* skin;
    } cases[] = {
        {"Synth.plugin.so", "Synth.plugin_gui.xml"},
        {"/usr/lib/vst3/x.vst3/Contents/x86_64-linux/Synth.plugin.so", "Synth.plugin_gui.xml"},
        {"Synth", "Synth_gui.xml"},
        {"/opt/a.b/Synth", "Synth_gui.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JucedBaseView::DefaultSkinName(c.module), c.skin) << c.module;
}

TEST_F(BaseViewTest, TakesTheSizeOfTheSkinsRootAndResizesOnlyItself)
{
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsGuiLoaded());
    // The view takes its size from the skin's root, 500 x 250 at the origin.
    const Steinberg::ViewRect initial = SizeOf(*view);
    EXPECT_EQ(initial.left, 0);
    EXPECT_EQ(initial.top, 0);
    EXPECT_EQ(initial.getWidth(), 500);
    EXPECT_EQ(initial.getHeight(), 250);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), Steinberg::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("anything else"), Steinberg::kResultTrue);
    // The skin does not follow a new size: a host must not offer to resize the editor.
    EXPECT_EQ(view->canResize(), Steinberg::kResultFalse);
    ASSERT_NE(view->GetBuilder()->GetComponent("Panel"), nullptr);

    const juce::Rectangle<int> root = view->GetRootComponent()->getBounds();
    // A request of (10, 20) to (410, 320) is stored as (0, 0) to (400, 300): the origin is dropped
    // and the 400 x 300 size is kept. The root component keeps the skin's bounds.
    Steinberg::ViewRect newSize(10, 20, 410, 320);
    EXPECT_EQ(view->onSize(&newSize), Steinberg::kResultTrue);
    const Steinberg::ViewRect after = SizeOf(*view);
    EXPECT_EQ(after.left, 0);
    EXPECT_EQ(after.top, 0);
    EXPECT_EQ(after.right, 400);
    EXPECT_EQ(after.bottom, 300);
    EXPECT_EQ(view->GetRootComponent()->getBounds(), root);
    // A null rect is refused with kInvalidArgument, by onSize and by getSize alike.
    EXPECT_EQ(view->onSize(nullptr), Steinberg::kInvalidArgument);
    EXPECT_EQ(view->getSize(nullptr), Steinberg::kInvalidArgument);
}

TEST_F(BaseViewTest, AMissingSkinGivesAnEmptyViewOfTheDefaultSize)
{
    // The skin file does not exist. The view still opens with no GUI loaded and falls back to 400
    // x 200. The log holds the XML reader's file-not-found line but no "gui not loaded" line.
    Start(sFolder->Path() + "/resources/missing_gui.xml");
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->IsGuiLoaded());
    const Steinberg::ViewRect size = SizeOf(*view);
    EXPECT_EQ(size.getWidth(), 400);
    EXPECT_EQ(size.getHeight(), 200);
    EXPECT_TRUE(mLog->Contains("[XML] File not found " + sFolder->Path() + "/resources/missing_gui.xml"));
    EXPECT_TRUE(mLog->Contains("CTOR JucedBaseView"));
    EXPECT_FALSE(mLog->Contains("gui not loaded"));
    // The dialog exists even then.
    EXPECT_NE(view->GetRootComponent()->FindMidiAssignDialog(), nullptr);
}

TEST_F(BaseViewTest, AnEmptySkinPathNamesTheModulesOwnSkin)
{
    // With an empty skin path the controller falls back to the module's default skin name. The
    // not-found log shows that bare name without a folder.
    Start("");
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    // The module here is the test program.
    const std::string expected = JucedBaseView::DefaultSkinName(Velmaro::GetModuleFilePath());
    EXPECT_EQ(expected, "t_jucedwrapperlib_gui.xml");
    EXPECT_TRUE(mLog->Contains("[XML] File not found " + expected));
}

TEST_F(BaseViewTest, TheDialogOpensBesideAnEnabledWidgetAndStaysWhereItIsInADisabledParent)
{
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    ParamMidiAssignDialog* dialog = view->GetRootComponent()->FindMidiAssignDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getParentComponent(), view->GetRootComponent());
    EXPECT_TRUE(dialog->isAlwaysOnTop());
    EXPECT_FALSE(dialog->isVisible());
    // The dialog starts as a hidden, always-on-top child of the root. Its bounds are kept to tell
    // whether a later show moved it.
    const juce::Rectangle<int> before = dialog->getBounds();

    juce::Component* panel = view->GetBuilder()->GetComponent("Panel");
    ASSERT_NE(panel, nullptr);
    // A plain component on the stack stands for the clicked widget. It is removed from the panel
    // again at the end.
    juce::Component widget;
    widget.setBounds(5, 5, 20, 20);
    panel->addAndMakeVisible(widget);
    panel->setEnabled(false);
    // With the widget's parent disabled, the call still records the parameter id but neither shows
    // nor moves the dialog.
    view->ShowMidiAssignDialog(8, &widget);
    EXPECT_EQ(dialog->GetParamId(), 8);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->getBounds(), before);

    panel->setEnabled(true);
    // Once the panel is enabled again, the same call shows the dialog beside the widget, so its
    // bounds change.
    view->ShowMidiAssignDialog(14, &widget);
    EXPECT_EQ(dialog->GetParamId(), 14);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->getBounds(), before);

    // The controller's close request.
    mController->HideMidiAssignDialog();
    EXPECT_FALSE(dialog->isVisible());
    panel->removeChildComponent(&widget);
}

TEST_F(BaseViewTest, ADialogThatFailsToShowIsLoggedWithItsReason)
{
    // The framework calls a component's listeners while it shows it: a failing one stands for any fault there.
    struct FailingListener : juce::ComponentListener
    {
        void componentVisibilityChanged(juce::Component& /*inComponent*/) override
        {
            // The throw happens while ShowMidiAssignDialog makes the dialog visible. The view
            // catches it and logs the parameter id and the exception's message.
            throw std::runtime_error("listener failed");
        }
    };
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    ParamMidiAssignDialog* dialog = view->GetRootComponent()->FindMidiAssignDialog();
    ASSERT_NE(dialog, nullptr);
    juce::Component* panel = view->GetBuilder()->GetComponent("Panel");
    ASSERT_NE(panel, nullptr);
    juce::Component widget;
    widget.setBounds(5, 5, 20, 20);
    panel->addAndMakeVisible(widget);
    FailingListener listener;
    dialog->addComponentListener(&listener);

    view->ShowMidiAssignDialog(14, &widget);
    EXPECT_TRUE(mLog->Contains("the MIDI learn dialog could not be shown for parameter 14 : listener failed"));
    dialog->removeComponentListener(&listener);
    panel->removeChildComponent(&widget);
}

TEST_F(BaseViewTest, TheAboutRequestOfASkinWithoutAboutPanelIsOnlyLogged)
{
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    ASSERT_NE(Open(), nullptr);
    // With true, openAboutBox only checks whether an about box exists and logs nothing. With false
    // it tries to show the AboutPanel, and because the skin has none, it logs that.
    EXPECT_EQ(mController->openAboutBox(true), Steinberg::kResultOk);
    EXPECT_FALSE(mLog->Contains("No component called AboutPanel"));
    EXPECT_EQ(mController->openAboutBox(false), Steinberg::kResultOk);
    EXPECT_TRUE(mLog->Contains("No component called AboutPanel"));
}

TEST_F(BaseViewTest, AViewOutlivingItsControllerStaysInert)
{
    Start(WriteSkin("small_gui.xml", EditorViewTest::SmallSkin()));
    JucedBaseView* view = Open();
    ASSERT_NE(view, nullptr);
    juce::Component widget;
    // After terminate the view drops its root, builder and controller. The calls below must then
    // do nothing and attached is refused, while getSize still returns the skin's width of 500.
    mController->terminate();

    EXPECT_EQ(view->GetRootComponent(), nullptr);
    EXPECT_EQ(view->GetBuilder(), nullptr);
    EXPECT_EQ(view->getController(), nullptr);
    view->ShowMidiAssignDialog(8, &widget);
    view->HideMidiAssignDialog();
    view->ShowAboutPanel();
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), Steinberg::kResultFalse);
    EXPECT_EQ(SizeOf(*view).getWidth(), 500);
    mLog->Clear();
    // Closing releases the view, and its destructor writes the log line checked next.
    Close();
    EXPECT_TRUE(mLog->Contains("DTOR JucedBaseView"));
    // The host lets go of the controller last (it was terminated already).
    mController = nullptr;
}
