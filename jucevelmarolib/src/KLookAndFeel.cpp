/*
 * Gives the framework's widgets the skin's look. The constructor copies KColour's table into the
 * framework's colour ids and sets default values for the numeric constants. InitFromXML changes
 * KColour entries and those constants from a skin node, then applies the colours again so the
 * changes reach the widgets. The draw overrides read the constants and colours each time they
 * paint. Default fonts are taken from shipped DejaVu files through KFont where possible. Alert
 * boxes ask DisplayHasCompositing whether they may be see-through. The destructor also kills the
 * KColour and KFont singletons.
 */
#include "jucevelmarolib/src/KLookAndFeel.h"

#include <algorithm>
#include <exception>

#include "jucevelmarolib/src/DisplayCompositing.h"
#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/KFont.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "platform/NumberText.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// These are the keys of mConstants. The constructor sets exactly these four, and InitFromXML
// refuses any other name, so every draw method finds its key.
constexpr const char* kComboTextPadding = "combo-txt-padding";
constexpr const char* kComboRoundedCorner = "combo-roundedcorner";
constexpr const char* kComboTwoTriangles = "combo-two-triangles";
constexpr const char* kScrollbarRoundedCorner = "scrollbar-roundedcorner";

// Source positions of the errors of InitFromXML, part of their texts.
constexpr int kLineColourName = 61;
constexpr int kLineColourValue = 62;
constexpr int kLineConstantName = 66;
constexpr int kLineConstantValue = 67;
constexpr int kLineUnknownConstant = 70;
constexpr int kLineInvalidNode = 77;

std::string Text(const char* inChars, std::size_t inSize)
{
    return std::string(inChars, inSize);
}

// Needs a non-null attribute. InitFromXML calls it only after GetRequiredAttribute has been run on
// that attribute.
std::string AttributeText(const xml_tools::Attribute* inAttribute)
{
    return Text(inAttribute->value(), inAttribute->value_size());
}

// The longest leading decimal number, as the skin's numeric constants are read ("12px" is 12, "abc" 0).
float LeadingNumber(const std::string& inText)
{
    float value = 0.0f;
    // Any status other than Ok gives 0 instead of an error. A malformed skin value therefore
    // quietly sets a constant to 0, which means no padding or square corners.
    if (Platform::ParseFloat(inText.c_str(), value) != Platform::ParseStatus::Ok)
        return 0.0f;
    return value;
}

juce::Colour TableColour(const char* inName)
{
    // Reads KColour's table at the time of the call. An unknown name is logged and gives red, and
    // a colour changed by the skin shows up at the next call.
    return KColour::GetInstance()->GetColour(inName);
}
}

KLookAndFeel::KLookAndFeel()
{
    setUsingNativeAlertWindows(true);
    // A derived look is not built yet: this class's colours are the ones meant here.
    KLookAndFeel::ApplyColours();
    // These defaults hold until a skin's "constants" children replace them: 2 px combo padding, 5
    // px combo corners, a single combo arrow (0 means off), and square scrollbar corners.
    mConstants[kComboTextPadding] = 2.0f;
    mConstants[kComboRoundedCorner] = 5.0f;
    mConstants[kComboTwoTriangles] = 0.0f;
    mConstants[kScrollbarRoundedCorner] = 0.0f;
}

KLookAndFeel::~KLookAndFeel()
{
    // The framework must not keep a dangling default look. Without a message manager the GUI layer is down
    // and holds no default.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && &getDefaultLookAndFeel() == this)
        setDefaultLookAndFeel(nullptr);
    KColour::Kill();
    KFont::Kill();
}

float KLookAndFeel::GetConstant(const char* inName) const
{
    const auto found = mConstants.find(inName);
    // An unknown name gives 0, which the draw methods treat as no padding, square corners or a
    // single combo arrow.
    return found != mConstants.end() ? found->second : 0.0f;
}

