/*
 * Implements a parameter-bound slider widget built from a declarative XML node. Create reads the
 * style, filmstrip image, mapping and precision attributes and constructs the Slider, which draws
 * itself as a rotary filmstrip, a fader cursor, a filled bar or text. Presses, drags,
 * double-clicks and typed values all pass through SetGuiValueNormalized, which snaps to list steps
 * or to the displayed precision before writing the notified parameters and emitting the
 * ValueScaledChanged signal. Host edit gestures are shared through a bit set of holders (press,
 * one-shot set, spring-back), so BeginEdit is sent once per parameter and EndEdit only when the
 * last holder lets go. After release, TimerReset animates the value back to its reset value in
 * ticks of at most 10 ms. Most framework callback bodies run inside Guarded, so an exception is
 * logged and does not leave the callback.
 */
#include "jucevelmarolib/src/widgets/Slider.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "mappingtools/UnitText.h"
#include "platform/NumberText.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::SmartComponent;
using DeclarativeUI::UIBuilderContext;

namespace
{
using DeclarativeUI::AttributeText;
// Alpha threshold, out of 255, that a knob pixel must reach for hitTest to count a point as on the
// knob.
constexpr int kKnobHitAlpha = 64;
// Drag pixels per full normalized range: 250 px of coarse drag moves the value from 0 to 1.
constexpr double kSensitivity = 250.0;
// The fine-tune equivalent, 16 times slower: 4000 px per full range, so 50 px moves the value by
// 0.0125.
constexpr double kFineSensitivity = 4000.0;
// Spring-back tick period; TotalSteps divides the reset time by it, so 250 ms gives 25 steps.
constexpr int kStepMs = 10;
// Longest value text; more decimals than fit are never printed.
constexpr int kMaxTextLength = 255;
// Characters of a number typed into the value editor.
constexpr int kValueEditorLength = 6;

// The characters of a typed number.
constexpr const char* kNumberCharacters = "0.123456789";

// What a value editor over a continuous parameter takes: anything but a minus sign, at most six characters of the
// number, up to the length. Letters are kept for the typed value to be read, or refused, as a whole: dropped as they
// are typed, "5 kHz" or "5 ms" would leave a bare 5 in a field over a parameter in Hz.
class NumberFieldFilter : public juce::TextEditor::InputFilter
{
public:
    // mLength limits the whole field, unit text included; the number part has its own limit,
    // kValueEditorLength.
    explicit NumberFieldFilter(int inLength) : mLength(inLength) {}

    juce::String filterNewText(juce::TextEditor& inEditor, const juce::String& inNewInput) override
    {
        // Works on the text as it will be once the selection is replaced: room is what the limit
        // leaves, and numberCharacters counts the digits and dots already kept. With "1234" kept
        // and "5678" typed, 5 and 6 are taken and 7 and 8 are skipped once six number characters
        // are reached.
        const juce::Range<int> selection = inEditor.getHighlightedRegion();
        const juce::String kept = inEditor.getText().replaceSection(selection.getStart(), selection.getLength(), {});
        int room = mLength - kept.length();
        int numberCharacters = kept.length() - kept.removeCharacters(kNumberCharacters).length();
        juce::String taken;
        for (auto character = inNewInput.getCharPointer(); !character.isEmpty() && room > 0; ++character)
        {
            const juce::juce_wchar c = *character;
            // Minus signs and line breaks are dropped wherever they appear, also in pasted text,
            // so pasting "-440 Hz" gives "440 Hz".
            if (c == '-' || c == '\r' || c == '\n')
                continue;
            const bool ofTheNumber = juce::CharPointer_ASCII(kNumberCharacters).indexOf(c) >= 0;
            if (ofTheNumber && numberCharacters >= kValueEditorLength)
                continue;
            taken += c;
            --room;
            numberCharacters += ofTheNumber ? 1 : 0;
        }
        // Only the accepted characters are returned; the editor inserts them in place of the
        // selection.
        return taken;
    }

private:
    int mLength;
};

// The attribute's text; a missing one throws the required-attribute error.
std::string RequiredText(const xml_tools::Attribute* inAttribute, const char* inName)
{
    XML_REQUIRED_ATTRIBUTE(inAttribute, inName);
    return inAttribute != nullptr ? AttributeText(inAttribute) : std::string();
}

// Clamps before the cast because converting a double outside int's range to int is undefined
// behaviour. Infinities and NaN give 0, and 1e12 gives 2147483647.
int ClampToInt(double inValue)
{
    if (!std::isfinite(inValue))
        return 0;
    return static_cast<int>(std::clamp(inValue, -2147483648.0, 2147483647.0));
}

// A number attribute whose text is no number reads as 0.
int ReadInt(const xml_tools::Attribute* inAttribute)
{
    return ClampToInt(DeclarativeUI::ReadLeadingDecimal(AttributeText(inAttribute)));
}

// -1 marks an absent precision attribute. Create then keeps the mapping's own precision, and
// SetMappingPrecision reads a fine precision of -1 as "same as coarse". An attribute written as -1
// reads the same as a missing one.
int ReadPrecision(const xml_tools::Attribute* inAttribute)
{
    return inAttribute != nullptr ? ReadInt(inAttribute) : -1;
}

// Turns the style attribute's text into a Slider style constant. Any text not listed logs a
// warning and gives the rotary knob.
int StyleFromText(const std::string& inText)
{
    if (inText == "kHorizontalBar")
        return Slider::kHorizontalBar;
    if (inText == "kHorizontalFader")
        return Slider::kHorizontalFader;
    if (inText == "kVerticalFader")
        return Slider::kVerticalFader;
    if (inText == "kDraggableText")
        return Slider::kDraggableText;
    CLog::Log("description", CLog::kWarning, "unknown style :", inText, ", set it to defult value kRotaryKnob");
    return Slider::kRotaryKnob;
}

// The frame count a strip's file name (not its folder) carries after its last "_" ("knob_64.png"), whatever
// the path separator; -1 when there is none.
int FramesFromFileName(const std::string& inPath)
{
    // The extension is cut only when its dot comes after the last separator, so "dir.v/knob_8"
    // keeps its full stem. An underscore found only in a folder name gives -1. Examples:
    // "skins/knob_64.png" gives 64, and "my_dir/knob.png" gives -1.
    std::string stem = inPath;
    const std::size_t dot = stem.rfind('.');
    const std::size_t separator = stem.find_last_of("/\\");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        stem.erase(dot);
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || (separator != std::string::npos && underscore < separator))
        return -1;
    std::string digits;
    // Only the digits directly after the underscore count: "knob_64a.png" gives 64, while
    // "knob_.png" and "knob_a.png" give -1.
    for (std::size_t k = underscore + 1; k < stem.size() && std::isdigit(static_cast<unsigned char>(stem[k])) != 0; ++k)
        digits += stem[k];
    if (digits.empty())
        return -1;
    return ClampToInt(DeclarativeUI::ReadLeadingDecimal(digits));
}

