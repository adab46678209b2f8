// The form dialog without a display: its layout, the texts it collects, its callbacks, a run with the
// window step scripted, and the skin's "dialog" element.
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/KColour.h"
#include "log/Resources.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/dialogs/DialogTestSupport.h"

using lumbra_test::ChildNamed;
using lumbra_test::Report;
using lumbra_test::Reports;
using Velmaro::JuceVelmaroLib::KColour;
using Velmaro::JuceVelmaroLib::TempDialog;
using Velmaro::JuceVelmaroLib::VelmaroDialog;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

namespace
{
using DialogTest = lumbra_test::LookTest;
using Scripted = lumbra_test::ScriptedDialog<VelmaroDialog>;

// A button callback that always agrees.
bool Yes(VelmaroDialog& /*inDialog*/)
{
    return true;
}

// The bounds of each control of the rows, top to bottom.
std::vector<juce::Rectangle<int>> RowBounds(const VelmaroDialog& inDialog)
{
    // The order is name, bank, keep; each control must exist, since the results are dereferenced
    // without checks.
    return {ChildNamed<juce::TextEditor>(inDialog, "name")->getBounds(),
            ChildNamed<juce::ComboBox>(inDialog, "bank")->getBounds(),
            ChildNamed<juce::ToggleButton>(inDialog, "keep")->getBounds()};
}
} // namespace

TEST_F(DialogTest, ButtonsAreRightAlignedInInsertionOrderAndNarrowedWhenTheyDoNotFit)
{
    struct Case
    {
        int mWidth;
        int mCount;
        int mButtonWidth;
        std::vector<int> mXs;
    };
    // Right-aligned with a 20-pixel gap and a preferred width of 80. For 200 wide with 3 buttons:
    // 3 × 100 = 300 > 200, so each button is 200 / 3 − 20 = 46 wide, placed at steps of 66
    // starting from 200 − 198 = 2. For 400 wide with 2 buttons: 400 − 200 = 200, so x is 200 and
    // then 300.
    const Case cases[] = {
        {200, 3, 46, {2, 68, 134}}, // (80 + 20) x 3 > 200: 200 / 3 - 20
        {400, 2, 80, {200, 300}},
        {400, 1, 80, {300}},
        {300, 3, 80, {0, 100, 200}}, // exactly fits
    };
    for (const Case& c : cases)
    {
        // The trace label packs both inputs, for example 2003 for 200 wide with 3 buttons.
        SCOPED_TRACE(c.mWidth * 10 + c.mCount);
        // A height of 150 puts the button row at 150 − 27 = 123, with buttons 22 high.
        VelmaroDialog dialog("D", c.mWidth, 150, nullptr);
        for (int i = 0; i < c.mCount; ++i)
            dialog.AddButton("B" + std::to_string(i), Yes);
        ASSERT_EQ(dialog.GetNumButtons(), static_cast<std::size_t>(c.mCount));
        for (int i = 0; i < c.mCount; ++i)
        {
            const juce::TextButton* button = dialog.GetButton(static_cast<std::size_t>(i));
            EXPECT_EQ(button->getButtonText(), "B" + juce::String(i));
            EXPECT_EQ(button->getBounds(),
                      juce::Rectangle<int>(c.mXs[static_cast<std::size_t>(i)], 123, c.mButtonWidth, 22));
        }
    }
}

