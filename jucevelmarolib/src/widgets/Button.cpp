/*
 * An image button configured by the skin. GetToggleAttribute reads a node into four image records
 * (on, hover-on, off, hover-off) plus the toggle, trigger and active-text-colour settings, and
 * Create builds the button from them. Every state change goes through SetToggleState. It switches
 * the text colour, emits "ToggleStateChanged" and notifies listeners on a copy of their set, and
 * it stops once the button has been deleted. The mouse handlers decide whether the toggle happens
 * on press or on release. A release counts only inside the alpha hit area of the off image.
 * UpdateAfterChildrenLoading fills in missing images, and ReloadImages reloads them for a new
 * skin.
 */
#include "jucevelmarolib/src/widgets/Button.h"

#include <cmath>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::UIBuilderContext;

namespace
{
using DeclarativeUI::AttributeText;
// Serves as the "unset" value of the active text colour. GetToggleAttribute refuses it from the
// skin, and UpdateAfterChildrenLoading replaces it with the normal text colour.
const juce::Colour kTransparentWhite{0x00ffffffU};
// A pixel of the off image counts as part of the button once its alpha, on a scale of 0 to 255,
// reaches this value.
constexpr int kHitAlpha = 64;

// An image of the evaluated "w" x "h" filled with the attribute's colour; the record keeps the colour text.
Button::ImageRecord ColourRecord(const xml_tools::Attribute* inColour, const xml_tools::Node* inNode,
                                 const xml_tools::Node* inStyle, const UIBuilderContext& inContext)
{
    // "w" and "h" are expressions over the numeric constants. A width that evaluates to 40.7 gives
    // a 40-pixel image after truncation.
    const xml_tools::Attribute* width = DeclarativeUI::GetAttribute("w", inNode, inStyle);
    XML_REQUIRED_ATTRIBUTE(width, "w");
    const xml_tools::Attribute* height = DeclarativeUI::GetAttribute("h", inNode, inStyle);
    XML_REQUIRED_ATTRIBUTE(height, "h");
    const juce::Colour colour = KColour::ParseColour(inColour);
    const double w = DeclarativeUI::EvaluateExpression(AttributeText(width), inContext.mNumericConstants);
    const double h = DeclarativeUI::EvaluateExpression(AttributeText(height), inContext.mNumericConstants);
    // A skin size is a component size: anything beyond a screen is a skin error, not an allocation.
    constexpr double kMaxSide = 16384.0;
    // The negated form also rejects NaN, because every comparison with NaN is false.
    if (!(w >= 1.0 && w <= kMaxSide && h >= 1.0 && h <= kMaxSide))
        throw CException("Invalid size for a colour image of button: " + std::to_string(w) + " x " + std::to_string(h),
                         __FILE__, __LINE__);
    juce::Image image(juce::Image::ARGB, static_cast<int>(w), static_cast<int>(h), true);
    juce::Graphics graphics(image);
    graphics.setColour(colour);
    graphics.fillAll();
    // The record's path is the colour text, and ReloadRecord relies on that text loading no image.
    return {AttributeText(inColour), image};
}

// The path is kept in the record so that ReloadImages can load it again for another skin.
Button::ImageRecord LoadRecord(const std::string& inPath, const UIBuilderContext& inContext)
{
    return {inPath, VelmaroImageManager::GetInstance()->GetImage(inPath, inContext.mCurrentSkin)};
}

// An invalid image counts as fully transparent; otherwise any pixel with nonzero alpha is enough
// to return false. The scan reads every pixel on each call.
bool IsFullyTransparent(const juce::Image& inImage)
{
    if (!inImage.isValid())
        return true;
    const juce::Image::BitmapData pixels(inImage, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour(x, y).getAlpha() != 0)
                return false;
    return true;
}

// Each listener in turn, on a copy of the set: a listener may detach itself or another one while being told,
// or close what holds the button. The departed are skipped; false once the button is gone.
template <typename Call>
bool TellListeners(Button& ioButton, Call&& inCall)
{
    // The SafePointer becomes null if a listener deletes the button during its call.
    const juce::Component::SafePointer<Button> self(&ioButton);
    const std::vector<DeclarativeUI::ISmartComponentListener*> listeners(ioButton.GetListeners().begin(),
                                                                         ioButton.GetListeners().end());
    for (auto* listener : listeners)
    {
        if (ioButton.GetListeners().count(listener) != 0)
            inCall(listener);
        if (self == nullptr)
            return false;
    }
    return true;
}

void LogMissing(int inLevel, const char* inFirstLine, const std::string& inName, const std::string& inOnPath)
{
    CLog::Log("description", inLevel, inFirstLine, "\n[LOG] ## getName().toStdString() = ", inName,
              "\n[LOG] ## mOn.first = ", inOnPath);
}
} // namespace