// A number text read back ("C" locale); 0 when it holds none.
float ReadBack(const std::string& inText)
{
    float value = 0.0f;
    if (Platform::ParseFloat(inText.c_str(), value) != Platform::ParseStatus::Ok)
        return 0.0f;
    return value;
}

// Values above 1 are cut to 1, so the result is always within [0, 1].
float Clamp01(float inValue)
{
    if (!(inValue > 0.0f)) // NaN too
        return 0.0f;
    return std::min(inValue, 1.0f);
}

// Decimals used when the mapping's precision is negative; smaller magnitudes get more. For
// example, 0.0457 gets 3 decimals, 4.57 gets 2, 45.7 gets 1 and 457 gets 0, while exactly 0 gets
// 2.
int AutomaticPrecision(double inValue)
{
    const double magnitude = std::fabs(inValue);
    if (magnitude == 0.0)
        return 2;
    if (magnitude < 1.0)
        return 3;
    if (magnitude < 10.0)
        return 2;
    if (magnitude < 100.0)
        return 1;
    return 0;
}

// Runs a framework callback's body: no exception leaves it.
template <typename Call>
void Guarded(const juce::Component& inComponent, const char* inWhere, Call&& inCall) noexcept
{
    try
    {
        inCall();
    }
    catch (const std::exception& inError)
    {
        CLog::Log("gui", CLog::kError, "Slider ", inComponent.getName().toStdString(), " ", inWhere, ": ",
                  inError.what());
    }
    catch (...)
    {
        CLog::Log("gui", CLog::kError, "Slider ", inComponent.getName().toStdString(), " ", inWhere,
                  ": unknown exception");
    }
}
} // namespace

// ---- TimerReset

int TimerReset::TotalSteps() const
{
    // One step per 10 ms, rounded up: 250 ms gives 25 steps, 255 ms gives ceil(25.5) = 26, and 0
    // gives 0.
    return static_cast<int>(std::ceil(static_cast<float>(mResetMs) * 0.1f));
}

// Restarts the spring-back from the value now displayed. When the reset time is 0 or less, no
// timer is armed and no spring-back happens.
void TimerReset::Start()
{
    // Stopping first means a new release restarts an animation that is still running instead of
    // running two at once.
    stopTimer();
    mStepsLeft = TotalSteps();
    mStartValue = mSlider->GetGuiValueNormalized();
    if (mResetMs > 0)
        startTimer(std::min(mResetMs, kStepMs));
}

void TimerReset::timerCallback()
{
    // The timer is re-armed below only while steps remain, so a tick whose body throws leaves no
    // timer running.
    stopTimer();
    Guarded(*mSlider, "spring-back", [this] {
        const int total = TotalSteps();
        // A zero reset time or a finished animation only releases the spring-back gesture.
        if (total <= 0 || mStepsLeft <= 0)
        {
            mSlider->EndGesture(Slider::kGestureSpringBack);
            return;
        }
        // The target is read on every tick in GUI orientation, so a reset value that changes
        // mid-animation is followed.
        const float target = mSlider->ApplyReverse(mSlider->GetResetValue(mSlider->FirstControllerId()));
        // The whole sequence is one edit gesture for the host.
        mSlider->BeginGesture(Slider::kGestureSpringBack);
        // Linear interpolation that lands exactly on the target at the last step. With 25 steps,
        // the first tick sets target + 24/25 of (start − target), and the tick with mStepsLeft 1
        // sets the target itself.
        const float value =
            target + (mStartValue - target) * static_cast<float>(mStepsLeft - 1) / static_cast<float>(total);
        // Setting the value notifies listeners, which may delete the slider; the SafePointer shows
        // whether mSlider still exists before it is touched again.
        const juce::Component::SafePointer<Slider> alive(mSlider);
        mSlider->SetGuiValueNormalized(value);
        if (alive == nullptr)
            return;
        mSlider->repaint();
        if (mStepsLeft > 1)
        {
            // Catches up when the steps ran late; the framework fires a period of 0 or less at once.
            const std::int64_t due = static_cast<std::int64_t>(mResetMs) - std::int64_t{kStepMs} * mStepsLeft;
            startTimer(static_cast<int>(std::min<std::int64_t>(due, kStepMs)));
            --mStepsLeft;
        }
        else
        {
            // Zeroed so that a late or extra tick takes the early-out above.
            mStepsLeft = 0;
            mSlider->EndGesture(Slider::kGestureSpringBack);
        }
    });
}