TEST_F(DialogTest, RowsStackBelowTheDescriptionWithTheirLabelsOnTheLeft)
{
    VelmaroDialog dialog("D", 400, 200, nullptr);
    dialog.AddTextEditor("name", "Name", "", 20, 4, nullptr);
    dialog.AddComboBox("bank", "Bank", {"b"}, "", 24, 64);
    dialog.AddToggleButton("keep", "Keep it", true, 22, nullptr);

    // Never set: the description has no area and the rows start one spacing down.
    EXPECT_EQ(RowBounds(dialog),
              (std::vector<juce::Rectangle<int>>{{100, 5, 200, 20}, {100, 30, 200, 24}, {100, 59, 200, 22}}));
    // Empty: placed, without size.
    dialog.SetDescription("", 40);
    // With an empty description the rows start at 5 + 0 + 5 = 10.
    EXPECT_EQ(dialog.GetDescription().getBounds(), juce::Rectangle<int>(10, 5, 0, 0));
    EXPECT_EQ(RowBounds(dialog)[0].getY(), 10);
    dialog.SetDescription("Hello", 40);
    EXPECT_EQ(dialog.GetDescription().getBounds(), juce::Rectangle<int>(10, 5, 380, 40));
    // A 40-high description pushes the first row to 5 + 40 + 5 = 50.
    EXPECT_EQ(RowBounds(dialog),
              (std::vector<juce::Rectangle<int>>{{100, 50, 200, 20}, {100, 75, 200, 24}, {100, 104, 200, 22}}));
    // -1: everything above the button strip.
    dialog.SetDescription("Hello", -1);
    // 163 = 173 − 5 − 5: the description ends 5 above the button row at y 173.
    EXPECT_EQ(dialog.GetDescription().getBounds(), juce::Rectangle<int>(10, 5, 380, 163));
    EXPECT_EQ(dialog.GetDescription().getText(), "Hello");

    // Labels carry their text as name and sit left of their control, in the padding.
    for (const char* label : {"Name", "Bank"})
    {
        const auto* found = ChildNamed<juce::Label>(dialog, label);
        ASSERT_NE(found, nullptr) << label;
        EXPECT_EQ(found->getText(), label);
        // Labels fill the padding, so their right edge is the control's x.
        EXPECT_EQ(found->getRight(), 100);
    }
    // The rows restacked under the tall description: 5 + 163 + 5 = 173.
    EXPECT_EQ(ChildNamed<juce::Label>(dialog, "Name")->getY(), 173);
    EXPECT_EQ(ChildNamed<juce::ToggleButton>(dialog, "keep")->getButtonText(), "Keep it");
    EXPECT_TRUE(ChildNamed<juce::ToggleButton>(dialog, "keep")->getToggleState());

    // The last maximum is the dialog's, and the editor keeps to its own.
    EXPECT_EQ(dialog.GetEditLength(), 64);
    auto* editor = ChildNamed<juce::TextEditor>(dialog, "name");
    editor->insertTextAtCaret("abcdef");
    EXPECT_EQ(editor->getText(), "abcd");
}

TEST_F(DialogTest, ACustomComponentIsFittedIntoTheMarginsAndGrowsTheDialog)
{
    struct Case
    {
        int mWidth;
        int mFitted;
    };
    // A width of 0, or one wider than the margins allow, is fitted to 380 (400 minus 10 on each
    // side); a width of 100 is kept.
    for (const Case& c : {Case{0, 380}, Case{500, 380}, Case{100, 100}})
    {
        SCOPED_TRACE(c.mWidth);
        VelmaroDialog dialog("D", 400, 200, nullptr);
        dialog.AddTextEditor("name", "Name", "", 20, 32, nullptr);
        juce::Component custom;
        custom.setSize(c.mWidth, 30);
        dialog.AddCustomComponent(&custom, nullptr);
        EXPECT_EQ(custom.getParentComponent(), &dialog);
        // Placed under the name row at 5 + 20 + 5 = 30, and the dialog grows by the component's
        // height of 30.
        EXPECT_EQ(custom.getBounds(), juce::Rectangle<int>(10, 30, c.mFitted, 30));
        EXPECT_EQ(dialog.getHeight(), 230);
        EXPECT_EQ(dialog.getWidth(), 400);
    }

    // The custom component growing grows the dialog; a later one is laid out instead, the first one stays.
    VelmaroDialog dialog("D", 400, 200, nullptr);
    dialog.AddButton("Ok", Yes);
    juce::Component first;
    juce::Component second;
    first.setSize(50, 30);
    second.setSize(60, 70);
    dialog.AddCustomComponent(&first, nullptr);
    // Resizing the component regrows the dialog to 200 + 50, and the button row follows to 250 −
    // 27.
    first.setSize(50, 50);
    EXPECT_EQ(dialog.getHeight(), 250);
    EXPECT_EQ(dialog.GetButton(0)->getY(), 250 - 27);
    // The dialog has no rows, so the second component sits at the top, and the height becomes 200
    // + 70.
    dialog.AddCustomComponent(&second, nullptr);
    EXPECT_EQ(dialog.getHeight(), 270);
    EXPECT_EQ(second.getPosition(), juce::Point<int>(10, 5));
    EXPECT_EQ(first.getParentComponent(), &dialog);
}