// The size is taken from the on image, so an invalid on image gives a 0 x 0 button. The three
// slots all go through SetToggleState, so a switch made by a signal emits and notifies just as a
// click does.
Button::Button(const std::string& inName, const ImageRecord& inOn, const ImageRecord& inHoverOn,
               const ImageRecord& inOff, const ImageRecord& inHoverOff, bool inToggleable)
    : SmartComponent(inName),
      mToggleable(inToggleable),
      mOn(inOn),
      mHoverOn(inHoverOn),
      mOff(inOff),
      mHoverOff(inHoverOff)
{
    setRepaintsOnMouseActivity(true);
    setSize(mOn.second.getWidth(), mOn.second.getHeight());
    RegisterSignal("ToggleStateChanged", DeclarativeUI::kSignalInt, &mToggleStateChanged);
    RegisterSlot("SwitchOn", DeclarativeUI::kSignalVoid, DeclarativeUI::SlotVoid([this] { SetToggleState(true); }));
    RegisterSlot("SwitchOff", DeclarativeUI::kSignalVoid, DeclarativeUI::SlotVoid([this] { SetToggleState(false); }));
    RegisterSlot("ChangeToggleState", DeclarativeUI::kSignalInt,
                 DeclarativeUI::SlotInt([this](int inState) { SetToggleState(inState != 0); }));
}

// The records get empty paths, because these images come from no file.
Button::Button(const std::string& inName, const juce::Image& inOn, const juce::Image& inHoverOn,
               const juce::Image& inOff, const juce::Image& inHoverOff, bool inToggleable)
    : Button(inName, ImageRecord{{}, inOn}, ImageRecord{{}, inHoverOn}, ImageRecord{{}, inOff},
             ImageRecord{{}, inHoverOff}, inToggleable)
{
}

Button::~Button() = default;

// Later attributes override earlier ones: colours, then img-path's four files, then img-on and
// img-off (each sets both plain and hover), then the hover-only images. For example, img-path
// "a/Btn" with img-hover-on "b.png" gives "a/BtnOn.png", "a/BtnOff.png", "a/BtnHoverOff.png" and
// "b.png" for hover-on.
Button::ToggleAttribute Button::GetToggleAttribute(const xml_tools::Node* inNode, const std::string& inName,
                                                   const UIBuilderContext& inContext)
{
    // The style is named only on the node itself. Every other attribute is looked up with both the
    // node and that style.
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const auto attribute = [&](const char* inAttributeName) {
        return DeclarativeUI::GetAttribute(inAttributeName, inNode, style);
    };
    const auto path = [&](const xml_tools::Attribute* inAttribute) {
        return DeclarativeUI::SubstituteConstants(AttributeText(inAttribute), inContext.mStringConstants);
    };

    ToggleAttribute result;
    if (const auto* colour = attribute("bg-color"))
        result.mOff = ColourRecord(colour, inNode, style, inContext);
    if (const auto* colour = attribute("bg-active-color"))
        result.mOn = ColourRecord(colour, inNode, style, inContext);
    if (const auto* prefix = attribute("img-path"))
    {
        const std::string text = path(prefix);
        result.mOn = LoadRecord(text + "On.png", inContext);
        result.mOff = LoadRecord(text + "Off.png", inContext);
        result.mHoverOn = LoadRecord(text + "HoverOn.png", inContext);
        result.mHoverOff = LoadRecord(text + "HoverOff.png", inContext);
    }
    if (const auto* on = attribute("img-on"))
        result.mHoverOn = result.mOn = LoadRecord(path(on), inContext);
    if (const auto* off = attribute("img-off"))
        result.mHoverOff = result.mOff = LoadRecord(path(off), inContext);
    if (const auto* hoverOff = attribute("img-hover-off"))
        result.mHoverOff = LoadRecord(path(hoverOff), inContext);
    if (const auto* hoverOn = attribute("img-hover-on"))
        result.mHoverOn = LoadRecord(path(hoverOn), inContext);
    // A monostable button is not toggleable and defaults to triggering on press. An
    // "istrigonmousedown" attribute, read next, can still override that default.
    if (const auto* monostable = attribute("monostable"))
    {
        result.mToggleable = !xml_tools::GetBoolAttribute(monostable, inName);
        if (!result.mToggleable)
            result.mTrigOnMouseDown = true;
    }
    if (const auto* trigger = attribute("istrigonmousedown"))
        result.mTrigOnMouseDown = xml_tools::GetBoolAttribute(trigger, inName);
    if (const auto* active = attribute("text-color-active"))
    {
        result.mTextColourActive = KColour::ParseColour(active);
        if (result.mTextColourActive == kTransparentWhite)
            throw CException("Cannot use transparentwhite colour for attribute text-color-active on component " +
                                 inName + "as it is the default value",
                             "Velmaro::JuceVelmaroLib::Button::GetToggleAttribute", 285);
    }
    return result;
}