// ---- Slider

Slider::Slider(const std::string& inName, const juce::Image& inImage, int inNbImages,
               DeclarativeUI::IParameterControllerGenerator* inGenerator, std::uint32_t inParamId, int inStyle,
               bool inReversed)
    : SmartComponent(inName),
      IViewControlled(inGenerator, inParamId, this),
      mNbImages(inNbImages),
      mImage(inImage),
      mStyle(inStyle),
      mIsReversed(inReversed)
{
    SetTriggerOnMouseDown(true);

    // The component takes the size of one frame of the strip: the image width by the image height
    // divided by the frame count.
    setSize(mImage.getWidth(), GetFrameHeight());
    // The first controller is dereferenced without a check, so one must exist. A list sets
    // mNbSteps to its item count, which makes SetGuiValueNormalized snap to items.
    IParameterController* controller = FirstController();
    if (controller->IsList())
        mNbSteps = static_cast<float>(controller->GetItemCount());
    // The controller's mapping is the default; Create may replace it after construction with one
    // built from attributes.
    mMapping = controller->GetMapping();
    // Seeds the drag base so a drag has a starting value even before the first press has set one.
    mGuiOldValueNormalized = GetGuiValueNormalized();
    setRepaintsOnMouseActivity(true);
    Slider::UpdateView(FirstControllerId());
    // Exposes mValueScaledChanged, which SetGuiValueNormalized emits with the parameter id and the
    // plain value, both as doubles.
    RegisterSignal("ValueScaledChanged", DeclarativeUI::kSignalDoubleDouble, &mValueScaledChanged);
}

Slider::~Slider()
{
    // Stopping the timer first keeps a spring-back tick from running on a slider that is being
    // destroyed.
    mTimerReset.stopTimer();
    if (isCurrentlyModal(false))
        exitModalState(0);
    // The editor is detached from this slider's listeners and children before its unique_ptr frees
    // it along with the other members.
    if (mValueEditor)
    {
        mValueEditor->removeListener(this);
        removeChildComponent(mValueEditor.get());
    }
    // A gesture the host saw begin must end, also when the widget goes mid-drag or mid-spring-back.
    Guarded(*this, "destruction", [this] { EndAllGestures(); });
}

Slider* Slider::Create(const xml_tools::Node* inNode, const std::string& inTitle, const UIBuilderContext& inContext)
{
    // Each attribute is looked up through GetAttribute with both the node and the style node named
    // by "predefined-style".
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const auto attribute = [&](const char* inName) { return DeclarativeUI::GetAttribute(inName, inNode, style); };
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);

    const auto* styleText = attribute("style");
    const int sliderStyle = styleText != nullptr ? StyleFromText(AttributeText(styleText)) : kRotaryKnob;
    const auto* reverse = attribute("style-reverse");
    const bool reversed = reverse != nullptr && xml_tools::GetBoolAttribute(reverse, inTitle);

    juce::Image image;
    int frames = 0;
    // The frame count comes from the file name when it carries one. Otherwise it comes from
    // image-nb, which is required only for rotary knobs; other styles without it get 0 frames.
    if (const auto* imageAttribute = attribute("image"))
    {
        const std::string path =
            DeclarativeUI::SubstituteConstants(AttributeText(imageAttribute), inContext.mStringConstants);
        image = VelmaroImageManager::GetInstance()->GetImage(path, inContext.mCurrentSkin);
        frames = FramesFromFileName(path);
        if (frames < 0)
        {
            const auto* count = attribute("image-nb");
            if (sliderStyle == kRotaryKnob)
                XML_REQUIRED_ATTRIBUTE(count, "image-nb");
            frames = count != nullptr ? ReadInt(count) : 0;
        }
    }

    bool mappingGiven = false;
    MappingTools::Mapping mapping;
    const auto* curve = attribute("mapping");
    const auto* low = attribute("mapping-min");
    const auto* high = attribute("mapping-max");
    // Any one of the three mapping attributes makes a custom mapping. Then min and max are both
    // required, since RequiredText throws without them, and the curve defaults to "linear".
    if (curve != nullptr || low != nullptr || high != nullptr)
    {
        const double minimum = DeclarativeUI::ReadLeadingDecimal(RequiredText(low, "mapping-min"));
        const double maximum = DeclarativeUI::ReadLeadingDecimal(RequiredText(high, "mapping-max"));
        mapping = MappingTools::Mapping(static_cast<float>(minimum), static_cast<float>(maximum),
                                        curve != nullptr ? AttributeText(curve) : std::string("linear"), -1);
        mappingGiven = true;
    }
    const int precision = ReadPrecision(attribute("mapping-precision"));
    const int finePrecision = ReadPrecision(attribute("mapping-precision-finetune"));

    // Held in a unique_ptr so the slider is deleted if a later attribute step throws; release()
    // hands ownership to the caller.
    std::unique_ptr<Slider> slider(
        new Slider(inTitle, image, frames, inContext.mGenerator, parameters.mId, sliderStyle, reversed));
    // Applied after construction, so it overrides the controller mapping the constructor copied.
    if (mappingGiven)
        slider->mMapping = mapping;
    if (precision != -1)
        slider->SetMappingPrecision(precision, finePrecision);
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *slider);
    if (inContext.mParamTooltipManager != nullptr && parameters.mTooltip)
        inContext.mParamTooltipManager->RecordComponent(slider.get(), slider.get());

    if (const auto* resetMs = attribute("automatic-reset-ms"))
        slider->mTimerReset.SetResetMs(ReadInt(resetMs));
    if (const auto* cursor = attribute("fader-cursor-size"))
        slider->mFaderCursorSize = ReadInt(cursor);
    else
    {
        // Without fader-cursor-size, the size comes from the image's height for vertical faders
        // and from its width for other styles.
        int size = sliderStyle == kVerticalFader ? image.getHeight() : image.getWidth();
        if (frames != 0)
            size = size / frames / frames;
        slider->mFaderCursorSize = size;
    }
    return slider.release();
}

