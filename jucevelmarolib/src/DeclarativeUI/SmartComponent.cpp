/*
 * A JUCE component whose geometry, look, text and behaviour come from a skin element, which can be
 * wired to other components through named signals and slots and which owns its children by name.
 * The constructor registers its signals and slots. ReadCommonAttributes builds layout constants
 * from the parent and the last registered sibling, then applies geometry, pointer handling,
 * colours, text and font, and frame and visibility in that order. Mouse events emit signals and
 * reach listeners through NotifyListeners, which stops as soon as a callback destroys the
 * component. Painting draws either a prepared offscreen image or background, image, border, text
 * and a foreground overlay, and the state-file methods save and restore the names of the whole
 * child tree as nested XML elements.
 */
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/KColour.h"
#include "jucevelmarolib/src/KFont.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "platform/StdErrors.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
namespace
{
// Source lines that the layout errors and state-file traces carry.
constexpr int kLinePreviousSibling = 515;
constexpr int kLineXRequired = 588;
constexpr int kLineXNegative = 593;
constexpr int kLineYRequired = 598;
constexpr int kLineYNegative = 603;
constexpr int kLineWidth = 615;
constexpr int kLineHeight = 626;
constexpr int kLineHorizontalBounds = 641;
constexpr int kLineVerticalBounds = 647;
constexpr int kLineOpenDocument = 307;
constexpr int kLineSaveDocument = 315;
constexpr int kLineOpenFile = 355;
constexpr int kLineNoChild = 360;
constexpr int kLineReadFailed = 365;

constexpr const char* kWriteStateMethod = "Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent::WriteStateToFile";
constexpr const char* kReadStateMethod = "Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent::ReadStateFromFile";

// The framework's label background colour id; only a look that reads it cares.
constexpr int kLabelBackgroundColourId = 0x1000280;

// Bounds beyond this would overflow the framework's integer rectangle arithmetic.
constexpr double kLargestCoordinate = 1073741823.0;

std::string NameOf(const juce::Component* inComponent)
{
    return inComponent->getName().toStdString();
}

// Decodes the bytes as UTF-8 using the string's own size rather than a terminator.
juce::String ToJuce(const std::string& inText)
{
    return juce::String::fromUTF8(inText.data(), static_cast<int>(inText.size()));
}

// The leading decimal integer of a text; 0 when there is none or it is out of range.
int LeadingInt(const std::string& inText)
{
    try
    {
        return Platform::Stoi(inText);
    }
    catch (const std::exception&)
    {
        // Whatever Stoi throws becomes 0 instead of stopping the skin build.
        return 0;
    }
}

// Truncated toward zero; callers have already refused negative and NaN values.
int ToCoordinate(double inValue)
{
    // Values at or above kLargestCoordinate are clamped to it before the cast: 12.9 becomes 12,
    // and 2e9 becomes kLargestCoordinate.
    return static_cast<int>(inValue < kLargestCoordinate ? inValue : kLargestCoordinate);
}

// A skin may write any int into the text area; the renderer's integer rectangles take a quarter of the range.
int TextAreaValue(long long inValue)
{
    // Clamped to plus or minus 2^29 (536870912): an x of 3000000000 becomes 536870912, and the sum
    // of two clamped values still fits in an int.
    constexpr long long kLimit = 1LL << 29;
    return static_cast<int>(std::clamp(inValue, -kLimit, kLimit));
}

bool IsUrlByte(char inByte)
{
    // The byte is taken unsigned, so UTF-8 bytes above 0x7f pass, while control bytes, space and
    // DEL are refused.
    const auto byte = static_cast<unsigned char>(inByte);
    return byte > 0x20 && byte != 0x7f;
}

bool StartsWithNoCase(const std::string& inText, const char* inPrefix)
{
    std::size_t i = 0;
    for (; inPrefix[i] != '\0'; ++i)
    {
        if (i >= inText.size() || std::tolower(static_cast<unsigned char>(inText[i])) != inPrefix[i])
            return false;
    }
    return inText.size() > i;
}

// Browsers started by OpenUrl, kept until they end so that none is left as a zombie; released with the
// framework's other singletons.
class LaunchedBrowsers : public juce::DeletedAtShutdown
{
public:
    // Created on first use. DeletedAtShutdown deletes it with the framework's other singletons,
    // and the destructor clears sInstance, so Existing then returns null and Get makes a new one.
    static LaunchedBrowsers& Get()
    {
        if (sInstance == nullptr)
            sInstance = new LaunchedBrowsers();
        return *sInstance;
    }
    // Never creates the instance, so waiting does not build the singleton when no browser was
    // started.
    static LaunchedBrowsers* Existing() { return sInstance; }

    ~LaunchedBrowsers() override { sInstance = nullptr; }
    LaunchedBrowsers(const LaunchedBrowsers&) = delete;
    LaunchedBrowsers& operator=(const LaunchedBrowsers&) = delete;

    std::vector<std::unique_ptr<juce::ChildProcess>> mProcesses;

    // Keeps only processes still running; the ended ones and the moved-from empty pointers end up
    // in the old vector, which is destroyed when the function returns.
    void ForgetEnded()
    {
        std::vector<std::unique_ptr<juce::ChildProcess>> running;
        for (auto& process : mProcesses)
        {
            // isRunning reaps a process that has ended.
            if (process->isRunning())
                running.push_back(std::move(process));
        }
        mProcesses.swap(running);
    }

private:
    LaunchedBrowsers() = default;
    static inline LaunchedBrowsers* sInstance = nullptr;
};
} // namespace