bool KLookAndFeel::InitFromXML(const xml_tools::Node* inNode)
{
    if (inNode != nullptr)
    {
        // Children are applied one at a time in document order. If a later child throws, the
        // earlier colour and constant changes stay in place and ApplyColours does not run.
        for (const xml_tools::Node* child = inNode->first_node(); child != nullptr; child = child->next_sibling())
        {
            const std::string element = Text(child->name(), child->name_size());
            if (element == "user_togglebutton")
            {
                // Any "user_togglebutton" child switches toggle buttons and tick boxes to this
                // look's own drawing. Nothing switches them back.
                mDefaultToggleLook = false;
            }
            else if (element == "colour")
            {
                const xml_tools::Attribute* name = child->first_attribute("name");
                xml_tools::GetRequiredAttribute(name, __FILE__, kLineColourName, "name");
                const xml_tools::Attribute* value = child->first_attribute("value");
                xml_tools::GetRequiredAttribute(value, __FILE__, kLineColourValue, "value");
                // SetColour throws for names outside KColour's fixed table. The new value reaches
                // the framework's colour ids through the ApplyColours call after the loop.
                KColour::GetInstance()->SetColour(AttributeText(name), KColour::ParseColour(value));
            }
            else if (element == "constants")
            {
                const xml_tools::Attribute* name = child->first_attribute("name");
                xml_tools::GetRequiredAttribute(name, __FILE__, kLineConstantName, "name");
                const xml_tools::Attribute* value = child->first_attribute("value");
                xml_tools::GetRequiredAttribute(value, __FILE__, kLineConstantValue, "value");
                // Only the four names the constructor set are found. For a known name the value is
                // read by LeadingNumber, so "3.5px" sets 3.5 and "abc" sets 0.
                const auto constant = mConstants.find(AttributeText(name));
                if (constant == mConstants.end())
                    throw CException("Attribute " + AttributeText(name) + " not initialized on lookandfeel CTOR",
                                     "Velmaro::JuceVelmaroLib::KLookAndFeel::InitFromXML", kLineUnknownConstant);
                constant->second = LeadingNumber(AttributeText(value));
            }
            else
            {
                // Any other element name ends the walk with a CException, and the children after
                // it are not read.
                throw CException("[XML] Invalid Node in LookAndFeel: " + element, __FILE__, kLineInvalidNode);
            }
        }
    }
    // This also runs for a null node, in which case the call only copies KColour's current table
    // into the colour ids. Every failure throws, so the result is true whenever the call returns.
    ApplyColours();
    return true;
}

void KLookAndFeel::ApplyColours()
{
    // Only popupmenu-bg and the combobox entries come from KColour's table, so only those follow a
    // skin's "colour" children. The other ids are fixed here.
    setColour(juce::PopupMenu::backgroundColourId, TableColour("popupmenu-bg"));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colours::lightgrey);
    setColour(juce::PopupMenu::textColourId, juce::Colours::lightgrey);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xffeeeeeeu));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xff99b9e7u));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff111111u));
    setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xff99b9e7u));
    setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setColour(juce::ComboBox::backgroundColourId, TableColour("combobox-bg"));
    // combobox-text colours the text, the button and the arrow together.
    setColour(juce::ComboBox::textColourId, TableColour("combobox-text"));
    setColour(juce::ComboBox::buttonColourId, TableColour("combobox-text"));
    setColour(juce::ComboBox::arrowColourId, TableColour("combobox-text"));
    setColour(juce::Label::textColourId, juce::Colours::lightgrey);
    // Message boxes are drawn dark, as the dialogs.
    setColour(juce::AlertWindow::textColourId, juce::Colours::lightgrey);
    setColour(juce::TextEditor::backgroundColourId, juce::Colours::black);
    setColour(juce::TextEditor::outlineColourId, juce::Colours::grey);
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::lightgrey);
    setColour(juce::TextEditor::shadowColourId, juce::Colours::darkgrey);
    setColour(juce::TextEditor::highlightColourId, juce::Colours::white);
    setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    setColour(juce::TextEditor::textColourId, juce::Colours::white);
    setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(16, 61, 106));
    setColour(juce::TooltipWindow::textColourId, juce::Colours::lightgrey);
    setColour(juce::TooltipWindow::outlineColourId, juce::Colour(154, 230, 255));
    setColour(juce::ScrollBar::backgroundColourId, juce::Colour(0xff0a0a0au));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff5a5a5au));
    setColour(juce::ScrollBar::trackColourId, juce::Colours::black);
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