IParameterController* Slider::FirstController()
{
    return GetParamId(FirstControllerId());
}

// A current index of -1 means no parameter is selected, and index 0 is used instead.
std::uint32_t Slider::FirstControllerId() const
{
    // Once a parameter is selected, the selected one.
    return GetParamIdByIndex(GetCurrentIndex() != -1 ? GetCurrentIndex() : 0);
}

void Slider::SetMappingPrecision(int inPrecision, int inFinePrecision)
{
    mMapping.SetPrecision(inPrecision);
    mMapping.SetSecondPrecision(inFinePrecision == -1 ? inPrecision : inFinePrecision);
}

// The GUI-side value: the first controller's normalized value after ApplyReverse. Drawing, hit
// testing and dragging all use it.
float Slider::GetGuiValueNormalized()
{
    return ApplyReverse(FirstController()->GetValue());
}

// For example, a 6400 px strip with 64 frames gives 100 px per frame; without a frame count, the
// whole image height is used.
int Slider::GetFrameHeight() const
{
    return mNbImages > 0 ? mImage.getHeight() / mNbImages : mImage.getHeight();
}

// Example: 2.347 with precision 1 scales to 23.47, rounds to 23, divides back to 2.3 and is
// formatted as "2.3".
std::string Slider::FormatValue(float inPlain, bool inFine) const
{
    const double plain = inPlain;
    int precision = inFine ? mMapping.GetSecondPrecision() : mMapping.GetPrecision();
    if (precision < 0)
        precision = AutomaticPrecision(plain);
    // Caps the decimals at kMaxTextLength; any longer formatted text is then truncated to that
    // length.
    precision = std::min(precision, kMaxTextLength);
    double rounded = plain;
    const double scale = std::pow(10.0, precision);
    const double scaled = plain * scale;
    // Beyond 2^53 a double is an integer already, and the scale could overflow.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9007199254740992.0)
        rounded = std::round(scaled) / scale;
    if (std::fabs(rounded) < 2.220446049250313e-16)
        rounded = 0.0; // no "-0"
    std::string text = Platform::FormatFixed(rounded, precision);
    if (text.size() > static_cast<std::size_t>(kMaxTextLength))
        text.resize(static_cast<std::size_t>(kMaxTextLength));
    return text;
}

// How far the fine precision's digits go beyond the normal ones, taken from the numbers the texts
// read back as. For 2.347 with precisions 1 and 3 this is 2.347 − 2.3 ≈ 0.047, and it is 0 when
// the value has no extra digits.
float Slider::GetFineRemainder(float inPlain) const
{
    return ReadBack(FormatValue(inPlain, true)) - ReadBack(FormatValue(inPlain, false));
}

// Applies this slider's mapping to the normalized value of the parameter given.
std::string Slider::GetValueText(std::uint32_t inParamId)
{
    const float plain = mMapping.ToPlain(GetParamId(inParamId)->GetValue());
    // A value with digits beyond the normal precision was fine-tuned: show them.
    return GetFineRemainder(plain) != 0.0f ? FormatValue(plain, true) : FormatValue(plain, false);
}

void Slider::SetGuiValueNormalized(float inValue)
{
    // The argument is a GUI value; Clamp01 followed by ApplyReverse gives the value that is
    // quantized and written.
    const float value = ApplyReverse(Clamp01(inValue));
    float result = value;
    if (mNbSteps > 0.0f)
    {
        // Snaps to items. Example with 5 items: 0.5 gives index 2, so 2/4 = 0.5; 0.99 gives index
        // 4; 1.0 gives 5, capped at 4, so 1.0. A single item gives 0.
        const int steps = static_cast<int>(mNbSteps);
        const int index = steps > 0 ? std::min(static_cast<int>(mNbSteps * value), steps - 1) : 0;
        result = steps - 1 != 0 ? static_cast<float>(index) / static_cast<float>(steps - 1) : 0.0f;
    }
    else if (mMapping.GetPrecision() >= 0)
    {
        // Set what the value text will show, so a coarse drag moves in the displayed steps and keeps the
        // fine digits the value had at the press.
        const float plain = mMapping.ToPlain(value);
        float shown = ReadBack(FormatValue(plain, mIsFineTune));
        if (!mIsFineTune)
            shown += mFineOffset;
        result = mMapping.ToNormalized(shown);
    }
    // Parameters that became notified since the gesture began are joined before the write, so the
    // host sees BeginEdit ahead of the change.
    if (mGestureHolders != 0)
        JoinGesture();
    const juce::Component::SafePointer<Slider> alive(this);
    SetNotifiedValues(result, true);
    if (alive == nullptr)
        return;
    // Handlers of the signal may delete the slider too, so it is checked again before repaint.
    mValueScaledChanged(static_cast<double>(FirstControllerId()), static_cast<double>(mMapping.ToPlain(result)));
    if (alive != nullptr)
        repaint();
}