TEST_F(DialogTest, AnErrorMessageReplacesTheDescriptionInBoldRed)
{
    VelmaroDialog dialog("D", 400, 200, nullptr);
    dialog.SetDescription("Hello", -1);
    dialog.AddTextEditor("name", "Name", "", 20, 32, nullptr);
    dialog.ShowErrorMessage("Bad name", true);
    const juce::Label& description = dialog.GetDescription();
    EXPECT_EQ(description.getText(), "Bad name");
    // The error line is 30 high rather than filling the space, and the row moves to 5 + 30 + 5 =
    // 40.
    EXPECT_EQ(description.getBounds(), juce::Rectangle<int>(10, 5, 380, 30));
    EXPECT_EQ(description.findColour(juce::Label::textColourId), juce::Colour(0xFFFF0000U));
    EXPECT_TRUE(description.getFont().isBold());
    EXPECT_TRUE(description.isVisible());
    EXPECT_EQ(ChildNamed<juce::TextEditor>(dialog, "name")->getY(), 40);
}

TEST_F(DialogTest, ResultsAreCollectedByControlNameAndAMissingOneIsLogged)
{
    VelmaroDialog dialog("Save", 400, 200, nullptr);
    dialog.AddTextEditor("name", "Name", "Grüße", 20, 32, nullptr);
    // The combo box gets a duplicate "b" and a starting text that is not among its items.
    dialog.AddComboBox("bank", "Bank", {"b", "a", "b", "c"}, "typed", 24, 32);

    // The combo box offers its items sorted, once each, numbered from 1.
    const auto* bank = ChildNamed<juce::ComboBox>(dialog, "bank");
    ASSERT_EQ(bank->getNumItems(), 3);
    EXPECT_EQ(bank->getItemText(0), "a");
    EXPECT_EQ(bank->getItemId(0), 1);
    EXPECT_EQ(bank->getItemText(2), "c");
    EXPECT_EQ(bank->getItemId(2), 3);
    EXPECT_TRUE(bank->isTextEditable());

    mLog->Clear();
    // Before any collection nothing is stored: the lookup returns empty and logs an error in the
    // "gui" category.
    EXPECT_EQ(dialog.GetAttribute("name"), "");
    EXPECT_EQ(Reports(*mLog), (std::vector<Report>{{"gui", "error", "Attribute name not found for dialog Save"}}));

    dialog.CollectResults();
    EXPECT_EQ(dialog.GetAttribute("name"), "Grüße");
    // The typed text is collected even though it is not one of the items.
    EXPECT_EQ(dialog.GetAttribute("bank"), "typed");
    // Kept until the next collection.
    ChildNamed<juce::TextEditor>(dialog, "name")->setText("Other");
    EXPECT_EQ(dialog.GetAttribute("name"), "Grüße");
    mLog->Clear();
    EXPECT_EQ(dialog.GetAttribute("nothing"), "");
    EXPECT_TRUE(mLog->Contains("Attribute nothing not found for dialog Save"));
}