// ---- Fonts
juce::Typeface::Ptr KLookAndFeel::getTypefaceForFont(const juce::Font& inFont)
{
    // The framework's default faces are DejaVu's on a system with DejaVu alone, and a skin may ship those
    // faces' files: taking them spares the editor the framework's scan of every installed font file, which
    // it runs to find its default faces.
    struct Shipped
    {
        juce::String name;
        const char* style;
        const char* file;
    };
    // Built once at the first call, from the framework's default face names as they are at that
    // moment.
    static const Shipped kShipped[] = {{juce::Font::getDefaultSansSerifFontName(), "Regular", "DejaVuSans.ttf"},
                                       {juce::Font::getDefaultSansSerifFontName(), "Bold", "DejaVuSans-Bold.ttf"},
                                       {juce::Font::getDefaultMonospacedFontName(), "Regular", "DejaVuSansMono.ttf"}};
    for (const Shipped& shipped : kShipped)
    {
        // A font matches only when both the name and the style agree. A default sans-serif face in
        // "Italic" matches no entry and goes straight to the framework.
        if (inFont.getTypefaceName() != shipped.name || inFont.getTypefaceStyle() != shipped.style)
            continue;
        try
        {
            // A search or read that fails is logged, and the framework's own lookup is used
            // instead.
            if (juce::Typeface::Ptr typeface = KFont::GetInstance()->FindShippedTypeface(shipped.file))
                return typeface;
        }
        catch (const std::exception& e)
        {
            LOG_CATCH("gui", "KLookAndFeel::getTypefaceForFont", e);
        }
        // The first match ends the loop whether or not the shipped file was found, so one call
        // makes at most one lookup through KFont.
        break;
    }
    return LookAndFeel_V3::getTypefaceForFont(inFont);
}

// ---- ScrollBar

void KLookAndFeel::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                       int buttonDirection, bool /*isScrollbarVertical*/, bool /*isMouseOverButton*/,
                                       bool isButtonDown)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    juce::Path p;
    // Directions 0 to 3 point up, right, down and left, and any other value draws the
    // left-pointing default. For example, direction 0 has its tip at (0.5w, 0.2h) and its base
    // along 0.7h.
    switch (buttonDirection)
    {
    case 0:
        p.addTriangle(w * 0.5f, h * 0.2f, w * 0.1f, h * 0.7f, w * 0.9f, h * 0.7f);
        break;
    case 1:
        p.addTriangle(w * 0.8f, h * 0.5f, w * 0.3f, h * 0.1f, w * 0.3f, h * 0.9f);
        break;
    case 2:
        p.addTriangle(w * 0.5f, h * 0.8f, w * 0.1f, h * 0.3f, w * 0.9f, h * 0.3f);
        break;
    default:
        p.addTriangle(w * 0.2f, h * 0.5f, w * 0.7f, h * 0.1f, w * 0.7f, h * 0.9f);
        break;
    }
    const juce::Colour thumb = bar.findColour(juce::ScrollBar::thumbColourId);
    // A pressed button takes the thumb colour shifted by contrasting(0.2). Hovering draws nothing
    // different.
    g.setColour(isButtonDown ? thumb.contrasting(0.2f) : thumb);
    g.fillPath(p);
    // A 0.5 px outline in half-transparent black goes around the arrow.
    g.setColour(juce::Colour(0x80000000u));
    g.strokePath(p, juce::PathStrokeType(0.5f));
}

void KLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool /*isMouseOver*/,
                                 bool /*isMouseDown*/)
{
    const float corner = GetConstant(kScrollbarRoundedCorner);
    g.setColour(bar.findColour(juce::ScrollBar::backgroundColourId));
    // The track fills the whole bar from its own origin and ignores x and y. With thumbSize 0 or
    // less, only the track is drawn.
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), corner);
    if (thumbSize <= 0)
        return;
    g.setColour(bar.findColour(juce::ScrollBar::thumbColourId));
    // The thumb is inset 2 px on every side. A vertical thumb of size 30 starting at 10 is drawn
    // 26 px tall, starting at 12.
    if (isScrollbarVertical)
        g.fillRoundedRectangle(static_cast<float>(x + 2), static_cast<float>(thumbStartPosition + 2),
                               static_cast<float>(width - 4), static_cast<float>(thumbSize - 4), corner);
    else
        g.fillRoundedRectangle(static_cast<float>(thumbStartPosition + 2), static_cast<float>(y + 2),
                               static_cast<float>(thumbSize - 4), static_cast<float>(height - 4), corner);
}

int KLookAndFeel::getMinimumScrollbarThumbSize(juce::ScrollBar& bar)
{
    // The thumb stays at least twice the bar's width, capped by its height. A bar 12 px wide and
    // 200 px tall gives min(200, 24) = 24.
    return std::min(bar.getHeight(), bar.getWidth() * 2);
}

int KLookAndFeel::getDefaultScrollbarWidth()
{
    return 12;
}

int KLookAndFeel::getScrollbarButtonSize(juce::ScrollBar& bar)
{
    // The bar's thickness plus 2. A vertical bar 12 px wide has buttons 14 px long.
    return 2 + (bar.isVertical() ? bar.getWidth() : bar.getHeight());
}

// ---- Button

void KLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                        const juce::Colour& /*backgroundColour*/, bool isMouseOverButton,
                                        bool /*isButtonDown*/)
{
    const float w = static_cast<float>(button.getWidth());
    const float h = static_cast<float>(button.getHeight());
    // The background colour passed in is ignored and the gradient is fixed. It goes from lighter
    // at the top to darker at the bottom, and while hovered from dark at the top to bluish at the
    // bottom.
    const juce::Colour top(isMouseOverButton ? 0xff252525u : 0xff323232u);
    const juce::Colour bottom(isMouseOverButton ? 0xff373f46u : 0xff252525u);
    g.setGradientFill(juce::ColourGradient(top, 0.0f, 1.0f, bottom, 0.0f, h - 2.0f, false));
    // The face is inset 1 px, so the black 1 px outline drawn next frames it along the button's
    // edge.
    g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 2.0f);
    g.setColour(juce::Colours::black);
    g.drawRoundedRectangle(0.0f, 0.0f, w, h, 1.0f, 1.0f);
}

void KLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool /*isMouseOverButton*/,
                                  bool isButtonDown)
{
    g.setFont(getTextButtonFont(button, button.getHeight()));
    // Greyed, yet 4.5:1 or more against the button's face.
    if (!button.isEnabled())
        g.setColour(juce::Colour(0xffa0a0a0u));
    else
        g.setColour(
            button.findColour(isButtonDown ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    // The text fits inside a 4 px margin on one line. It may be squeezed sideways down to 70%
    // before it is shortened.
    g.drawFittedText(button.getButtonText(), 4, 4, button.getWidth() - 8, button.getHeight() - 8,
                     juce::Justification::centred, 1, 0.7f);
}

void KLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                    bool isButtonDown)
{
    // mDefaultToggleLook is true until a skin's "user_togglebutton" child clears it. Until then
    // the framework's V2 drawing is used unchanged.
    if (mDefaultToggleLook)
    {
        LookAndFeel_V2::drawToggleButton(g, button, isMouseOverButton, isButtonDown);
        return;
    }
    // The tick box is square, at most 20 px, at the top left. The text starts 8 px to its right
    // and stays 2 px clear of the right edge.
    const int size = std::min(20, button.getHeight());
    drawTickBox(g, button, 0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size), button.getToggleState(),
                button.isEnabled(), isMouseOverButton, isButtonDown);
    // Disabled text is drawn at half alpha.
    g.setColour(juce::Colours::white.withAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText(button.getButtonText(), size + 8, 0, button.getWidth() - size - 10, button.getHeight(),
                     juce::Justification::centredLeft, 1, 0.7f);
}

void KLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                               bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown)
{
    if (mDefaultToggleLook)
    {
        LookAndFeel_V2::drawTickBox(g, component, x, y, w, h, ticked, isEnabled, isMouseOverButton, isButtonDown);
        return;
    }
    g.setColour(juce::Colour(0xff2a2a2au));
    // An unticked box is only the empty rounded square.
    g.fillRoundedRectangle(x, y, w, h, 5.0f);
    if (!ticked)
        return;
    const juce::Path tick = getTickShape(1.0f);
    g.setColour(TableColour("skorn-blue"));
    // The tick is scaled into a 13 by 11 area around the box's centre. For a 20 px box at (0, 0),
    // that area starts at (3, 5).
    g.fillPath(tick, tick.getTransformToScaleToFit(x + w / 2.0f - 7.0f, y + h / 2.0f - 5.0f, 13.0f, 11.0f, true,
                                                   juce::Justification::centred));
}