// Holders are bits, so press, set and spring-back can overlap while BeginEdit is sent only once
// per parameter.
void Slider::BeginGesture(unsigned inHolder)
{
    mGestureHolders |= inHolder;
    JoinGesture();
}

// mGestureIds records every parameter whose BeginEdit was sent, so a later call skips it and
// EndAllGestures ends exactly those. Ids without a controller are skipped.
void Slider::JoinGesture()
{
    for (int index = 0; index < static_cast<int>(GetParamCount()); ++index)
    {
        if (!IsNotified(index))
            continue;
        const std::uint32_t id = GetParamIdByIndex(index);
        if (std::find(mGestureIds.begin(), mGestureIds.end(), id) != mGestureIds.end())
            continue;
        if (IParameterController* controller = FindController(id))
        {
            mGestureIds.push_back(id);
            controller->BeginEdit();
        }
    }
}

// A holder that does not hold the gesture ends nothing, so a release without a matching press
// cannot end another holder's edits.
void Slider::EndGesture(unsigned inHolder)
{
    if ((mGestureHolders & inHolder) == 0)
        return;
    mGestureHolders &= ~inHolder;
    if (mGestureHolders == 0)
        EndAllGestures();
}

void Slider::EndAllGestures()
{
    mGestureHolders = 0;
    // The ids are moved out and the member is cleared before the EndEdit calls, since a moved-from
    // vector's contents are unspecified. A gesture begun from inside those calls therefore records
    // into an empty list and is not ended here.
    const std::vector<std::uint32_t> ids = std::move(mGestureIds);
    mGestureIds.clear();
    for (const std::uint32_t id : ids)
    {
        if (IParameterController* controller = FindController(id))
            controller->EndEdit();
    }
}

// Ends the press gesture from outside a mouse callback without letting an exception escape.
void Slider::EndPressGesture()
{
    Guarded(*this, "gesture end", [this] { EndGesture(kGesturePress); });
}

// Brackets one value change with its own holder, so it reaches the host as a complete gesture or
// joins one already open. End is skipped if the slider was deleted during the set.
void Slider::SetAsOneGesture(float inValue)
{
    BeginGesture(kGestureSet);
    const juce::Component::SafePointer<Slider> alive(this);
    SetGuiValueNormalized(inValue);
    if (alive != nullptr)
        EndGesture(kGestureSet);
}

// For a draggable-text slider, shows the item the value falls in: with 3 items, 0.5 gives index 1,
// and 1.0 gives 3, capped at 2. The id argument is ignored, and the first controller is read.
void Slider::UpdateView(std::uint32_t /*inParamId*/)
{
    Guarded(*this, "update", [this] {
        if (mStyle == kDraggableText && mNbSteps >= 0.0f)
        {
            const std::vector<std::string> items = FirstController()->GetItems();
            const int count = static_cast<int>(items.size());
            if (count > 0)
            {
                const int index =
                    std::min(static_cast<int>(static_cast<float>(count) * GetGuiValueNormalized()), count - 1);
                SetText(items[static_cast<std::size_t>(std::max(index, 0))]);
            }
        }
    });
    // Runs outside Guarded, so the repaint happens even if updating the text threw.
    repaint();
}

void Slider::mouseDown(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    Guarded(*this, "press", [&] {
        // The press gesture begins before anything is written, so the jump to the pressed position
        // already falls inside it.
        BeginGesture(kGesturePress);
        IParameterController* controller = FirstController();
        // Keeps the fine digits the value has at the press; coarse drags add them back.
        mFineOffset = GetFineRemainder(mMapping.ToPlain(controller->GetValue()));
        // MIDI learn may take the press: then the gesture moves and writes nothing.
        mPressTakenByMidiLearn = controller->SelectForMidiLearn(inEvent.mods.isRightButtonDown());
        const bool vertical = mStyle == kVerticalFader;
        // Only faders and bars jump to the pressed point; knobs and text change only by dragging.
        if (!mPressTakenByMidiLearn && (vertical || mStyle == kHorizontalFader || mStyle == kHorizontalBar))
        {
            const juce::Point<float> position = inEvent.getEventRelativeTo(this).position;
            const float extent = static_cast<float>(vertical ? getHeight() : getWidth());
            if (extent > 0.0f)
            {
                // Vertical faders count from the bottom, so a press at the top gives 1.
                const float pressed = vertical ? 1.0f - position.y / extent : position.x / extent;
                // Example: a 20 px cursor on a 200 px fader gives a tolerance of 0.05. With the
                // value at 0.5, a press at x 105 (0.525) does not jump when mJumpOnlyOutsideCursor
                // is set, so grabbing the cursor does not move it.
                const float tolerance = static_cast<float>(mFaderCursorSize) * 0.5f / extent;
                if (!mJumpOnlyOutsideCursor || std::fabs(pressed - GetGuiValueNormalized()) > tolerance)
                    SetGuiValueNormalized(pressed);
            }
        }
        // The drag base is taken after any jump, so the drag continues from the jumped value.
        mGuiOldValueNormalized = GetGuiValueNormalized();
    });
    SmartComponent::mouseDown(inEvent);
}