TEST_F(DialogTest, CallbacksRunWithTheDialogAndAFailingOneIsLogged)
{
    VelmaroDialog dialog("D", 400, 200, nullptr);
    std::vector<std::string> calls;
    auto record = [&](const std::string& inWhat, bool inAnswer) {
        return [&, inWhat, inAnswer](VelmaroDialog& ioDialog) {
            // The suffix would show if a callback were handed some dialog other than this one.
            calls.push_back(inWhat + (&ioDialog == &dialog ? "" : " elsewhere"));
            return inAnswer;
        };
    };
    dialog.AddTextEditor("name", "Name", "", 20, 32, record("editor", false));
    dialog.AddTextEditor("plain", "Plain", "", 20, 32, nullptr);
    dialog.AddToggleButton("keep", "Keep", false, 22, record("toggle", false));
    dialog.AddButton("No", record("no", false));
    dialog.AddButton("Throws", [](VelmaroDialog&) -> bool { throw std::runtime_error("boom"); });
    // A button with no callback, clicked below, must do nothing.
    dialog.AddButton("Empty", nullptr);

    auto* editor = ChildNamed<juce::TextEditor>(dialog, "name");
    dialog.textEditorTextChanged(*editor);
    dialog.textEditorReturnKeyPressed(*editor);
    dialog.textEditorEscapeKeyPressed(*editor);
    dialog.textEditorTextChanged(*ChildNamed<juce::TextEditor>(dialog, "plain"));
    dialog.buttonClicked(ChildNamed<juce::ToggleButton>(dialog, "keep"));
    dialog.buttonClicked(dialog.GetButton(0));
    // The editor callback runs for a text change, for Return and for Escape; the "plain" editor
    // has no callback, so it adds nothing. All these answers are false, so nothing closes.
    EXPECT_EQ(calls, (std::vector<std::string>{"editor", "editor", "editor", "toggle", "no"}));

    // The exception stays inside the dialog and is logged with the dialog's title.
    EXPECT_NO_THROW(dialog.buttonClicked(dialog.GetButton(1)));
    EXPECT_TRUE(mLog->Contains("Callback of dialog D failed: boom"));
    EXPECT_NO_THROW(dialog.buttonClicked(dialog.GetButton(2)));
}

TEST_F(DialogTest, ARunPutsTheDialogIntoItsWindowAndCollectsTheTextsAfterwards)
{
    juce::Component parent;
    // ShowAndWait is scripted, so RunModal builds the window but shows nothing and returns the
    // script's answer.
    Scripted dialog("D", 400, 200, nullptr);
    // Given a parent first, to show that the run takes the dialog out of it.
    parent.addAndMakeVisible(dialog);
    dialog.SetWindowTitle("Save preset");
    dialog.AddTextEditor("name", "Name", "", 20, 32, nullptr);
    int windowsSeen = 0;
    dialog.mScript = [&](TempDialog& ioWindow) {
        ++windowsSeen;
        EXPECT_EQ(ioWindow.getName(), "Save preset");
        EXPECT_EQ(ioWindow.getContentComponent(), &dialog);
        EXPECT_EQ(dialog.getParentComponent(), &ioWindow);
        // Opaque unless the desktop can show translucent windows.
        EXPECT_EQ(ioWindow.getBackgroundColour().withAlpha(1.0f),
                  KColour::GetInstance()->GetColour("window-bg").withAlpha(1.0f));
        // Not a standalone application: a plug-in's dialog stays above the host.
        EXPECT_TRUE(ioWindow.isAlwaysOnTop());
        // The scripted run never puts the window on the desktop; a real run does (see
        // ModalDialog_test).
        EXPECT_FALSE(ioWindow.isOnDesktop());
        // Content fitted: the window is at least as large as the dialog.
        EXPECT_GE(ioWindow.getWidth(), 400);
        ChildNamed<juce::TextEditor>(dialog, "name")->setText("Typed");
        // The close button and Escape hide the window (which ends a real loop with 0).
        ioWindow.setVisible(true);
        ioWindow.closeButtonPressed();
        EXPECT_FALSE(ioWindow.isVisible());
        ioWindow.setVisible(true);
        EXPECT_TRUE(static_cast<juce::Component&>(ioWindow).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        EXPECT_FALSE(ioWindow.isVisible());
        return 2;
    };
    // The run returns the script's answer, and the texts are collected after the script has typed
    // into the editor.
    EXPECT_EQ(dialog.RunModal(), 2);
    EXPECT_EQ(dialog.GetAttribute("name"), "Typed");
    // The window is gone; the dialog survives it and runs again.
    EXPECT_EQ(dialog.getParentComponent(), nullptr);
    dialog.mScript = nullptr;
    ChildNamed<juce::TextEditor>(dialog, "name")->setText("Again");
    // Open also goes through ShowAndWait: without a script that returns 0, and the texts are
    // collected again.
    dialog.Open("ignored");
    EXPECT_EQ(dialog.mRuns, 2);
    EXPECT_EQ(dialog.GetAttribute("name"), "Again");
    EXPECT_EQ(windowsSeen, 1);
}

namespace
{
// A builder that binds no parameters.
class PlainBuilder : public Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder
{
public:
    // The first UIBuilder argument is null; CreateParameterController answers null for every id.
    explicit PlainBuilder(juce::Component* inRoot) : UIBuilder(nullptr, inRoot) {}
    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t /*inParamId*/, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* /*inWidget*/) override
    {
        return nullptr;
    }
};
} // namespace