// Buttons built from the skin always switch their text colour with their state, while buttons
// built directly do so only after SetTextColourActive.
Button* Button::Create(const xml_tools::Node* inNode, const std::string& inTitle, const UIBuilderContext& inContext)
{
    const ToggleAttribute attributes = GetToggleAttribute(inNode, inTitle, inContext);
    auto* button = new Button(inTitle, attributes.mOn, attributes.mHoverOn, attributes.mOff, attributes.mHoverOff,
                              attributes.mToggleable);
    button->SetTriggerOnMouseDown(attributes.mTrigOnMouseDown);
    button->mUseActiveTextColour = true;
    button->mTextColourActive = attributes.mTextColourActive;
    return button;
}

// The signal is emitted and listeners are told even when the state does not change. The text
// colour is set before the state, and repaint runs only if the button survived its listeners.
void Button::SetToggleState(bool inState)
{
    if (mUseActiveTextColour)
        SetTextColour(inState ? mTextColourActive : mTextColour);
    mToggleState = inState;
    mToggleStateChanged(inState ? 1 : 0);
    if (TellListeners(*this, [this](DeclarativeUI::ISmartComponentListener* inListener) {
            inListener->onSmartComponentStateChanged(this);
        }))
        repaint();
}

// The new colour shows at the next SetToggleState.
void Button::SetTextColourActive(juce::Colour inColour)
{
    mUseActiveTextColour = true;
    mTextColourActive = inColour;
}

// The hover image is used only while the pointer is over the button and that image is valid.
// Otherwise the plain image for the state is used, then mDefaultImage.
const juce::Image& Button::GetCurrentImage() const
{
    const ImageRecord& plain = mToggleState ? mOn : mOff;
    const ImageRecord& hover = mToggleState ? mHoverOn : mHoverOff;
    if (IsMouseOverButton() && hover.second.isValid())
        return hover.second;
    return plain.second.isValid() ? plain.second : mDefaultImage;
}

// During mouseUp, mReleasePosition holds the release point, so the test uses where the button was
// released and the off image's alpha. At other times it is JUCE's hover test, which ignores
// children.
bool Button::IsMouseOverButton() const
{
    if (mReleasePosition.has_value())
        return getLocalBounds().contains(*mReleasePosition) && HitsOffImage(mReleasePosition->x, mReleasePosition->y);
    return isMouseOver(false);
}

// With trigger on press, the state flips here, and the base handler runs only if the flip's
// listeners left the button alive.
void Button::mouseDown(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<Button> self(this);
    if (GetTriggerOnMouseDown())
        SetToggleState(!mToggleState);
    if (self != nullptr)
        SmartComponent::mouseDown(inEvent);
}

// A non-toggleable button goes back to off on every release, even one outside it. A monostable
// button with trigger on press is therefore on between press and release.
void Button::mouseUp(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    const juce::Component::SafePointer<Button> self(this);
    if (!mToggleable)
        SetToggleState(false);
    if (self == nullptr)
        return;
    // The release point is set only for this one test and cleared right after, so later drawing
    // goes back to the live pointer.
    mReleasePosition = inEvent.getEventRelativeTo(this).getPosition();
    const bool over = IsMouseOverButton();
    mReleasePosition.reset();
    // A release outside is no click.
    if (!over)
        return;
    // A toggleable button that triggers on press already flipped in mouseDown, so it must not flip
    // again here.
    if (mToggleable && !GetTriggerOnMouseDown())
        SetToggleState(!mToggleState);
    // The toggle above may have let a listener delete the button.
    if (self != nullptr)
        SmartComponent::mouseUp(inEvent);
}

bool Button::hitTest(int inX, int inY)
{
    return HitsOffImage(inX, inY);
}

