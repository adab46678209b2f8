// The editor's look-and-feel: numeric answers, framework colours, the skin's "lookandfeel" node, and what
// some replaced drawing methods paint.
#include "tests/jucevelmarolib/LookTestSupport.h"

#include <stdexcept>

#include "log/CException.h"

using lumbra_test::CountPixels;
using lumbra_test::Paint;
using Velmaro::JuceVelmaroLib::FocusCaret;
using Velmaro::JuceVelmaroLib::KColour;
using Velmaro::JuceVelmaroLib::KLookAndFeel;

namespace
{
// Makes the shared look the framework's default for each test, so that components painted here
// draw with it.
class KLookAndFeelTest : public lumbra_test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&Look());
    }
    void TearDown() override
    {
        // Undone before the base tear-down, in the reverse order of SetUp.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        LookTest::TearDown();
    }

    static KLookAndFeel& Look() { return *KLookAndFeel::GetInstance(); }

    // Applies a "lookandfeel" node given as its children's text.
    void Apply(const std::string& inChildren)
    {
        // The parser is given a pointer into mXml, so the text is kept in a member that lives as
        // long as mDoc.
        mXml = "<lookandfeel>" + inChildren + "</lookandfeel>";
        // Drops the previous tree before reparsing, since Apply is called several times in one
        // test.
        mDoc.clear();
        mDoc.parse<0>(&mXml[0]);
        Look().InitFromXML(mDoc.first_node());
    }

    std::string mXml;
    xml_tools::Document mDoc;
};

TEST_F(KLookAndFeelTest, AnswersFixedSizesAndFonts)
{
    juce::ScrollBar vertical(true);
    vertical.setSize(10, 300);
    juce::ScrollBar horizontal(false);
    horizontal.setSize(300, 10);
    juce::ComboBox tall;
    tall.setSize(100, 30);
    juce::ComboBox low;
    low.setSize(100, 16);

    EXPECT_EQ(Look().getMinimumScrollbarThumbSize(vertical), 20);
    EXPECT_EQ(Look().getMinimumScrollbarThumbSize(horizontal), 10);
    EXPECT_EQ(Look().getScrollbarButtonSize(vertical), 12);
    EXPECT_EQ(Look().getScrollbarButtonSize(horizontal), 12);
    EXPECT_EQ(Look().getDefaultScrollbarWidth(), 12);
    EXPECT_EQ(Look().getDefaultMenuBarHeight(), 24);
    EXPECT_EQ(Look().getAlertWindowButtonHeight(), 20);
    EXPECT_EQ(Look().getAlertBoxWindowFlags(), juce::ComponentPeer::windowIsSemiTransparent);
    // Combo font heights depend on the box height: a 30-high box gives 17 and a 16-high box gives
    // 13.6.
    EXPECT_FLOAT_EQ(Look().getComboBoxFont(tall).getHeight(), 17.0f);
    EXPECT_FLOAT_EQ(Look().getComboBoxFont(low).getHeight(), 13.6f);
    EXPECT_FLOAT_EQ(Look().getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(Look().getAlertWindowFont().getHeight(), 12.0f);

    // The combo box text leaves room for the arrows on the left.
    juce::Label label;
    Look().positionComboBoxText(tall, label);
    // On the 100 by 30 box the label starts 15 in and spans the remaining 85, inset one pixel at
    // the top and bottom (28 = 30 - 2).
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(15, 1, 85, 28));
    EXPECT_FLOAT_EQ(label.getFont().getHeight(), 17.0f);
}