// The signals are registered as pointers to members, so they stay valid while this component
// lives; every slot lambda captures this and forwards to a member function.
SmartComponent::SmartComponent(const std::string& inName)
    : juce::Component(ToJuce(inName)),
      mDisableColour(juce::Colour(0xff555555U).withAlpha(0.83f)),
      mHoverColour(KColour::GetInstance()->GetColour("sc-hover")),
      mTextColour(KColour::GetInstance()->GetColour("sc-default-text"))
{
    RegisterSignal("ComponentChanged", kSignalString, &mComponentChanged);
    RegisterSignal("MouseDown", kSignalString, &mMouseDown);
    RegisterSignal("MouseDownVoid", kSignalVoid, &mMouseDownVoid);

    RegisterSlot("ReloadSkin", kSignalString, SlotString([this](const std::string& inSkin) { ReloadImages(inSkin); }));
    RegisterSlot("UpdateOnColorChanged", kSignalVoid, SlotVoid([this] { UpdateOnColorChanged(); }));
    RegisterSlot("SetText", kSignalString, SlotString([this](const std::string& inText) { SetText(inText); }));
    RegisterSlot("OpenComponent", kSignalString, SlotString([this](const std::string& inText) { Open(inText); }));
    RegisterSlot("CloseComponent", kSignalString, SlotString([this](const std::string& inText) { Close(inText); }));
    // The void variants pass empty text, which Open and Close ignore anyway.
    RegisterSlot("OpenComponentVoid", kSignalVoid, SlotVoid([this] { Open(std::string()); }));
    RegisterSlot("CloseComponentVoid", kSignalVoid, SlotVoid([this] { Close(std::string()); }));
    // OpenOrClose shows for a value above 0 and hides for 0 or less; CloseOrOpen does the reverse,
    // so one int signal fed to both opens one target and closes the other.
    RegisterSlot("OpenOrClose", kSignalInt, SlotInt([this](int inValue) { OpenOrClose(inValue); }));
    RegisterSlot("CloseOrOpen", kSignalInt, SlotInt([this](int inValue) { CloseOrOpen(inValue); }));

    // Hover images follow the mouse.
    setRepaintsOnMouseActivity(true);
}

SmartComponent::~SmartComponent()
{
    // Listeners hear of the deletion first, while every member is still intact; then the list is
    // cleared and the signals are cut, so no slot is reached during the rest of the teardown.
    NotifyListeners([this](ISmartComponentListener* inListener) { inListener->onSmartComponentDeleted(this); });
    mListeners.clear();
    mComponentChanged.disconnect_all_slots();
    mMouseDown.disconnect_all_slots();
    mMouseDownVoid.disconnect_all_slots();
    // Moved out first: a child's destructor finds no half-destroyed map.
    auto children = std::move(mChildren);
    // A moved-from map is valid but unspecified, so it is cleared explicitly before the children
    // are destroyed.
    mChildren.clear();
    children.clear();
    // The effect is detached before the shadow object it points to is destroyed.
    setComponentEffect(nullptr);
    mDropShadow.reset();
    ReleaseOffscreenImage();
}

// Returns false when a callback destroyed this component, after which the caller must touch no
// member. A listener removed by an earlier callback is skipped; one added during the loop is not
// called this round.
template <typename Call>
bool SmartComponent::NotifyListeners(Call&& inCall)
{
    // A snapshot: a callback may attach or detach listeners, or destroy this component.
    const std::vector<ISmartComponentListener*> snapshot(mListeners.begin(), mListeners.end());
    const juce::Component::SafePointer<SmartComponent> alive(this);
    for (ISmartComponentListener* listener : snapshot)
    {
        if (alive == nullptr)
            return false;
        if (mListeners.count(listener) != 0)
            inCall(listener);
    }
    return alive != nullptr;
}

bool SmartComponent::IsEffectivelyDisabled() const
{
    // The framework's test covers the ancestors too.
    return !isEnabled();
}

// What every concern of the common attributes reads: the element, its predefined style and the component's name.
struct SmartComponent::CommonAttributes
{
    const xml_tools::Node* mNode = nullptr;
    const xml_tools::Node* mStyle = nullptr;
    std::string mName;

    // The element's attribute, else its style's.
    const xml_tools::Attribute* Find(const char* inName) const { return GetAttribute(inName, mNode, mStyle); }
    bool IsTrue(const xml_tools::Attribute* inAttribute) const
    {
        return xml_tools::GetBoolAttribute(inAttribute, mName);
    }
};