void Slider::mouseDrag(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    if (!mIsDragLocked && !mPressTakenByMidiLearn)
    {
        Guarded(*this, "drag", [&] {
            // Ctrl or the right button: fine-tune. The drag is absolute from the press.
            mIsFineTune = inEvent.mods.isCtrlDown() || inEvent.mods.isRightButtonDown();
            const double sensitivity = mIsFineTune ? kFineSensitivity : kSensitivity;
            const bool horizontal = mStyle == kHorizontalFader || mStyle == kHorizontalBar;
            // Right and up increase the value; y grows downward, so its distance is negated. 50 px
            // up at coarse sensitivity adds 50/250 = 0.2.
            const int offset = horizontal ? inEvent.getDistanceFromDragStartX() : -inEvent.getDistanceFromDragStartY();
            const auto mouseDiff = static_cast<float>((1.0 / sensitivity) * offset);
            SetGuiValueNormalized(Clamp01(mGuiOldValueNormalized + mouseDiff));
            CLog::Log("gui_event", CLog::kNotice, "Slider::MouseDrag mGuiOldValueNormalized=", mGuiOldValueNormalized,
                      " - mParamFloatValue=", GetGuiValueNormalized(), CLog::Named("sensitivity", sensitivity),
                      CLog::Named("mouseDiff", mouseDiff), CLog::Named("offset", offset));
        });
    }
    SmartComponent::mouseDrag(inEvent);
}

void Slider::mouseUp(const juce::MouseEvent& inEvent)
{
    // Ends the gesture also when the widget was disabled meanwhile.
    Guarded(*this, "release", [this] { EndGesture(kGesturePress); });
    if (!isEnabled())
        return;
    // The base mouseUp may delete the slider, so its survival is checked before anything else is
    // touched.
    const juce::Component::SafePointer<Slider> alive(this);
    SmartComponent::mouseUp(inEvent);
    if (alive == nullptr || mPressTakenByMidiLearn)
        return;
    // The spring-back starts after every release except one whose press MIDI learn took.
    Guarded(*this, "spring-back", [this] { mTimerReset.Start(); });
}

void Slider::mouseDoubleClick(const juce::MouseEvent& inEvent)
{
    // A press that MIDI learn took leaves the value alone on the double-click too.
    if (mPressTakenByMidiLearn)
        return;
    Guarded(*this, "double-click", [&] {
        IParameterController* controller = FirstController();
        if (controller->IsResetable())
        {
            float value = controller->GetResetValue();
            if (inEvent.mods.isCtrlDown())
            {
                // Keeps the value, without its fine digits.
                mIsFineTune = false;
                mFineOffset = 0.0f;
                value = controller->GetValue();
            }
            // ApplyReverse is applied because SetAsOneGesture takes a GUI value.
            SetAsOneGesture(ApplyReverse(value));
        }
        else if (mStyle == kDraggableText && isEnabled())
        {
            juce::TextEditor& editor = ValueEditor();
            editor.setText(ShownText(), true);
            // What is typed replaces the shown text, also where the host's window does not take the focus.
            editor.selectAll();
            editor.setVisible(true);
            editor.addListener(this);
            // The editor is made modal so that a click elsewhere reaches inputAttemptWhenModal and
            // closes it.
            enterModalState(false, nullptr, false);
            editor.grabKeyboardFocus();
        }
    });
}

void Slider::textEditorTextChanged(juce::TextEditor& /*inEditor*/) {}

// The editor closes whether or not the text could be read; unreadable text changes nothing.
void Slider::textEditorReturnKeyPressed(juce::TextEditor& inEditor)
{
    Guarded(*this, "typed value", [&] {
        float normalized = 0.0f;
        if (ValueOfTypedText(inEditor.getText().toStdString(), normalized))
            SetAsOneGesture(ApplyReverse(normalized));
    });
    CloseValueEditor();
}

std::string Slider::ShownText()
{
    // With mNbSteps not negative, the text UpdateView set is shown; with a negative mNbSteps, the
    // formatted value is shown.
    return mNbSteps >= 0.0f ? GetText() : GetValueText(FirstControllerId());
}

// Returns false and leaves outNormalized untouched when the text cannot be read.
bool Slider::ValueOfTypedText(const std::string& inText, float& outNormalized)
{
    const juce::String text = juce::String::fromUTF8(inText.c_str()).trim();
    // The whole text is one number.
    const auto wholeNumber = [](const juce::String& inCandidate, float& outValue) {
        std::size_t used = 0;
        // The parse must use every byte, so "4x" and "4 4" are refused.
        return Platform::ParseFloat(inCandidate.toRawUTF8(), outValue, &used) == Platform::ParseStatus::Ok &&
               std::isfinite(outValue) && used == static_cast<std::size_t>(inCandidate.getNumBytesAsUTF8());
    };
    if (mNbSteps < 0.0f)
    {
        // The number alone is in the parameter's unit; a unit typed after it is read at its scale.
        double plain = 0.0;
        // A double beyond float range becomes infinite as a float and is refused.
        if (!MappingTools::ReadTypedValue(text.toStdString(), FirstController()->GetUnitName(), plain) ||
            !std::isfinite(static_cast<float>(plain)))
            return false;
        outNormalized = mMapping.ToNormalized(static_cast<float>(plain));
        return true;
    }
    float typed = 0.0f;
    const bool isNumber = wholeNumber(text, typed);
    // A list shows its items: the typed text names one, by its text, else as the same number.
    const std::vector<std::string> items = FirstController()->GetItems();
    const std::size_t count = items.size();
    const auto normalizedOf = [count](std::size_t inIndex) {
        // Item i of a list stands for i / (count - 1), as the host's parameter has it.
        return count > 1 ? static_cast<float>(inIndex) / static_cast<float>(count - 1) : 0.0f;
    };
    // Item texts are compared first, trimmed and ignoring case.
    for (std::size_t i = 0; i < count; ++i)
    {
        if (juce::String::fromUTF8(items[i].c_str()).trim().equalsIgnoreCase(text))
        {
            outNormalized = normalizedOf(i);
            return true;
        }
    }
    // Example with items "1", "2" and "4": typing "4.0" matches no text, but 4 equals item "4",
    // which gives index 2, so 2/2 = 1.0.
    for (std::size_t i = 0; isNumber && i < count; ++i)
    {
        float itemNumber = 0.0f;
        if (wholeNumber(juce::String::fromUTF8(items[i].c_str()).trim(), itemNumber) && itemNumber == typed)
        {
            outNormalized = normalizedOf(i);
            return true;
        }
    }
    return false;
}