TEST_F(KLookAndFeelTest, SetsTheFrameworkColoursFromTheTable)
{
    struct Row
    {
        int id;
        juce::uint32 before;
        juce::uint32 after; // after the node below
    };
    // Each framework colour id with its value from the table at start and after the node below.
    // Only ids fed by popupmenu-bg, combobox-bg and combobox-text change; combobox-text set to
    // "red" turns the combo text, button and arrow colours to 0xffff0000.
    const Row rows[] = {
        {juce::PopupMenu::backgroundColourId, 0xff2a2f39, 0xff112233},
        {juce::PopupMenu::headerTextColourId, 0xffd3d3d3, 0xffd3d3d3},
        {juce::PopupMenu::textColourId, 0xffd3d3d3, 0xffd3d3d3},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xffeeeeee, 0xffeeeeee},
        {juce::PopupMenu::highlightedTextColourId, 0xff99b9e7, 0xff99b9e7},
        {juce::TextButton::buttonColourId, 0xff111111, 0xff111111},
        {juce::TextButton::textColourOffId, 0xffffffff, 0xffffffff},
        {juce::TextButton::textColourOnId, 0xff99b9e7, 0xff99b9e7},
        {juce::ComboBox::outlineColourId, 0x00000000, 0x00000000},
        {juce::ComboBox::backgroundColourId, 0xff050505, 0xff445566},
        {juce::ComboBox::textColourId, 0xffffffff, 0xffff0000},
        {juce::ComboBox::buttonColourId, 0xffffffff, 0xffff0000},
        {juce::ComboBox::arrowColourId, 0xffffffff, 0xffff0000},
        {juce::Label::textColourId, 0xffd3d3d3, 0xffd3d3d3},
        {juce::TextEditor::backgroundColourId, 0xff000000, 0xff000000},
        {juce::TextEditor::outlineColourId, 0xff808080, 0xff808080},
        {juce::TextEditor::focusedOutlineColourId, 0xffd3d3d3, 0xffd3d3d3},
        {juce::TextEditor::shadowColourId, 0xff555555, 0xff555555},
        {juce::TextEditor::highlightColourId, 0xffffffff, 0xffffffff},
        {juce::TextEditor::highlightedTextColourId, 0xff000000, 0xff000000},
        {juce::TextEditor::textColourId, 0xffffffff, 0xffffffff},
        {juce::CaretComponent::caretColourId, 0xffffffff, 0xffffffff},
        {juce::TooltipWindow::backgroundColourId, 0xff103d6a, 0xff103d6a},
        {juce::TooltipWindow::textColourId, 0xffd3d3d3, 0xffd3d3d3},
        {juce::TooltipWindow::outlineColourId, 0xff9ae6ff, 0xff9ae6ff},
        {juce::ScrollBar::backgroundColourId, 0xff0a0a0a, 0xff0a0a0a},
        {juce::ScrollBar::thumbColourId, 0xff5a5a5a, 0xff5a5a5a},
        {juce::ScrollBar::trackColourId, 0xff000000, 0xff000000},
        {juce::Slider::textBoxOutlineColourId, 0x00000000, 0x00000000},
    };
    // Guards the row count, so removing a row fails here instead of quietly checking less.
    ASSERT_EQ(std::size(rows), 29u);
    for (const Row& row : rows)
        EXPECT_EQ(Look().findColour(row.id).getARGB(), row.before) << std::hex << row.id;

    Apply(R"(<colour name="popupmenu-bg" value="ff112233"/><colour name="combobox-bg" value="ff445566"/>)"
          R"(<colour name="combobox-text" value="red"/>)");
    for (const Row& row : rows)
        EXPECT_EQ(Look().findColour(row.id).getARGB(), row.after) << std::hex << row.id;

    // Without a node the table is applied again as it is.
    KColour::GetInstance()->SetColour("popupmenu-bg", juce::Colours::blue);
    // With a null node, InitFromXML returns true and copies the current table into the framework
    // colours again, so the direct SetColour above shows up.
    EXPECT_TRUE(Look().InitFromXML(nullptr));
    EXPECT_EQ(Look().findColour(juce::PopupMenu::backgroundColourId), juce::Colours::blue);
}