// Component coordinates are scaled to off-image pixels. For a 100-wide component showing a 50-wide
// image, x = 30 reads pixel 15. Without the alpha hit test every point hits; with no image or an
// empty size, no point does.
bool Button::HitsOffImage(int inX, int inY) const
{
    if (!GetAlphaHitTest())
        return true;
    const juce::Image& image = mOff.second.isValid() ? mOff.second : mDefaultImage;
    if (!image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return false;
    const auto px = static_cast<int>(static_cast<double>(image.getWidth()) / getWidth() * inX);
    const auto py = static_cast<int>(static_cast<double>(image.getHeight()) / getHeight() * inY);
    if (px < 0 || py < 0 || px >= image.getWidth() || py >= image.getHeight())
        return false;
    return image.getPixelAt(px, py).getAlpha() >= kHitAlpha;
}

void Button::UpdateAfterChildrenLoading()
{
    const std::string name = getName().toStdString();
    if (!mOn.second.isValid() && !mOff.second.isValid() && !mHoverOn.second.isValid() && !mHoverOff.second.isValid())
        LogMissing(CLog::kError, "ALL the 4 images are null!!!!!!!!!", name, mOn.first);
    if (!mOn.second.isValid() || !mOff.second.isValid())
    {
        LogMissing(CLog::kWarning, "One of the images On or Off are null, set a red button", name, mOn.first);
        // Transparent unless "bg-color" says otherwise: an opaque square would show and catch every click.
        if (getWidth() > 0)
        {
            mDefaultImage = juce::Image(juce::Image::ARGB, getWidth(), getWidth(), true);
            juce::Graphics graphics(mDefaultImage);
            graphics.fillAll(GetBackgroundColour());
        }
    }
    // Missing hover images fall back to the plain ones, so GetCurrentImage's hover branch always
    // has something to show when the plain image exists.
    if (!mHoverOn.second.isValid())
    {
        CLog::Log("description", CLog::kInfo, "Hover On image is null, set it to On Image for component ", name);
        mHoverOn.second = mOn.second;
    }
    if (!mHoverOff.second.isValid())
    {
        CLog::Log("description", CLog::kInfo, "Hover Off image is null, set it to Off Image for component ", name);
        mHoverOff.second = mOff.second;
    }
    // This colour, taken at load time, is the off colour that SetToggleState restores.
    mTextColour = GetTextColour();
    if (mTextColourActive == kTransparentWhite)
        mTextColourActive = mTextColour;
    // A button built on already shows the colour of its state.
    if (mUseActiveTextColour && mToggleState)
        SetTextColour(mTextColourActive);
}

// The image is stretched to the bounds. The hover colour is laid over it only while the button is
// off and under the pointer. A disabled button paints its image again with the disable colour
// through the image's alpha. The base class draws last, on top.
void Button::DrawComponent(juce::Graphics& ioGraphics)
{
    const juce::Image& image = GetCurrentImage();
    const int width = getWidth();
    const int height = getHeight();
    if (image.isValid())
        ioGraphics.drawImage(image, 0, 0, width, height, 0, 0, image.getWidth(), image.getHeight());
    if (!mToggleState && IsMouseOverButton() && GetHoverColour().getAlpha() > 0)
    {
        ioGraphics.setColour(GetHoverColour());
        FillCurrentShape(ioGraphics);
    }
    if (!isEnabled() && image.isValid())
    {
        ioGraphics.setColour(GetDisableColour());
        ioGraphics.drawImage(image, 0, 0, width, height, 0, 0, image.getWidth(), image.getHeight(), true);
    }
    SmartComponent::DrawComponent(ioGraphics);
}

// An image with no opaque pixel gets the whole rectangle filled. Otherwise the image's alpha is
// used as a mask for the current colour.
void Button::FillCurrentShape(juce::Graphics& ioGraphics) const
{
    const juce::Image& image = GetCurrentImage();
    if (IsFullyTransparent(image))
        ioGraphics.fillRect(0, 0, getWidth(), getHeight());
    else
        ioGraphics.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight(), true);
}

void Button::ReloadRecord(ImageRecord& ioRecord, const std::string& inSkin)
{
    // A colour image keeps its colour text as path, which loads nothing: keep what is drawn rather than
    // lose it to a skin change.
    juce::Image reloaded = LoadImage(ioRecord.first, ioRecord.second, inSkin);
    if (reloaded.isValid() || !ioRecord.second.isValid())
        ioRecord.second = reloaded;
}

// All four records are reloaded before the base class reloads its own images.
void Button::ReloadImages(const std::string& inSkin)
{
    ReloadRecord(mOn, inSkin);
    ReloadRecord(mOff, inSkin);
    ReloadRecord(mHoverOn, inSkin);
    ReloadRecord(mHoverOff, inSkin);
    SmartComponent::ReloadImages(inSkin);
}
} // namespace Velmaro::JuceVelmaroLib