void Slider::textEditorEscapeKeyPressed(juce::TextEditor& /*inEditor*/)
{
    CloseValueEditor();
}

void Slider::textEditorFocusLost(juce::TextEditor& /*inEditor*/)
{
    CloseValueEditor();
}

void Slider::inputAttemptWhenModal()
{
    // A click outside the slider while the editor is modal closes the editor.
    if (mValueEditor && mValueEditor->isVisible())
        CloseValueEditor();
}

// The editor is hidden, not destroyed, and is reused by the next double-click.
void Slider::CloseValueEditor()
{
    if (isCurrentlyModal(false))
        exitModalState(0);
    if (mValueEditor)
        mValueEditor->setVisible(false);
}

juce::TextEditor& Slider::ValueEditor()
{
    // Created once, on first use, covering the slider's bounds.
    if (!mValueEditor)
    {
        mValueEditor = std::make_unique<juce::TextEditor>();
        if (mNbSteps >= 0.0f)
        {
            // List fields accept at most six characters, digits and the dot only.
            mValueEditor->setInputRestrictions(kValueEditorLength, kNumberCharacters);
        }
        else
        {
            // Room for the longest text of the parameter's unit after the number.
            std::size_t longestUnit = 0;
            for (const std::string& unitText : MappingTools::TypedUnitTexts(FirstController()->GetUnitName()))
                longestUnit = std::max(longestUnit, unitText.size());
            // Example: if the longest unit text has 3 characters, the field holds 6 + 1 + 3 = 10
            // characters.
            const int length = kValueEditorLength + (longestUnit > 0 ? 1 + static_cast<int>(longestUnit) : 0);
            // Passing true hands ownership of the filter to the editor.
            mValueEditor->setInputFilter(new NumberFieldFilter(length), true);
        }
        mValueEditor->setSelectAllWhenFocused(true);
        mValueEditor->setColour(juce::TextEditor::textColourId, juce::Colour(0xffff0000U));
        mValueEditor->setColour(juce::TextEditor::highlightColourId,
                                juce::Colour(static_cast<juce::uint8>(255), static_cast<juce::uint8>(153),
                                             static_cast<juce::uint8>(0), 0.4f));
        mValueEditor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        mValueEditor->setBounds(getLocalBounds());
        addChildComponent(*mValueEditor);
    }
    return *mValueEditor;
}

void Slider::resized()
{
    // Keeps the editor covering the slider after a resize.
    if (mValueEditor)
        mValueEditor->setBounds(getLocalBounds());
}