// ---- TextEditor

FocusCaret::FocusCaret(juce::Component* inOwner) : juce::CaretComponent(inOwner), mOwner(inOwner), mBlink(*this) {}

void FocusCaret::setCaretPosition(const juce::Rectangle<int>& inCharacterArea)
{
    // The caret is 2 px wide over the character cell. It shows and blinks only while ShouldShow
    // holds; otherwise its timer is stopped, so a hidden caret gets no ticks.
    setBounds(inCharacterArea.withWidth(2));
    const bool show = ShouldShow();
    setVisible(show);
    if (show)
        mBlink.startTimer(kBlinkMs);
    else
        mBlink.stopTimer();
}

void FocusCaret::Blink::timerCallback()
{
    // Each tick flips the visibility. Once the owner has lost focus or is blocked, the timer stops
    // and the caret is left hidden rather than frozen in its last state.
    if (!mCaret.ShouldShow())
    {
        stopTimer();
        mCaret.setVisible(false);
        return;
    }
    mCaret.setVisible(!mCaret.isVisible());
}

bool FocusCaret::ShouldShow() const
{
    // Without an owner the caret always shows. Focus is checked on the owner itself, not on its
    // children.
    return mOwner == nullptr ||
           (mOwner->hasKeyboardFocus(false) && !mOwner->isCurrentlyBlockedByAnotherModalComponent());
}

juce::CaretComponent* KLookAndFeel::createCaretComponent(juce::Component* keyFocusOwner)
{
    return new FocusCaret(keyFocusOwner);
}

void KLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor gets no outline.
    if (!editor.isEnabled())
        return;
    // A focused, editable editor uses the focused outline colour and the shadow at 75% of its
    // alpha. A read-only or unfocused one uses the plain outline and the full shadow. In both
    // cases the bevel is 2 px taller than the editor.
    if (editor.hasKeyboardFocus(true) && !editor.isReadOnly())
    {
        g.setColour(editor.findColour(juce::TextEditor::focusedOutlineColourId));
        g.setOpacity(1.0f);
        g.drawRect(0, 0, width, height);
        const juce::Colour shadow = editor.findColour(juce::TextEditor::shadowColourId).withMultipliedAlpha(0.75f);
        drawBevel(g, 0, 0, width, height + 2, 3, shadow, shadow);
    }
    else
    {
        g.setColour(editor.findColour(juce::TextEditor::outlineColourId));
        g.setOpacity(1.0f);
        g.drawRect(0, 0, width, height);
        const juce::Colour shadow = editor.findColour(juce::TextEditor::shadowColourId);
        drawBevel(g, 0, 0, width, height + 2, 3, shadow, shadow);
    }
}

// ---- TreeView

void KLookAndFeel::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                            juce::Colour backgroundColour, bool isOpen, bool /*isMouseOver*/)
{
    const int w = static_cast<int>(area.getWidth());
    const int h = static_cast<int>(area.getHeight());
    g.setColour(backgroundColour);
    // With w = 9 and h = 14, the box is shifted down by 5 / 2 = 2; integer division drops the half
    // pixel.
    const int top = (h - w) / 2; // whole pixels, as the box is laid out
    g.drawRoundedRectangle(area.getX(), area.getY() + static_cast<float>(top), static_cast<float>(w),
                           static_cast<float>(h), 5.0f, 1.0f);
    // The centre is cut to whole pixels. An 8 by 2 bar draws the minus sign, and a closed node
    // adds a 2 by 8 bar to make a plus.
    const juce::Point<int> centre = area.getCentre().toInt();
    g.fillRect(centre.x - 4, centre.y - 1, 8, 2);
    if (!isOpen)
        g.fillRect(centre.x - 1, centre.y - 4, 2, 8);
}