void SmartComponent::ReadCommonAttributes(const xml_tools::Node* inNode, SmartComponent* inComponent,
                                          const UIBuilderContext& inContext)
{
    if (inComponent == nullptr)
        throw CException("No component to read the common attributes into", __FILE__, __LINE__);
    CommonAttributes source;
    source.mNode = inNode;
    // The style is looked up once and shared by every Find, which prefers the element's attribute:
    // an element with w 50 whose style says w 80 gets 50.
    source.mStyle = GetStyleNode(GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    source.mName = NameOf(inComponent);

    // The order is the order in which a skin's faults are reported.
    NumericConstants constants = LayoutConstants(*inComponent, source.mName, inContext);
    ReadGeometry(source, *inComponent, inContext, constants);
    ReadPointerHandling(source, *inComponent);
    ReadColoursAndEnablement(source, *inComponent, inContext);
    ReadTextAndFont(source, *inComponent, inContext);
    ReadFrameAndVisibility(source, *inComponent, constants);
}

NumericConstants SmartComponent::LayoutConstants(const SmartComponent& inComponent, const std::string& inName,
                                                 const UIBuilderContext& inContext)
{
    // Context constants come first. emplace leaves any layout constant the context already defines
    // untouched, and the others start at -1, which ReadGeometry reads as no previous sibling.
    NumericConstants constants = inContext.mNumericConstants;
    for (const char* layout : kLayoutConstants)
        constants.emplace(layout, -1.0);

    const juce::Component* parent = inComponent.getParentComponent();
    if (parent != nullptr)
    {
        // PW and PH are set only when there is a parent; the previous-sibling bounds are set only
        // when that parent is a SmartComponent that already owns children.
        constants["PW"] = parent->getWidth();
        constants["PH"] = parent->getHeight();
        const auto* smartParent = dynamic_cast<const SmartComponent*>(parent);
        if (smartParent != nullptr && smartParent->GetNumChildren() > 0)
        {
            // The previous sibling is the child the parent registered last, found by name: one at
            // x 10 with width 30 gives PXB 10 and PXE 40.
            const SmartComponent* previous = smartParent->GetLastChild();
            if (previous == nullptr)
                throw CException("Error when getting previous component of component " + inName, __FILE__,
                                 kLinePreviousSibling);
            constants["PXB"] = previous->getX();
            constants["PXE"] = previous->getX() + previous->getWidth();
            constants["PYB"] = previous->getY();
            constants["PYE"] = previous->getY() + previous->getHeight();
        }
    }
    return constants;
}

void SmartComponent::ReadGeometry(const CommonAttributes& inSource, SmartComponent& ioComponent,
                                  const UIBuilderContext& inContext, NumericConstants& ioConstants)
{
    const std::string& name = inSource.mName;
    // -1 marks a position not given yet; width and height default to the current size.
    double x = -1.0;
    double y = -1.0;
    double w = ioComponent.getWidth();
    double h = ioComponent.getHeight();

    // The background image gives the default size.
    if (const xml_tools::Attribute* image = inSource.Find("bg-image"))
    {
        const std::string path = SubstituteConstants(AttributeText(image), inContext.mStringConstants);
        ioComponent.mBackgroundImagePath = path;
        // The hover image starts as the background image, so hovering shows no change until
        // bg-image-hover replaces it; the default size then follows the image.
        ioComponent.ReloadImages(inContext.mCurrentSkin);
        ioComponent.mHoverImagePath = path;
        ioComponent.ReloadImages(inContext.mCurrentSkin);
        w = ioComponent.mBackgroundImage.getWidth();
        h = ioComponent.mBackgroundImage.getHeight();
    }

    const xml_tools::Attribute* offsetX = inSource.Find("offset-x");
    const xml_tools::Attribute* offsetY = inSource.Find("offset-y");
    if (offsetX != nullptr || offsetY != nullptr)
    {
        // Without a previous sibling the four bounds read 0, so offsets count from the parent's
        // origin, and the default size becomes 0, which the checks below refuse unless w and h are
        // given.
        if (ioConstants["PXB"] == -1.0)
        {
            for (const char* layout : {"PXB", "PYB", "PXE", "PYE"})
                ioConstants[layout] = 0.0;
        }
        // Example: a previous sibling at x 10 with width 30, plus offset-x 5, gives x 45; without
        // offset-y the top stays at the sibling's PYB, and the size copies the sibling's, 30 wide.
        x = offsetX != nullptr ? EvaluateExpression(AttributeText(offsetX), ioConstants) + ioConstants["PXE"]
                               : ioConstants["PXB"];
        y = offsetY != nullptr ? EvaluateExpression(AttributeText(offsetY), ioConstants) + ioConstants["PYE"]
                               : ioConstants["PYB"];
        w = ioConstants["PXE"] - ioConstants["PXB"];
        h = ioConstants["PYE"] - ioConstants["PYB"];
    }

    const xml_tools::Attribute* attributeX = inSource.Find("x");
    // x is required only when no offset set a position; an x attribute still overrides the offset
    // result.
    if (x == -1.0)
        xml_tools::GetRequiredAttribute(attributeX, __FILE__, kLineXRequired, "x");
    if (attributeX != nullptr)
        x = EvaluateExpression(AttributeText(attributeX), ioConstants);
    // Written as !(x >= 0), so a NaN result is refused along with negatives.
    if (!(x >= 0.0))
        throw CException("Position X is negative for component " + name, __FILE__, kLineXNegative);

    const xml_tools::Attribute* attributeY = inSource.Find("y");
    if (y == -1.0)
        xml_tools::GetRequiredAttribute(attributeY, __FILE__, kLineYRequired, "y");
    if (attributeY != nullptr)
        y = EvaluateExpression(AttributeText(attributeY), ioConstants);
    if (!(y >= 0.0))
        throw CException("Position Y is negative for component " + name, __FILE__, kLineYNegative);

    // FILL is the room left in the parent: with PW 200 and x 45, a w of FILL gives 155. It is
    // recomputed from PH and y before the height is read.
    ioConstants["FILL"] = ioConstants["PW"] - x;
    if (const xml_tools::Attribute* width = inSource.Find("w"))
        w = EvaluateExpression(AttributeText(width), ioConstants);
    // Zero, negative and NaN widths are all refused.
    if (!(w > 0.0))
        throw CException("Width is negative or null for component " + name, __FILE__, kLineWidth);

    ioConstants["FILL"] = ioConstants["PH"] - y;
    if (const xml_tools::Attribute* height = inSource.Find("h"))
        h = EvaluateExpression(AttributeText(height), ioConstants);
    if (!(h > 0.0))
        throw CException("Height is negative or null for component " + name, __FILE__, kLineHeight);

    if (const xml_tools::Attribute* checkBounds = inSource.Find("check-bounds"))
        ioComponent.mCheckBounds = inSource.IsTrue(checkBounds);

    const juce::Component* parent = ioComponent.getParentComponent();
    // The check uses the unrounded values: x 150 and w 60 in a parent 200 wide gives 210, which
    // throws.
    if (ioComponent.mCheckBounds && parent != nullptr)
    {
        if (x + w > parent->getWidth())
        {
            std::ostringstream text;
            text << "Horizontal Bounds Failure: " << name << " (x:" << x << ",w:" << w << ")"
                 << " Parent : " << NameOf(parent) << " (w:" << parent->getWidth() << ")"
                 << "\n";
            throw CException(text.str(), __FILE__, kLineHorizontalBounds);
        }
        if (y + h > parent->getHeight())
        {
            std::ostringstream text;
            text << "Vertical Bounds Failure: " << name << " (y:" << y << ",h:" << h << ")"
                 << " Parent : " << NameOf(parent) << " (h:" << parent->getHeight() << ")"
                 << "\n";
            throw CException(text.str(), __FILE__, kLineVerticalBounds);
        }
    }

    // Each value is truncated toward zero, so x 12.7 lands on 12, and a width of 0.5, accepted
    // above, becomes 0.
    ioComponent.setBounds(ToCoordinate(x), ToCoordinate(y), ToCoordinate(w), ToCoordinate(h));
}

void SmartComponent::ReadPointerHandling(const CommonAttributes& inSource, SmartComponent& ioComponent)
{
    if (const xml_tools::Attribute* alphaHitTest = inSource.Find("alpha-hit-test"))
        ioComponent.mAlphaHitTest = inSource.IsTrue(alphaHitTest);

    if (const xml_tools::Attribute* intercept = inSource.Find("intercept-mouse"))
    {
        // A true intercept-mouse leaves the framework's setting untouched. A false one makes this
        // component ignore clicks, and its children keep receiving them only when
        // allow-click-on-children is true.
        if (!inSource.IsTrue(intercept))
        {
            const xml_tools::Attribute* children = inSource.Find("allow-click-on-children");
            ioComponent.setInterceptsMouseClicks(false, children != nullptr && inSource.IsTrue(children));
        }
    }
}

void SmartComponent::ReadColoursAndEnablement(const CommonAttributes& inSource, SmartComponent& ioComponent,
                                              const UIBuilderContext& inContext)
{
    if (const xml_tools::Attribute* hoverImage = inSource.Find("bg-image-hover"))
    {
        ioComponent.mHoverImagePath = SubstituteConstants(AttributeText(hoverImage), inContext.mStringConstants);
        // ReloadImages reloads both images, each rescaled to its current size if one was already
        // loaded.
        ioComponent.ReloadImages(inContext.mCurrentSkin);
    }

    if (const xml_tools::Attribute* colour = inSource.Find("bg-color"))
        ioComponent.mBackgroundColour = KColour::ParseColour(colour);
    if (const xml_tools::Attribute* colour = inSource.Find("fg-color"))
        ioComponent.mForegroundColour = KColour::ParseColour(colour);
    if (const xml_tools::Attribute* colour = inSource.Find("hover-color"))
        ioComponent.mHoverColour = KColour::ParseColour(colour);

    // A true disable calls setEnabled(false); through the framework's isEnabled, the children then
    // count as disabled too.
    if (const xml_tools::Attribute* disable = inSource.Find("disable"))
        ioComponent.setEnabled(!inSource.IsTrue(disable));
    if (const xml_tools::Attribute* colour = inSource.Find("disable-color"))
        ioComponent.mDisableColour = KColour::ParseColour(colour);

    // The url is kept as written, without constant substitution, and is opened on each enabled
    // mouse down.
    if (const xml_tools::Attribute* url = inSource.Find("url"))
        ioComponent.mUrl = AttributeText(url);
}

void SmartComponent::ReadTextAndFont(const CommonAttributes& inSource, SmartComponent& ioComponent,
                                     const UIBuilderContext& inContext)
{
    if (const xml_tools::Attribute* text = inSource.Find("text"))
    {
        ioComponent.SetText(SubstituteConstants(AttributeText(text), inContext.mStringConstants));
        // Giving a text also sets the label background colour and centres the text; a later
        // text-justify overrides the centring.
        ioComponent.setColour(kLabelBackgroundColourId, juce::Colour(0x00ffffffU));
        ioComponent.mJustification = juce::Justification::centred;
    }

    // Presence alone enables uppercase: an uppercase of false still turns it on.
    if (inSource.Find("uppercase") != nullptr)
        ioComponent.mUppercase = 1;

    // text-justify is a raw integer of framework justification flags; unreadable text gives 0.
    if (const xml_tools::Attribute* justify = inSource.Find("text-justify"))
        ioComponent.mJustification = LeadingInt(AttributeText(justify));
    if (const xml_tools::Attribute* textX = inSource.Find("text-x"))
        ioComponent.mTextX = LeadingInt(AttributeText(textX));
    if (const xml_tools::Attribute* textY = inSource.Find("text-y"))
        ioComponent.mTextY = LeadingInt(AttributeText(textY));
    // A text-w or text-h below 1 makes the text area reach the component's edge when drawn.
    if (const xml_tools::Attribute* textW = inSource.Find("text-w"))
        ioComponent.mTextW = LeadingInt(AttributeText(textW));
    if (const xml_tools::Attribute* textH = inSource.Find("text-h"))
        ioComponent.mTextH = LeadingInt(AttributeText(textH));

    if (const xml_tools::Attribute* font = inSource.Find("font"))
        ioComponent.SetFont(KFont::GetInstance()->GetFont(AttributeText(font)));

    // Size and styles are applied on top of the current font, which is the font attribute's font
    // when one was given.
    juce::Font font = ioComponent.GetFont();
    if (const xml_tools::Attribute* size = inSource.Find("fontsize"))
        font.setHeight(static_cast<float>(ReadLeadingDecimal(AttributeText(size))));
    if (const xml_tools::Attribute* bold = inSource.Find("bold"))
        font.setBold(inSource.IsTrue(bold));
    if (const xml_tools::Attribute* italic = inSource.Find("italic"))
        font.setItalic(inSource.IsTrue(italic));
    if (const xml_tools::Attribute* underline = inSource.Find("underline"))
        font.setUnderline(inSource.IsTrue(underline));
    ioComponent.SetFont(font);

    if (const xml_tools::Attribute* colour = inSource.Find("text-color"))
        ioComponent.mTextColour = KColour::ParseColour(colour);
    if (const xml_tools::Attribute* display = inSource.Find("text-display"))
        ioComponent.mTextDisplay = inSource.IsTrue(display);
    if (const xml_tools::Attribute* tooltip = inSource.Find("tooltip"))
        ioComponent.mTooltipText = AttributeText(tooltip);
}

void SmartComponent::ReadFrameAndVisibility(const CommonAttributes& inSource, SmartComponent& ioComponent,
                                            const NumericConstants& inConstants)
{
    // border-color turns the border on after the border flag is read, so a border of false
    // together with a border-color still draws one.
    if (const xml_tools::Attribute* border = inSource.Find("border"))
        ioComponent.mBorder = inSource.IsTrue(border);
    if (const xml_tools::Attribute* colour = inSource.Find("border-color"))
    {
        ioComponent.mBorder = true;
        ioComponent.mBorderColour = KColour::ParseColour(colour);
    }

    if (const xml_tools::Attribute* hide = inSource.Find("hide"))
    {
        // Hiding goes through Close and setVisible, so a listener can still refuse it.
        if (inSource.IsTrue(hide))
            ioComponent.Close(std::string());
    }

    if (const xml_tools::Attribute* shadow = inSource.Find("dropshadow"))
    {
        // The shadow is created once and never removed here: a dropshadow of false leaves an
        // existing one in place.
        if (inSource.IsTrue(shadow) && ioComponent.mDropShadow == nullptr)
        {
            ioComponent.mDropShadow = std::make_unique<juce::DropShadowEffect>();
            ioComponent.setComponentEffect(ioComponent.mDropShadow.get());
        }
    }

    if (const xml_tools::Attribute* rounded = inSource.Find("rounded-corners"))
        ioComponent.mRoundedCorners = inSource.IsTrue(rounded);
    if (const xml_tools::Attribute* cornerSize = inSource.Find("rounded-corners-size"))
    {
        // The expression sees the constants as ReadGeometry left them, with FILL being the parent
        // height minus y; a size also turns rounded corners on, even after a rounded-corners of
        // false.
        const double size = EvaluateExpression(AttributeText(cornerSize), inConstants);
        // A division by zero gives no size the renderer can take.
        if (!std::isfinite(size))
            throw CException("Rounded corners size is not a finite number for component " + inSource.mName, __FILE__,
                             __LINE__);
        ioComponent.mRoundedCorners = true;
        ioComponent.mCornerSize = static_cast<float>(size);
    }
}

// ---- mouse

void SmartComponent::mouseMove(const juce::MouseEvent& inEvent)
{
    // The event is made relative to this component; in debug display the position text also
    // becomes the top-level component's name.
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    const std::string position = DescribePosition(event.x, event.y);
    CLog::Log("gui_event", CLog::kInfo, "Move ", position, " on component ", NameOf(this));
    if ((mOptions & kOptionDebugDisplay) != 0)
    {
        if (juce::Component* top = getTopLevelComponent())
            top->setName(ToJuce(position));
    }
}

void SmartComponent::mouseEnter(const juce::MouseEvent& inEvent)
{
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    CLog::Log("gui_event", CLog::kInfo, "Enter ", DescribePosition(event.x, event.y), " on component ", NameOf(this));
    NotifyListeners(
        [&](ISmartComponentListener* inListener) { inListener->onSmartComponentMouseEnter(this, inEvent); });
}

void SmartComponent::mouseExit(const juce::MouseEvent& inEvent)
{
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    CLog::Log("gui_event", CLog::kInfo, "Exit ", DescribePosition(event.x, event.y), " on component ", NameOf(this));
    NotifyListeners([&](ISmartComponentListener* inListener) { inListener->onSmartComponentMouseExit(this, inEvent); });
}

void SmartComponent::mouseDown(const juce::MouseEvent& inEvent)
{
    const juce::Component::SafePointer<SmartComponent> alive(this);
    const std::string name = NameOf(this);
    // A slot connected to either signal may delete this component, so the SafePointer is checked
    // after each emission. The signals fire even on a disabled component; url and click handling
    // come only after the disabled check.
    mMouseDown(name);
    if (alive == nullptr)
        return;
    mMouseDownVoid();
    if (alive == nullptr)
        return;
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    CLog::Log("gui_event", (mOptions & kOptionDebugDisplay) != 0 ? CLog::kNotice : CLog::kInfo, "Down ",
              DescribePosition(event.x, event.y), " on component ", name, " - BgImage = ", mBackgroundImagePath);
    if (IsEffectivelyDisabled())
        return;
    if (!mUrl.empty())
        OpenUrl(mUrl);
    // mTriggerOnMouseDown decides whether the click notification is sent here or on mouse up.
    if (mTriggerOnMouseDown)
        NotifyListeners(
            [&](ISmartComponentListener* inListener) { inListener->onSmartComponentClicked(this, inEvent); });
}

void SmartComponent::mouseDrag(const juce::MouseEvent& inEvent)
{
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    CLog::Log("gui_event", CLog::kInfo, "Drag ", DescribePosition(event.x, event.y), " on component ", NameOf(this));
    if (IsEffectivelyDisabled())
        return;
    NotifyListeners([&](ISmartComponentListener* inListener) { inListener->onSmartComponentMouseDrag(this, inEvent); });
}

void SmartComponent::mouseUp(const juce::MouseEvent& inEvent)
{
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    CLog::Log("gui_event", CLog::kInfo, "Up ", DescribePosition(event.x, event.y), " on component ", NameOf(this));
    if (IsEffectivelyDisabled())
        return;
    if (!mTriggerOnMouseDown)
    {
        // The click is sent before the mouse-up notification; if a click callback destroyed the
        // component, mouse up is not sent.
        if (!NotifyListeners(
                [&](ISmartComponentListener* inListener) { inListener->onSmartComponentClicked(this, inEvent); }))
            return;
    }
    NotifyListeners([&](ISmartComponentListener* inListener) { inListener->onSmartComponentMouseUp(this, inEvent); });
}

bool SmartComponent::OpenUrl(const std::string& inUrl)
{
    bool browsable = StartsWithNoCase(inUrl, "http://") || StartsWithNoCase(inUrl, "https://");
    for (const char byte : inUrl)
        browsable = browsable && IsUrlByte(byte);
    if (!browsable)
    {
        CLog::Log("gui", CLog::kWarning, "Url not opened: only http:// and https:// urls without blanks open: ", inUrl);
        return false;
    }
    LaunchedBrowsers& browsers = LaunchedBrowsers::Get();
    // Ended processes are dropped first, so the list does not grow with every click.
    browsers.ForgetEnded();
    auto process = std::make_unique<juce::ChildProcess>();
    // An argument list, never a shell: the url reaches the opener as one argument, whatever it holds.
    if (!process->start(juce::StringArray{"xdg-open", ToJuce(inUrl)}, 0))
    {
        CLog::Log("gui", CLog::kError, "Could not start xdg-open for url ", inUrl);
        return false;
    }
    // True means xdg-open started, not that a page was shown; the process is kept so it can be
    // reaped later.
    browsers.mProcesses.push_back(std::move(process));
    return true;
}

bool SmartComponent::WaitForLaunchedBrowsers(int inTimeoutMs)
{
    LaunchedBrowsers* browsers = LaunchedBrowsers::Existing();
    if (browsers == nullptr)
        return true;
    // One budget covers all processes: with 1000 ms and a first process taking 700, the second
    // gets 300, and any still left after the budget is spent get 0.
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    for (auto& process : browsers->mProcesses)
    {
        const auto elapsed = static_cast<int>(juce::Time::getMillisecondCounter() - start);
        // Stops at the first process that does not finish in time and leaves the list as it is.
        if (!process->waitForProcessToFinish(juce::jmax(0, inTimeoutMs - elapsed)))
            return false;
    }
    browsers->ForgetEnded();
    return true;
}

// ---- visibility

void SmartComponent::setVisible(bool inShown)
{
    bool agreed = true;
    // Returns without showing or hiding when any listener refused or a callback destroyed the
    // component.
    const bool alive = NotifyListeners([&](ISmartComponentListener* inListener) {
        // Every listener is asked, even after a refusal.
        agreed = inListener->onSmartComponentVisibilityChange(this, inShown) && agreed;
    });
    if (!alive || !agreed)
        return;
    juce::Component::setVisible(inShown);
    repaint();
}

void SmartComponent::Open(const std::string& /*inText*/)
{
    setVisible(true);
}

void SmartComponent::Close(const std::string& /*inText*/)
{
    setVisible(false);
}

void SmartComponent::OpenOrClose(int inValue)
{
    if (inValue > 0)
        Open(std::string());
    else
        Close(std::string());
}

void SmartComponent::CloseOrOpen(int inValue)
{
    if (inValue > 0)
        Close(std::string());
    else
        Open(std::string());
}

// ---- drawing

void SmartComponent::paint(juce::Graphics& ioGraphics)
{
    DrawComponent(ioGraphics);
}

void SmartComponent::paintOverChildren(juce::Graphics& ioGraphics)
{
    DrawOverChildren(ioGraphics);
}

void SmartComponent::DrawComponent(juce::Graphics& ioGraphics)
{
    const int width = getWidth();
    const int height = getHeight();
    // A prepared offscreen image replaces all other drawing.
    if (mOffscreenImage != nullptr)
    {
        ioGraphics.drawImage(*mOffscreenImage, 0, 0, width, height, 0, 0, width, height);
        return;
    }

    const float thickness = mBorder ? 1.0f : 0.0f;
    // A 1-pixel border is inset by half a pixel so the whole stroke lies inside: for width 100 the
    // rectangle spans 0.5 to 99.5.
    const float inset = thickness / 2.0f;
    const bool background = DrawsBackgroundColour();
    if (background && mRoundedCorners)
    {
        ioGraphics.saveState();
        ioGraphics.setColour(mBackgroundColour);
        ioGraphics.fillRoundedRectangle(inset, inset, static_cast<float>(width) - thickness,
                                        static_cast<float>(height) - thickness, mCornerSize);
        ioGraphics.restoreState();
    }
    else if (background)
    {
        ioGraphics.fillAll(mBackgroundColour);
    }

    // The hover image is used only while the component is hovered and the image is loaded;
    // otherwise the background image is used, stretched to the component's size.
    const juce::Image& image = IsHovered() && mHoverImage.isValid() ? mHoverImage : mBackgroundImage;
    if (image.isValid())
        ioGraphics.drawImage(image, 0, 0, width, height, 0, 0, image.getWidth(), image.getHeight());

    if (mBorder)
    {
        ioGraphics.setColour(mBorderColour);
        if (mRoundedCorners)
            ioGraphics.drawRoundedRectangle(inset, inset, static_cast<float>(width) - thickness,
                                            static_cast<float>(height) - thickness, mCornerSize, thickness);
        else
            ioGraphics.drawRect(0, 0, width, height, 1);
    }

    // Debug display frames and names every component except the one named RootWindow.
    if ((mOptions & kOptionDebugDisplay) != 0 && getName() != "RootWindow")
    {
        ioGraphics.drawRect(0, 0, width, height, 1);
        ioGraphics.drawText(getName(), 0, 0, width, height, juce::Justification::centred);
    }

    if (!mText.empty() && mTextDisplay)
    {
        ioGraphics.setColour(mTextColour);
        ioGraphics.setFont(mFont);
        std::string text = mText;
        if (mUppercase == 1)
        {
            for (char& c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // Example: width 200, text-x 10 and text-w 0 give an area 190 wide starting at 10.
        const int x = TextAreaValue(mTextX);
        const int y = TextAreaValue(mTextY);
        const int areaWidth = TextAreaValue(mTextW >= 1 ? mTextW : static_cast<long long>(width) - x);
        const int areaHeight = TextAreaValue(mTextH >= 1 ? mTextH : static_cast<long long>(height) - y);
        ioGraphics.drawText(ToJuce(text), x, y, areaWidth, areaHeight, juce::Justification(mJustification), false);
    }

    // The foreground colour is filled last, over image, border and text, so it covers everything
    // drawn before it.
    if (mRoundedCorners)
    {
        ioGraphics.saveState();
        ioGraphics.setColour(mForegroundColour);
        ioGraphics.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), mCornerSize);
        ioGraphics.restoreState();
    }
    else
    {
        ioGraphics.fillAll(mForegroundColour);
    }
}

// ---- images

juce::Image SmartComponent::LoadImage(const std::string& inPath, const juce::Image& inCurrent,
                                      const std::string& inSkin)
{
    // An empty path clears the image when no skin is given, and keeps the current one otherwise.
    if (inPath.empty())
        return inSkin.empty() ? juce::Image() : inCurrent;
    // The first load keeps the image's own size; later loads are rescaled to the size already
    // loaded.
    juce::Image image = VelmaroImageManager::GetInstance()->GetImage(inPath, inSkin);
    // A skin change never changes a component's size.
    if (inCurrent.isValid() && image.isValid())
        image = image.rescaled(inCurrent.getWidth(), inCurrent.getHeight(), juce::Graphics::mediumResamplingQuality);
    return image;
}

void SmartComponent::ReloadImages(const std::string& inSkin)
{
    mBackgroundImage = LoadImage(mBackgroundImagePath, mBackgroundImage, inSkin);
    mHoverImage = LoadImage(mHoverImagePath, mHoverImage, inSkin);
    repaint();
}

void SmartComponent::CreateOffscreenImage()
{
    // The Graphics draws into the image, so it is destroyed before the image is replaced.
    mOffscreenGraphics.reset();
    // The framework refuses empty images.
    mOffscreenImage =
        std::make_unique<juce::Image>(juce::Image::ARGB, juce::jmax(1, getWidth()), juce::jmax(1, getHeight()), true);
    mOffscreenGraphics = std::make_unique<juce::Graphics>(*mOffscreenImage);
}

juce::Graphics* SmartComponent::GetOffscreenGraphics()
{
    // Every call discards the previous offscreen drawing and returns the context of a cleared
    // image at least 1 by 1, valid until the next call or ReleaseOffscreenImage.
    CreateOffscreenImage();
    return mOffscreenGraphics.get();
}

void SmartComponent::ReleaseOffscreenImage()
{
    // The context goes before the image, as in CreateOffscreenImage; afterwards paint draws
    // normally again.
    mOffscreenGraphics.reset();
    mOffscreenImage.reset();
}

// ---- values

void SmartComponent::SetText(const std::string& inText)
{
    mText = inText;
    repaint();
}

void SmartComponent::SetFont(const juce::Font& inFont)
{
    mFont = inFont;
    repaint();
}

void SmartComponent::SetTextColour(juce::Colour inColour)
{
    mTextColour = inColour;
    repaint();
}

void SmartComponent::SetJustification(int inJustification)
{
    mJustification = inJustification;
    repaint();
}

void SmartComponent::SetTextDisplay(bool inDisplay)
{
    mTextDisplay = inDisplay;
    repaint();
}

std::string SmartComponent::DescribePosition(int inX, int inY) const
{
    std::string text = "Component " + NameOf(this) + " (x:" + std::to_string(inX) + ",y:" + std::to_string(inY) + ")" +
                       "(w:" + std::to_string(getWidth()) + ",h:" + std::to_string(getHeight()) + ")";
    if (const juce::Component* parent = getParentComponent())
        text += " Parent " + NameOf(parent) + " (w:" + std::to_string(parent->getWidth()) +
                ",h:" + std::to_string(parent->getHeight()) + ")";
    return text;
}

// ---- children and listeners

void SmartComponent::RegisterChild(SmartComponent* inChild)
{
    if (inChild == nullptr)
        return;
    // Ownership is taken at once, so the object is deleted on every path that neither stores nor
    // releases it.
    std::unique_ptr<SmartComponent> owned(inChild);
    const std::string name = NameOf(inChild);
    // The last-child name is updated even for a taken name, so GetLastChild then returns the child
    // already stored under it.
    mLastChildName = name;
    const auto found = mChildren.find(name);
    if (found != mChildren.end())
    {
        // The same object twice stays owned once; another one of a taken name is destroyed on leaving.
        if (found->second.get() == inChild)
            static_cast<void>(owned.release());
        return;
    }
    mChildren.emplace(name, std::move(owned));
}

SmartComponent* SmartComponent::FindChild(const std::string& inName, bool inRecursive, int inDepth) const
{
    // Direct children are tried first, then each child's subtree in turn; the first match wins.
    const auto found = mChildren.find(inName);
    if (found != mChildren.end())
        return found->second.get();
    if (inRecursive)
    {
        for (const auto& entry : mChildren)
        {
            if (SmartComponent* child = entry.second->FindChild(inName, true, inDepth + 1))
                return child;
        }
    }
    // Only the outermost call logs a miss, so a failed recursive search logs once.
    if (inDepth == 0)
        CLog::Log("gui", CLog::kInfo, "Child ", inName, " not found for component ", NameOf(this),
                  " - recursive search : ", inRecursive ? 1 : 0);
    return nullptr;
}

SmartComponent* SmartComponent::GetLastChild() const
{
    // Looked up by name, so this is whichever child is stored under the name registered last.
    return FindChild(mLastChildName, false, 0);
}

void SmartComponent::AddListeners(ISmartComponentListener* inListener)
{
    if (inListener == nullptr)
        return;
    CLog::Log("gui", CLog::kDebug, "Add Listeners for widget ", NameOf(this), " : ", inListener->GetName());
    // A null listener is ignored; the pointer is stored as given.
    mListeners.insert(inListener);
}

void SmartComponent::RemoveListeners(ISmartComponentListener* inListener)
{
    // Removing a listener that was never added does nothing.
    const auto found = mListeners.find(inListener);
    if (found == mListeners.end())
        return;
    CLog::Log("gui", CLog::kDebug, "Remove Listeners for widget ", NameOf(this), " : ", inListener->GetName());
    mListeners.erase(found);
}

// ---- properties and state files

SmartComponent::Properties SmartComponent::WriteNameToProperties()
{
    // Only the name is saved as a property.
    return Properties{{"name", NameOf(this)}};
}

bool SmartComponent::ReadNameFromProperties(const Properties& inProperties)
{
    const auto found = inProperties.find("name");
    if (found == inProperties.end())
    {
        CLog::Log("description", CLog::kError, "could not find smart component's name in properties");
        return false;
    }
    // Renames through setName only; a parent's child map stays keyed by the old name.
    setName(ToJuce(found->second));
    return true;
}

bool SmartComponent::WriteStateToFile(const std::string& inPath)
{
    xml_tools::Document document;
    xml_tools::Node* root = xml_tools::CreateDocument(&document);
    // A missing root is only logged; WriteStateToNode then returns false, so nothing is saved.
    if (root == nullptr)
        CLog::Log("midi", CLog::kError, CLogWhere{"SmartComponent", kLineOpenDocument, kWriteStateMethod},
                  " Error on opening XML document.");
    const bool written = WriteStateToNode(root);
    if (written && !xml_tools::SaveDocumentToFile(inPath, &document))
        CLog::Log("midi", CLog::kError, CLogWhere{"SmartComponent", kLineSaveDocument, kWriteStateMethod},
                  " Failed to save xml on file ", inPath);
    // Returns whether the tree was written into the document; a failure to save the file is only
    // logged.
    return written;
}

bool SmartComponent::WriteStateToNode(xml_tools::Node* inParent)
{
    const std::string name = NameOf(this);
    CLog::Log("description", CLog::kInfo, "WriteStateToNode of smart component ", name);
    xml_tools::Document* document = inParent != nullptr ? inParent->document() : nullptr;
    if (document == nullptr)
        return false;
    // Each component becomes a smartcomponent element carrying its properties, with its children's
    // elements nested inside. When a child fails, the elements written so far stay in the
    // document.
    xml_tools::Node* element = document->allocate_node(rapidxml::node_element, "smartcomponent");
    for (const auto& [key, value] : WriteNameToProperties())
    {
        // The document keeps its own copies: the properties die with this loop.
        element->append_attribute(document->allocate_attribute(document->allocate_string(key.data(), key.size()),
                                                               document->allocate_string(value.data(), value.size()),
                                                               key.size(), value.size()));
    }
    inParent->append_node(element);
    for (const auto& [childName, child] : mChildren)
    {
        CLog::Log("description", CLog::kInfo, "WriteStateToNode of smart component's children ", childName);
        if (!child->WriteStateToNode(element))
            return false;
    }
    return true;
}

bool SmartComponent::ReadStateFromFile(const std::string& inPath)
{
    xml_tools::Document document;
    std::string text;
    xml_tools::Node* root = nullptr;
    try
    {
        root = xml_tools::GetRootNode(inPath, document, text);
    }
    catch (const std::exception& e)
    {
        // An empty or malformed file reads as no document.
        CLog::Log("midi", CLog::kError, "State file ", inPath, " not parsed: ", e.what());
        root = nullptr;
    }
    if (root == nullptr)
    {
        CLog::Log("midi", CLog::kError, CLogWhere{"SmartComponent", kLineOpenFile, kReadStateMethod},
                  " Error on opening XML file : inFilename = ", inPath);
        return false;
    }
    // The first element child of the root is read; comments or other nodes before it are skipped.
    const xml_tools::Node* first = root->first_node();
    while (first != nullptr && first->type() != rapidxml::node_element)
        first = first->next_sibling();
    if (first == nullptr)
    {
        CLog::Log("midi", CLog::kError, CLogWhere{"SmartComponent", kLineNoChild, kReadStateMethod},
                  " Root as no child node. (File:", inPath, ")");
        return false;
    }
    if (!ReadStateFromNode(first))
    {
        CLog::Log("midi", CLog::kError, CLogWhere{"SmartComponent", kLineReadFailed, kReadStateMethod},
                  " Read State failed (File:", inPath, ")");
        return false;
    }
    return true;
}

bool SmartComponent::ReadStateFromNode(const xml_tools::Node* inElement)
{
    CLog::Log("description", CLog::kInfo, "ReadStateFromNode of smart component ", NameOf(this));
    if (inElement == nullptr)
        return false;
    // Every attribute becomes a property; a repeated attribute name keeps its first value.
    Properties properties;
    for (const xml_tools::Attribute* attribute = inElement->first_attribute(); attribute != nullptr;
         attribute = attribute->next_attribute())
        properties.emplace(std::string(attribute->name(), attribute->name_size()), AttributeText(attribute));
    if (!ReadNameFromProperties(properties))
    {
        CLog::Log("description", CLog::kError, "could not set properties of ", NameOf(this));
        return false;
    }
    const std::string name = NameOf(this);
    // Each element child must match an existing child by its name attribute. The first that does
    // not, or whose own read fails, ends the read with false, leaving earlier children already
    // renamed; children with no element in the file stay as they are.
    for (const xml_tools::Node* element = inElement->first_node(); element != nullptr;
         element = element->next_sibling())
    {
        if (element->type() != rapidxml::node_element)
            continue;
        // An element without a name cannot match a child.
        const xml_tools::Attribute* childAttribute = element->first_attribute("name");
        const std::string childName = AttributeText(childAttribute);
        const auto found = childAttribute != nullptr ? mChildren.find(childName) : mChildren.end();
        if (found == mChildren.end())
        {
            CLog::Log("description", CLog::kError, "could not find smart component ", childName, " in ", name,
                      "'s childrens");
            return false;
        }
        if (!found->second->ReadStateFromNode(element))
        {
            CLog::Log("description", CLog::kError, "could not set properties of ", childName);
            return false;
        }
    }
    return true;
}
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