bool Slider::hitTest(int inX, int inY)
{
    // The alpha test applies only to a rotary knob with a valid image and a non-zero size; in
    // every other case, the whole bounds count as a hit.
    if (!GetAlphaHitTest() || mStyle != kRotaryKnob || !mImage.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return true;
    bool hit = true;
    Guarded(*this, "hit test", [&] {
        const int frameHeight = GetFrameHeight();
        // The point is scaled from component coordinates to image pixels inside the current frame,
        // and that pixel's alpha decides the hit.
        const int frame = static_cast<int>(static_cast<float>(mNbImages - 1) * GetGuiValueNormalized());
        const auto sourceX = static_cast<int>(static_cast<double>(mImage.getWidth()) / getWidth() * inX);
        const auto sourceY =
            frameHeight * frame + static_cast<int>(static_cast<double>(frameHeight) / getHeight() * inY);
        hit = mImage.getPixelAt(sourceX, sourceY).getAlpha() >= kKnobHitAlpha;
    });
    return hit;
}

void Slider::DrawComponent(juce::Graphics& ioGraphics)
{
    Guarded(*this, "paint", [&] {
        const float value = GetGuiValueNormalized();
        // Draggable text and horizontal bars have their own drawing. Rotary knobs, any style with
        // frames and slider without a valid image go to DrawFilmstrip, which draws nothing without
        // an image. Only faders with a valid single image draw a cursor.
        if (mStyle == kDraggableText)
            DrawText(ioGraphics);
        else if (mStyle == kHorizontalBar)
            DrawBar(ioGraphics, value);
        else if (mStyle == kRotaryKnob || mNbImages > 0 || !mImage.isValid())
            DrawFilmstrip(ioGraphics, value);
        else
            DrawCursor(ioGraphics, value);
    });
}

void Slider::DrawTints(juce::Graphics& ioGraphics, const juce::Rectangle<int>& inTarget,
                       const juce::Rectangle<int>& inSource)
{
    // drawImage's last argument, true, fills the image's alpha shape with the current colour, so
    // tints follow the image's outline. The MIDI-learn tint is drawn when PaintMidiLearn returns
    // true, in whatever colour is then current.
    const auto drawTinted = [&] {
        ioGraphics.drawImage(mImage, inTarget.getX(), inTarget.getY(), inTarget.getWidth(), inTarget.getHeight(),
                             inSource.getX(), inSource.getY(), inSource.getWidth(), inSource.getHeight(), true);
    };
    if (FirstController()->PaintMidiLearn(ioGraphics))
        drawTinted();
    const juce::Colour hover = GetHoverColour();
    if (isEnabled() && IsHovered() && !hover.isTransparent())
    {
        ioGraphics.setColour(hover);
        drawTinted();
    }
}

void Slider::DrawFilmstrip(juce::Graphics& ioGraphics, float inValue)
{
    if (!mImage.isValid() || mNbImages <= 0)
        return;
    const int frameHeight = GetFrameHeight();
    // Example with 64 frames: 0.5 gives frame 32, and 1.0 gives 64, capped at 63.
    const int frame = std::max(std::min(static_cast<int>(static_cast<float>(mNbImages) * inValue), mNbImages - 1), 0);
    const juce::Rectangle<int> target = getLocalBounds();
    const juce::Rectangle<int> source(0, frame * frameHeight, mImage.getWidth(), frameHeight);
    ioGraphics.drawImage(mImage, target.getX(), target.getY(), target.getWidth(), target.getHeight(), source.getX(),
                         source.getY(), source.getWidth(), source.getHeight());
    DrawTints(ioGraphics, target, source);
    // A transparent foreground (the default) would change no pixel.
    const juce::Colour foreground = GetForegroundColour();
    if (!foreground.isTransparent())
    {
        ioGraphics.setColour(foreground);
        ioGraphics.drawImage(mImage, target.getX(), target.getY(), target.getWidth(), target.getHeight(), source.getX(),
                             source.getY(), source.getWidth(), source.getHeight(), true);
    }
}

void Slider::DrawCursor(juce::Graphics& ioGraphics, float inValue)
{
    const int width = getWidth();
    const int height = getHeight();
    if (width <= 0 || height <= 0)
        return;
    const int imageWidth = mImage.getWidth();
    const int imageHeight = mImage.getHeight();
    juce::Rectangle<int> target;
    // The single image slides along the free range: horizontally x = (width − imageWidth) × value;
    // vertically it is measured from the bottom, so 1 is at the top.
    if (mStyle == kVerticalFader)
        target = {0, static_cast<int>(static_cast<float>(height - imageHeight) * (1.0f - inValue)), imageWidth,
                  static_cast<int>(static_cast<double>(imageHeight) * imageWidth / width)};
    else
        target = {static_cast<int>(static_cast<float>(width - imageWidth) * inValue), 0,
                  static_cast<int>(static_cast<double>(imageWidth) * imageHeight / height), imageHeight};
    const juce::Rectangle<int> source(0, 0, imageWidth, imageHeight);
    ioGraphics.drawImage(mImage, target.getX(), target.getY(), target.getWidth(), target.getHeight(), 0, 0, imageWidth,
                         imageHeight);
    DrawTints(ioGraphics, target, source);
}

void Slider::DrawBar(juce::Graphics& ioGraphics, float inValue)
{
    ioGraphics.fillAll(GetBackgroundColour());
    const int width = getWidth();
    const int height = getHeight();
    // The filled width is proportional to the value: a 200 px bar at 0.25 fills 50 px.
    const int filled = static_cast<int>(static_cast<float>(width) * inValue);
    if (!mImage.isValid())
    {
        // Without an image, the filled part is painted in the foreground colour; when MIDI learn
        // is active, it is filled again over the same area.
        ioGraphics.setColour(GetForegroundColour());
        ioGraphics.fillRect(0, 0, filled, height);
        if (FirstController()->PaintMidiLearn(ioGraphics))
            ioGraphics.fillRect(0, 0, filled, height);
        return;
    }
    // The image is squeezed into the filled part, while the MIDI-learn tint covers the full width.
    ioGraphics.drawImage(mImage, 0, 0, filled, height, 0, 0, mImage.getWidth(), mImage.getHeight());
    if (FirstController()->PaintMidiLearn(ioGraphics))
        ioGraphics.drawImage(mImage, 0, 0, width, height, 0, 0, mImage.getWidth(), mImage.getHeight(), true);
}

void Slider::DrawText(juce::Graphics& ioGraphics)
{
    ioGraphics.fillAll(GetBackgroundColour());
    ioGraphics.setColour(GetTextColour());
    ioGraphics.setFont(GetFont());
    const std::string text = ShownText();
    // Draws one line of text, which may be squeezed horizontally down to 70% before being
    // truncated.
    ioGraphics.drawFittedText(text, 0, 0, getWidth(), getHeight(), juce::Justification::centred, 1, 0.7f);
    if (FirstController()->PaintMidiLearn(ioGraphics))
        ioGraphics.fillAll();
}

SmartComponent::Properties Slider::WriteNameToProperties()
{
    Properties properties = SmartComponent::WriteNameToProperties();
    // Stores the raw controller value with six decimals; ReadNameFromProperties reads it back.
    properties["slidervalue"] = Platform::FormatFixed(static_cast<double>(FirstController()->GetValue()), 6);
    return properties;
}

// Fails when the key is missing or its text is not a finite number, logging the latter. A parsed
// value is clamped to [0, 1] and written without ApplyReverse or mapping.
bool Slider::ReadNameFromProperties(const Properties& inProperties)
{
    if (!SmartComponent::ReadNameFromProperties(inProperties))
        return false;
    const auto found = inProperties.find("slidervalue");
    if (found == inProperties.end())
        return false;
    float value = 0.0f;
    if (Platform::ParseFloat(found->second.c_str(), value) != Platform::ParseStatus::Ok || !std::isfinite(value))
    {
        CLog::Log("gui", CLog::kError, "Slider ", getName().toStdString(),
                  ": slidervalue is no number: ", found->second);
        return false;
    }
    SetNotifiedValues(Clamp01(value), false);
    return true;
}
} // namespace Velmaro::JuceVelmaroLib