TEST_F(DialogTest, TheSkinElementNeedsAWindowTitleAndReadsItsSizesFromTheNode)
{
    // mRoot is a filesystem path; converting it gives the folder as a string.
    const std::string folder = mRoot / "bin/resources";
    std::filesystem::create_directories(folder);
    Velmaro::Resources::GetInstance()->SetResourcesFolder(folder);
    struct Case
    {
        std::string mAttributes;
        bool mBuilt;
        std::string mTitle;
        int mPaddingW;
        float mCompHeight;
        int mEditLength;
    };
    // Defaults are padding 100, component height −1 and edit length 128. Values are read from
    // their leading number: "12abc" gives 12, " 32" gives 32 and "x" gives 0.0. A skin without
    // window-title does not build at all.
    const Case cases[] = {
        {R"(window-title="Save preset")", true, "Save preset", 100, -1.0f, 128},
        {R"(window-title="T" padding-w="12abc" comp-h="x" edit-length=" 32")", true, "T", 12, 0.0f, 32},
        {R"(padding-w="12")", false, "", 0, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        mLog->Clear();
        SmartComponent root("root");
        PlainBuilder builder(&root);
        // The dialog element has the title "Dlg", under a 400×200 components node, with its own
        // bounds of 300×150.
        lumbra_test::WriteFile(folder + "/skin.xml",
                               R"(<rootnode><components x="0" y="0" w="400" h="200"><dialog title="Dlg" )" +
                                   c.mAttributes + R"( x="0" y="0" w="300" h="150"/></components></rootnode>)");
        ASSERT_EQ(builder.BuildUI(folder + "/skin.xml"), c.mBuilt);
        if (!c.mBuilt)
        {
            EXPECT_TRUE(mLog->Contains("Attribute (window-title) required not defined"));
            continue;
        }
        // The built dialog is found under its title attribute.
        auto* dialog = dynamic_cast<VelmaroDialog*>(builder.GetComponent("Dlg"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetWindowTitle(), c.mTitle);
        EXPECT_EQ(dialog->GetPaddingW(), c.mPaddingW);
        EXPECT_EQ(dialog->GetCompHeight(), c.mCompHeight);
        EXPECT_EQ(dialog->GetEditLength(), c.mEditLength);
        // The common attributes size it.
        EXPECT_EQ(dialog->getBounds(), juce::Rectangle<int>(0, 0, 300, 150));
    }
}