TEST_F(KLookAndFeelTest, RefusesABadLookAndFeelNode)
{
    struct Case
    {
        const char* children;
        const char* message;
        const char* source; // what follows the message, after "(": a method or this test's unknown file
        int line;
    };
    // Each bad child throws a CException whose text starts with the message and ends with its
    // source and location. A constant that the look's constructor did not set up, and a colour
    // name the table lacks, are refused just like missing attributes.
    const Case cases[] = {
        {R"(<colour value="ff000000"/>)", "Attribute (name) required not defined", "KLookAndFeel.cpp", 61},
        {R"(<colour name="popupmenu-bg"/>)", "Attribute (value) required not defined", "KLookAndFeel.cpp", 62},
        {R"(<constants value="1"/>)", "Attribute (name) required not defined", "KLookAndFeel.cpp", 66},
        {R"(<constants name="combo-two-triangles"/>)", "Attribute (value) required not defined", "KLookAndFeel.cpp",
         67},
        {R"(<constants name="combo-width" value="3"/>)", "Attribute combo-width not initialized on lookandfeel CTOR",
         "Velmaro::JuceVelmaroLib::KLookAndFeel::InitFromXML", 70},
        {R"(<font name="x"/>)", "[XML] Invalid Node in LookAndFeel: font", "KLookAndFeel.cpp", 77},
        {R"(<colour name="window-background" value="ff000000"/>)", "Colour window-background not defined.",
         "Velmaro::JuceVelmaroLib::KColour::SetColour", 62},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.children);
        try
        {
            Apply(c.children);
            ADD_FAILURE() << "no exception";
        }
        catch (const Velmaro::CException& e)
        {
            const std::string text = e.what();
            // The suffix is either a file name or a qualified method, followed by the location.
            const std::string suffix = std::string(c.source) + "::Line " + std::to_string(c.line) + ")";
            EXPECT_EQ(text.rfind(std::string(c.message) + "(", 0), 0u) << text;
            // std::min keeps substr's start at zero when the text is shorter than the suffix, so
            // the comparison fails instead of substr throwing.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), suffix.size())), suffix) << text;
        }
    }
    // A value the colour parser rejects surfaces as std::invalid_argument, not as a CException.
    EXPECT_THROW(Apply(R"(<colour name="popupmenu-bg" value="#112233"/>)"), std::invalid_argument);

    // What came before the bad child stays in the table, but the framework colours are not set again.
    EXPECT_THROW(Apply(R"(<colour name="popupmenu-bg" value="ff112233"/><bogus/>)"), Velmaro::CException);
    // The first child was applied before the bad one threw.
    EXPECT_EQ(KColour::GetInstance()->GetColour("popupmenu-bg").getARGB(), 0xff112233u);
    // The framework colour still has its default value, so the refused node never reached the step
    // that copies the table into the framework colours.
    EXPECT_EQ(Look().findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xff2a2f39u);
}

TEST_F(KLookAndFeelTest, DrawsTheComboBoxArrowsAtTheLeftEdge)
{
    juce::ComboBox box;
    box.setSize(120, 30);
    // Paints the whole box into a fresh 120 by 30 image on each call, so changes made with Apply
    // and setEnabled show in the next image.
    const auto paintBox = [&] {
        return Paint(120, 30, [&](juce::Graphics& g) { box.paintEntireComponent(g, false); });
    };
    const juce::Colour background(0xff050505u);

    // Down arrow around (15, 19), up arrow around (15, 11), both 0.3 to 0.7 of the height from the left.
    juce::Image image = paintBox();
    // By default only the down arrow is drawn, on the left: (15, 19) is white, while (15, 11) and
    // the right side show background.
    EXPECT_EQ(image.getPixelAt(15, 19), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(15, 11), background);
    EXPECT_EQ(image.getPixelAt(105, 19), background);
    EXPECT_EQ(image.getPixelAt(105, 11), background);
    // The background is inset by the padding.
    EXPECT_EQ(image.getPixelAt(60, 1).getAlpha(), 0);

    // Two triangles and zero padding: both arrows now show, and the top row, transparent before,
    // is filled with background.
    Apply(R"(<constants name="combo-two-triangles" value="1"/><constants name="combo-txt-padding" value="0px"/>)");
    image = paintBox();
    EXPECT_EQ(image.getPixelAt(15, 19), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(15, 11), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(105, 11), background);
    EXPECT_EQ(image.getPixelAt(60, 1), background);

    // A disabled box draws no arrows.
    box.setEnabled(false);
    // No white pixel anywhere once the box is disabled.
    EXPECT_EQ(CountPixels(paintBox(), juce::Colours::white), 0);
}

TEST_F(KLookAndFeelTest, DrawsItsOwnTickBoxOnlyWhenTheSkinAsks)
{
    juce::ToggleButton toggle("Enabled");
    toggle.setSize(100, 20);
    const auto paintToggle = [&] {
        return Paint(100, 20, [&](juce::Graphics& g) { toggle.paintEntireComponent(g, false); });
    };
    const juce::Colour box(0xff2a2a2au);
    const juce::Colour tick(0xff008ff7u);

    toggle.setToggleState(true, juce::dontSendNotification);
    // Until the skin asks, the framework draws the toggle, so neither the dark box nor the blue
    // tick appears.
    juce::Image framework = paintToggle();
    EXPECT_NE(framework.getPixelAt(10, 2), box);
    EXPECT_NE(framework.getPixelAt(10, 18), box);
    EXPECT_EQ(CountPixels(framework, tick), 0);

    // An empty user_togglebutton child is enough to switch the look to its own tick box.
    Apply("<user_togglebutton/>");
    juce::Image own = paintToggle();
    // A dark 20 x 20 box with a blue tick inside (13 x 11 around its centre).
    EXPECT_EQ(own.getPixelAt(10, 2), box);
    EXPECT_EQ(own.getPixelAt(10, 18), box);
    EXPECT_GT(CountPixels(own.getClippedImage({3, 5, 13, 11}), tick), 10);
    // Every tick pixel lies inside the 13 by 11 area, so nothing blue is drawn outside it.
    EXPECT_EQ(CountPixels(own, tick), CountPixels(own.getClippedImage({3, 5, 13, 11}), tick));
    // White text right of the box.
    int text = 0;
    // Counts bright pixels from x 28, right of the 20-wide box, as a sign that the label text was
    // drawn.
    for (int y = 0; y < 20; ++y)
        for (int x = 28; x < 100; ++x)
            text += own.getPixelAt(x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT(text, 10);

    toggle.setToggleState(false, juce::dontSendNotification);
    juce::Image off = paintToggle();
    // Off still draws the box, but no tick.
    EXPECT_EQ(off.getPixelAt(10, 10), box);
    EXPECT_EQ(CountPixels(off, tick), 0);
}

TEST_F(KLookAndFeelTest, DrawsTheTitleBarFromTheColourTable)
{
    // Three distinct colours, so each pixel tells which table entry was used.
    Apply(R"(<colour name="window-title-bg" value="ff0000ff"/><colour name="window-title-text" value="ffff0000"/>)"
          R"(<colour name="window-title-text-inactive" value="ff00ff00"/>)");
    juce::DocumentWindow window("Title", juce::Colours::black, 0, false);
    // Loose thresholds, so that anti-aliased text edges still count as the text colour.
    const auto isGreen = [](juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 60 && c.getBlue() < 60; };
    const auto isRed = [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; };

    // Without a desktop the window is never active: the inactive text colour.
    ASSERT_FALSE(window.isActiveWindow());
    const juce::Image plain = Paint(200, 24, [&](juce::Graphics& g) {
        Look().drawDocumentWindowTitleBar(window, g, 200, 24, 0, 200, nullptr, true);
    });
    EXPECT_EQ(plain.getPixelAt(2, 2), juce::Colours::blue);
    // The last row, y 23, is black, which is why the counting loop below stops at 22.
    EXPECT_EQ(plain.getPixelAt(100, 23), juce::Colours::black);
    int green = 0, red = 0, greenAtLeft = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 200; ++x)
        {
            green += isGreen(plain.getPixelAt(x, y)) ? 1 : 0;
            red += isRed(plain.getPixelAt(x, y)) ? 1 : 0;
            greenAtLeft += x < 80 && isGreen(plain.getPixelAt(x, y)) ? 1 : 0;
        }
    EXPECT_GT(green, 5);
    EXPECT_EQ(red, 0);
    // No green pixel lies in the left 80 columns.
    EXPECT_EQ(greenAtLeft, 0) << "the name is centred";

    // An icon: 15 high (the font), drawn at 0.6 opacity while inactive, left of the text area.
    juce::Image icon(juce::Image::ARGB, 10, 10, false);
    icon.clear(icon.getBounds(), juce::Colours::yellow);
    const juce::Image withIcon = Paint(200, 24, [&](juce::Graphics& g) {
        Look().drawDocumentWindowTitleBar(window, g, 200, 24, 5, 190, &icon, true);
    });
    // Inside the icon, yellow at 0.6 over the blue bar gives red 0.6 * 255 = 153 and blue 0.4 *
    // 255 = 102.
    const juce::Colour inIcon = withIcon.getPixelAt(14, 11);
    EXPECT_NEAR(inIcon.getRed(), 153, 2);
    EXPECT_NEAR(inIcon.getBlue(), 102, 2);
    // Rows 2 and 20 lie outside the 15-high icon, so they keep the bar's blue.
    EXPECT_EQ(withIcon.getPixelAt(14, 2), juce::Colours::blue);
    EXPECT_EQ(withIcon.getPixelAt(14, 20), juce::Colours::blue);
}

TEST_F(KLookAndFeelTest, BuildsTheCloseButtonFromThePredefinedCrosses)
{
    // Images 1, 2 and 3 pixels wide, so each width tells which file became which button image.
    lumbra_test::WritePng(Resource("bitmap/predefined/CrossBtn_Pressed.png"), 1, 1, juce::Colours::red);
    lumbra_test::WritePng(Resource("bitmap/predefined/CrossBtn_Hover.png"), 2, 2, juce::Colours::red);
    lumbra_test::WritePng(Resource("bitmap/predefined/CrossBtn_Inactive.png"), 3, 3, juce::Colours::red);
    std::unique_ptr<juce::Button> close(Look().createDocumentWindowButton(juce::DocumentWindow::closeButton));
    auto* image = dynamic_cast<juce::ImageButton*>(close.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getName(), "Close");
    EXPECT_EQ(image->getNormalImage().getWidth(), 3);
    EXPECT_EQ(image->getOverImage().getWidth(), 2);
    EXPECT_EQ(image->getDownImage().getWidth(), 1);
    // The button takes its width from the inactive image.
    EXPECT_EQ(image->getWidth(), 3);

    // Other buttons are the framework's.
    std::unique_ptr<juce::Button> minimise(Look().createDocumentWindowButton(juce::DocumentWindow::minimiseButton));
    ASSERT_NE(minimise, nullptr);
    EXPECT_EQ(dynamic_cast<juce::ImageButton*>(minimise.get()), nullptr);
}

TEST_F(KLookAndFeelTest, TooltipsAreLeftToTheSkin)
{
    const juce::Image image = Paint(50, 20, [&](juce::Graphics& g) { Look().drawTooltip(g, "tip", 50, 20); });
    // Every pixel stays transparent: drawTooltip paints nothing and only writes the log line
    // checked next.
    EXPECT_EQ(CountPixels(image, juce::Colours::transparentBlack), 50 * 20);
    EXPECT_TRUE(mLog->Contains("A reactiver si c'est necessaire"));
}

// An idle editor full of text boxes must not keep timers running: a caret blinks only while its text box
// has the focus (a caret without an owner always may).
TEST_F(KLookAndFeelTest, ACaretBlinksOnlyWhileItsTextBoxHasTheFocus)
{
    juce::TextEditor editor;
    editor.setSize(100, 20);
    editor.setText("abc");
    FocusCaret* caret = nullptr;
    // Held in a std::function so that the lambda can call itself on each child, searching the
    // editor's whole subtree.
    std::function<void(juce::Component&)> find = [&](juce::Component& inParent) {
        for (juce::Component* child : inParent.getChildren())
        {
            if (auto* found = dynamic_cast<FocusCaret*>(child))
                caret = found;
            find(*child);
        }
    };
    find(editor);
    ASSERT_NE(caret, nullptr);
    editor.moveCaretToEnd();
    // The editor never had the focus, so its caret neither blinks nor shows.
    EXPECT_FALSE(caret->IsBlinking());
    EXPECT_FALSE(caret->isVisible());

    // A caret built with a null owner blinks and shows at once.
    FocusCaret free(nullptr);
    free.setCaretPosition({4, 2, 6, 12});
    EXPECT_TRUE(free.IsBlinking());
    EXPECT_TRUE(free.isVisible());
    // The position keeps x, y and height, but the width is 2, not the 6 that was passed.
    EXPECT_EQ(free.getBounds(), juce::Rectangle<int>(4, 2, 2, 12));
}
}