// ---- BubbleComponent

void KLookAndFeel::drawBubble(juce::Graphics& g, juce::BubbleComponent& /*bubble*/, const juce::Point<float>& tip,
                              const juce::Rectangle<float>& body)
{
    juce::Path p;
    // The body shrinks 2 px on each side. The arrow's base is at most 15 px and at most 30% of the
    // body's width and height, so a 40 by 30 body gets a 9 px base.
    p.addBubble(body.reduced(2.0f), body.getUnion(juce::Rectangle<float>(tip.x, tip.y, 1.0f, 1.0f)), tip, 5.0f,
                std::min({15.0f, body.getWidth() * 0.3f, body.getHeight() * 0.3f}));
    g.setColour(juce::Colours::white);
    g.fillPath(p);
    g.setColour(juce::Colours::lightgrey.darker(0.4f));
    g.strokePath(p, juce::PathStrokeType(1.33f));
}

// ---- AlertWindow

void KLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    // The state is saved here and restored at the end, so the gradient and colours set here do not
    // carry into later drawing of the window.
    g.saveState();

    const float w = static_cast<float>(alert.getWidth());
    const float h = static_cast<float>(alert.getHeight());
    juce::Font titleFont = getAlertWindowFont();
    titleFont.setHeight(15.0f);
    // The tab is a third wider than the title text. A 90 px title gives t = 120: the top edge runs
    // from 10 to 130 px, then curves down to the body's edge, 18 px lower, by 150 px.
    const int titleWidth = titleFont.getStringWidth(alert.getName()) * 4 / 3; // whole pixels
    const float t = static_cast<float>(titleWidth);

    juce::Path outline;
    outline.startNewSubPath(10.0f, 0.0f);
    outline.lineTo(t + 10.0f, 0.0f);
    outline.cubicTo(t + 20.0f, 0.0f, t + 20.0f, 18.0f, t + 30.0f, 18.0f);
    outline.lineTo(w - 10.0f, 18.0f);
    outline.cubicTo(w - 5.0f, 18.0f, w, 23.0f, w, 28.0f);
    outline.lineTo(w, h - 10.0f);
    outline.cubicTo(w, h - 5.0f, w, h, w - 10.0f, h);
    outline.lineTo(10.0f, h);
    outline.cubicTo(5.0f, h, 0.0f, h - 5.0f, 0.0f, h - 10.0f);
    outline.lineTo(0.0f, 10.0f);
    outline.cubicTo(0.0f, 5.0f, 5.0f, 0.0f, 10.0f, 0.0f);
    outline.closeSubPath();

    // A vertical gradient from a blue at the top to a darker one at the bottom, used by both
    // fills.
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(29, 54, 75), 0.0f, 0.0f, juce::Colour(24, 38, 51), 0.0f, h, false));
    // An opaque box (no compositing display) shows what is left outside the outline as black: filled too.
    if (alert.isOpaque())
        g.fillAll();
    g.fillPath(outline);
    g.setColour(juce::Colours::white);
    // A 1 px white stroke with curved joins draws the border over the fill.
    g.strokePath(outline, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved));

    // The message layout the framework prepared is drawn into its text area.
    textLayout.draw(g, textArea.toFloat());
    g.restoreState();
}

juce::AlertWindow* KLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                   const juce::String& button1, const juce::String& button2,
                                                   const juce::String& button3, juce::MessageBoxIconType iconType,
                                                   int numButtons, juce::Component* associatedComponent)
{
    juce::AlertWindow* alert = LookAndFeel_V3::createAlertWindow(title, message, button1, button2, button3, iconType,
                                                                 numButtons, associatedComponent);
    // The box's outline leaves its corners and the band beside its title's tab clear, which only a compositing
    // display shows see-through; elsewhere the box stays opaque and drawAlertBox fills them. Decided here,
    // before it shows: changing that later makes its desktop window again, which under its own painting frees
    // the window being painted.
    if (DisplayHasCompositing())
        alert->setOpaque(false);
    return alert;
}

int KLookAndFeel::getAlertBoxWindowFlags()
{
    // Every alert window is asked for a semi-transparent window. Whether the box actually paints
    // see-through depends on the opacity chosen in createAlertWindow.
    return juce::ComponentPeer::windowIsSemiTransparent;
}

int KLookAndFeel::getAlertWindowButtonHeight()
{
    return 20;
}

juce::Font KLookAndFeel::getAlertWindowFont()
{
    // 12 px. drawAlertBox and the title bar raise copies of it to 15 px for their titles.
    return juce::Font(12.0f);
}

// ---- PopupMenu

void KLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // The background comes from the colour id, which is popupmenu-bg unless a component overrides
    // it, framed by a 1 px dark line.
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(juce::Colour(15, 18, 21));
    g.drawRect(0, 0, width, height);
}

juce::Font KLookAndFeel::getPopupMenuFont()
{
    return juce::Font(14.0f);
}

void KLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int /*width*/, int /*height*/, bool /*isMouseOverBar*/,
                                         juce::MenuBarComponent& /*menuBar*/)
{
    // A flat dark fill; the bar's size and hover state do not change it.
    g.fillAll(juce::Colour(0xff1c1c1cu));
}

int KLookAndFeel::getDefaultMenuBarHeight()
{
    return 24;
}

// ---- ComboBox

void KLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool /*isButtonDown*/, int /*buttonX*/,
                                int buttonY, int /*buttonW*/, int buttonH, juce::ComboBox& box)
{
    // The background is inset by the padding constant on every side. A 100 by 24 box with padding
    // 2 fills 96 by 20 from (2, 2). A disabled box shows only this background.
    const float padding = GetConstant(kComboTextPadding);
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(padding, padding, static_cast<float>(width) - 2.0f * padding,
                           static_cast<float>(height) - 2.0f * padding, GetConstant(kComboRoundedCorner));
    if (!box.isEnabled())
        return;

    // The arrows sit at the left edge; the text starts right of them.
    const float bh = static_cast<float>(buttonH);
    const float by = static_cast<float>(buttonY);
    juce::Path arrows;
    // The arrows are placed using buttonH measured from the box's left edge, not from buttonX. The
    // lower, downward triangle is always drawn; the upward one above it only when
    // combo-two-triangles is non-zero.
    if (GetConstant(kComboTwoTriangles) != 0.0f)
        arrows.addTriangle(bh * 0.5f, by + bh * 0.25f, bh * 0.7f, by + bh * 0.45f, bh * 0.3f, by + bh * 0.45f);
    arrows.addTriangle(bh * 0.5f, by + bh * 0.75f, bh * 0.7f, by + bh * 0.55f, bh * 0.3f, by + bh * 0.55f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrows);
}

juce::Font KLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    // The font is 85% of the box's height, at most 17. An 18 px box gets 15.3 and a 24 px box gets
    // 17.
    return juce::Font(std::min(17.0f, static_cast<float>(box.getHeight()) * 0.85f));
}

void KLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label starts 15 px in, to the right of the arrows, with 1 px kept clear at top and
    // bottom.
    label.setBounds(15, 1, box.getWidth() - 15, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

// ---- Slider

void KLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    // Only the LinearBar style is drawn here, as a plain bar from x to the thumb position cut to
    // whole pixels. With x = 0 and sliderPos = 42.7, it fills 42 px.
    if (style != juce::Slider::LinearBar)
    {
        LookAndFeel_V3::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    g.fillRect(x, y, static_cast<int>(sliderPos - static_cast<float>(x)), height);
}

// ---- ResizableWindow

void KLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool /*isMouseOver*/, bool /*isMouseDragging*/)
{
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    // Six diagonal lines cross the corner, dark at even offsets and light at odd ones. This gives
    // three ridges, at 4 and 5, 8 and 9, and 12 and 13 px from the corner.
    for (const int k : {4, 5, 8, 9, 12, 13})
    {
        g.setColour(k % 2 == 0 ? juce::Colours::darkgrey : juce::Colours::lightgrey);
        const float fk = static_cast<float>(k);
        g.drawLine(fw - fk, fh - 2.0f, fw - 2.0f, fh - fk, 1.0f);
    }
}

// Draws nothing, so resizable windows get no border from this look.
void KLookAndFeel::drawResizableWindowBorder(juce::Graphics& /*g*/, int /*w*/, int /*h*/,
                                             const juce::BorderSize<int>& /*border*/, juce::ResizableWindow& /*window*/)
{
}

// ---- DocumentWindow

void KLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                              int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                              bool /*drawTitleTextOnLeft*/)
{
    const bool active = window.isActiveWindow();
    // The whole bar takes window-title-bg from KColour's table, with a black line along its
    // bottom.
    g.setColour(TableColour("window-title-bg"));
    g.fillRect(0, 0, w, h);

    juce::Font font = getAlertWindowFont();
    font.setHeight(15.0f);
    g.setFont(font);
    g.setColour(juce::Colours::black);
    g.drawHorizontalLine(h - 1, 0.0f, static_cast<float>(w));

    int textX = titleSpaceX;
    int textW = titleSpaceW;
    if (icon != nullptr && icon->isValid())
    {
        const int ih = static_cast<int>(font.getHeight());
        // The icon is as tall as the 15 px font, keeps its own aspect, and adds 4 px, so a 32 by
        // 32 icon gives 19 px. The text then starts at twice titleSpaceX plus that width. An
        // inactive window draws the icon at 60% opacity.
        const int iw = ih * icon->getWidth() / icon->getHeight() + 4;
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, titleSpaceX, (h - ih) / 2, iw, ih, juce::RectanglePlacement::centred, false);
        textX = 2 * titleSpaceX + iw;
        textW = titleSpaceW - titleSpaceX - iw;
    }

    // Active and inactive windows take their title text colours from the table. The text is 15 px
    // tall and centred both ways.
    g.setColour(TableColour(active ? "window-title-text" : "window-title-text-inactive"));
    g.drawText(window.getName(), textX, (h - 15) / 2, textW, 15, juce::Justification::centred, true);
}

juce::Button* KLookAndFeel::createDocumentWindowButton(int buttonType)
{
    // Only the close button is replaced; its normal, hover and pressed images come from
    // VelmaroImageManager.
    if (buttonType != juce::DocumentWindow::closeButton)
        return LookAndFeel_V3::createDocumentWindowButton(buttonType);

    VelmaroImageManager* images = VelmaroImageManager::GetInstance();
    auto* button = new juce::ImageButton("Close");
    // The button resizes to its image and keeps the image's proportions when resized. The colour
    // overlays are transparent, and an alpha threshold of 0 makes its whole area respond to the
    // mouse.
    button->setImages(true, true, true, images->GetImage(VelmaroImageManager::kCrossInactive), 1.0f,
                      juce::Colours::transparentBlack, images->GetImage(VelmaroImageManager::kCrossHover), 1.0f,
                      juce::Colours::transparentBlack, images->GetImage(VelmaroImageManager::kCrossPressed), 1.0f,
                      juce::Colours::transparentBlack, 0.0f);
    return button;
}

// ---- TooltipWindow

void KLookAndFeel::drawTooltip(juce::Graphics& /*g*/, const juce::String& /*text*/, int /*width*/, int /*height*/)
{
    // Tooltips are shown by the skin's tooltip managers.
    CLog::LogError("gui", "A reactiver si c'est necessaire");
}

juce::LookAndFeel* GetSkinLookAndFeel()
{
    // The singleton instance, handed out as the framework's base look type.
    return KLookAndFeel::GetInstance();
}

void DestroySkinLookSingletons()
{
    // The look goes first, then the image manager that its close buttons take their images from.
    KLookAndFeel::Kill();
    VelmaroImageManager::Kill();
}
}
