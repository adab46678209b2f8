#include "jucevelmarolib/src/widgets/Slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::SmartComponent;
using DeclarativeUI::UIBuilderContext;

namespace
{
constexpr int kHitAlpha = 64;
constexpr float kDragSensitivity = 250.0f;
// Frames of an image strip; more is a skin error, not a reason to divide an image into slivers.
constexpr int kMaxFrames = 4096;
constexpr int kMaxPrecision = 15;

std::string Text(const xml_tools::Attribute* inAttribute)
{
    return std::string(inAttribute->value(), inAttribute->value_size());
}

// The attribute's text; a missing one throws the required-attribute error.
std::string RequiredText(const xml_tools::Attribute* inAttribute, const char* inName)
{
    XML_REQUIRED_ATTRIBUTE(inAttribute, inName);
    return inAttribute != nullptr ? Text(inAttribute) : std::string();
}

// A number attribute whose text is no number reads as 0; the value is kept within the int range.
int ReadInt(const xml_tools::Attribute* inAttribute)
{
    const double value = DeclarativeUI::ReadLeadingDecimal(Text(inAttribute));
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

int ReadPrecision(const xml_tools::Attribute* inAttribute, const std::string& inName)
{
    if (inAttribute == nullptr)
        return -1;
    const int precision = ReadInt(inAttribute);
    if (precision < -1 || precision > kMaxPrecision)
        throw CException("Precision " + std::to_string(precision) + " not valid for component " + inName, __FILE__,
                         __LINE__);
    return precision;
}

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

// The frame count a strip's file name carries after its last "_" ("knob_64.png"); -1 when there is none.
int FramesFromFileName(const std::string& inPath)
{
    std::string stem = inPath;
    const std::size_t dot = stem.rfind('.');
    const std::size_t separator = stem.find_last_of("/\\");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        stem.erase(dot);
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos)
        return -1;
    const std::string tail = stem.substr(underscore + 1);
    if (tail.empty() || std::isdigit(static_cast<unsigned char>(tail[0])) == 0)
        return -1;
    const double value = DeclarativeUI::ReadLeadingDecimal(tail);
    return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(kMaxFrames)));
}
} // namespace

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
    setSize(mImage.getWidth(), GetFrameHeight());
    IParameterController* controller = FirstController();
    if (controller->IsList())
        mNbSteps = static_cast<float>(controller->GetItemCount());
    mMapping = controller->GetMapping();
    mGuiOldValueNormalized = GetGuiValueNormalized();
    setRepaintsOnMouseActivity(true);
    Slider::UpdateView(GetParamIdByIndex(0));
    RegisterSignal("ValueScaledChanged", DeclarativeUI::kSignalDoubleDouble, &mValueScaledChanged);
}

Slider::~Slider()
{
    // A gesture the host saw begin must end, also when the widget goes mid-drag.
    if (mEditing)
    {
        try
        {
            FirstController()->EndEdit();
        }
        catch (const std::exception& inError)
        {
            CLog::Log("gui", CLog::kError, "Slider ", getName().toStdString(), ": ", inError.what());
        }
    }
}

Slider* Slider::Create(const xml_tools::Node* inNode, const std::string& inTitle, const UIBuilderContext& inContext)
{
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const auto attribute = [&](const char* inName) { return DeclarativeUI::GetAttribute(inName, inNode, style); };
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);

    const auto* styleText = attribute("style");
    const int sliderStyle = styleText != nullptr ? StyleFromText(Text(styleText)) : kRotaryKnob;
    const auto* reverse = attribute("style-reverse");
    const bool reversed = reverse != nullptr && xml_tools::GetBoolAttribute(reverse, inTitle);

    juce::Image image;
    int frames = 0;
    if (const auto* imageAttribute = attribute("image"))
    {
        const std::string path = DeclarativeUI::SubstituteConstants(Text(imageAttribute), inContext.mStringConstants);
        image = VelmaroImageManager::GetInstance()->GetImage(path, inContext.mCurrentSkin);
        frames = FramesFromFileName(path);
        if (frames < 0)
        {
            const auto* count = attribute("image-nb");
            if (sliderStyle == kRotaryKnob)
                XML_REQUIRED_ATTRIBUTE(count, "image-nb");
            frames = count != nullptr ? ReadInt(count) : 0;
        }
        if (frames < 0 || frames > kMaxFrames)
            throw CException("Invalid number of images " + std::to_string(frames) + " for component " + inTitle,
                             __FILE__, __LINE__);
    }

    bool mappingGiven = false;
    MappingTools::Mapping mapping;
    const auto* curve = attribute("mapping");
    const auto* low = attribute("mapping-min");
    const auto* high = attribute("mapping-max");
    if (curve != nullptr || low != nullptr || high != nullptr)
    {
        const double minimum = DeclarativeUI::ReadLeadingDecimal(RequiredText(low, "mapping-min"));
        const double maximum = DeclarativeUI::ReadLeadingDecimal(RequiredText(high, "mapping-max"));
        mapping = MappingTools::Mapping(static_cast<float>(minimum), static_cast<float>(maximum),
                                        curve != nullptr ? Text(curve) : std::string("linear"), -1);
        mappingGiven = true;
    }
    const int precision = ReadPrecision(attribute("mapping-precision"), inTitle);
    const int finePrecision = ReadPrecision(attribute("mapping-precision-finetune"), inTitle);

    std::unique_ptr<Slider> slider(
        new Slider(inTitle, image, frames, inContext.mGenerator, parameters.mId, sliderStyle, reversed));
    if (mappingGiven)
        slider->mMapping = mapping;
    if (precision != -1)
        slider->SetMappingPrecision(precision, finePrecision);
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *slider);
    if (inContext.mParamTooltipManager != nullptr && parameters.mTooltip)
        inContext.mParamTooltipManager->RecordComponent(slider.get(), slider.get());

    if (const auto* cursor = attribute("fader-cursor-size"))
        slider->mFaderCursorSize = ReadInt(cursor);
    else if (frames > 0)
        slider->mFaderCursorSize =
            (sliderStyle == kVerticalFader ? image.getHeight() : image.getWidth()) / frames / frames;
    else
        slider->mFaderCursorSize = sliderStyle == kVerticalFader ? image.getHeight() : image.getWidth();
    slider->UpdateView(slider->GetParamIdByIndex(0));
    return slider.release();
}

IParameterController* Slider::FirstController()
{
    return GetParamId(GetParamIdByIndex(0));
}

void Slider::SetMappingPrecision(int inPrecision, int inFinePrecision)
{
    mMapping.SetPrecision(inPrecision);
    mMapping.SetSecondPrecision(inFinePrecision == -1 ? inPrecision : inFinePrecision);
}

float Slider::GetGuiValueNormalized()
{
    return ApplyReverse(FirstController()->GetValue());
}

int Slider::GetFrameHeight() const
{
    return mNbImages > 0 ? mImage.getHeight() / mNbImages : mImage.getHeight();
}

std::string Slider::FormatValue(float inPlain, bool inFine) const
{
    return mMapping.ToText(inPlain, inFine);
}

std::string Slider::GetValueText(std::uint32_t inParamId)
{
    const float plain = mMapping.ToPlain(GetParamId(inParamId)->GetValue());
    const std::string normal = FormatValue(plain, false);
    const std::string fine = FormatValue(plain, true);
    // A value with digits beyond the normal precision was fine-tuned: show them.
    const bool hasFineDigits =
        DeclarativeUI::ReadLeadingDecimal(fine) - DeclarativeUI::ReadLeadingDecimal(normal) != 0.0;
    return hasFineDigits ? fine : normal;
}

void Slider::SetGuiValueNormalized(float inValue)
{
    float value = ApplyReverse(std::clamp(inValue, 0.0f, 1.0f));
    if (mNbSteps > 0.0f)
    {
        const int steps = static_cast<int>(mNbSteps);
        const int index = steps > 0 ? std::min(static_cast<int>(mNbSteps * value), steps - 1) : 0;
        value = steps > 1 ? static_cast<float>(index) / static_cast<float>(steps - 1) : 0.0f;
    }
    else if (mMapping.GetPrecision() != -1)
    {
        // Set what the value text will show, so a drag moves in the displayed steps.
        const float rounded =
            static_cast<float>(DeclarativeUI::ReadLeadingDecimal(FormatValue(mMapping.ToPlain(value), false)));
        value = mMapping.ToNormalized(rounded);
    }
    SetNotifiedValues(value, true);
    mValueScaledChanged(static_cast<double>(GetParamIdByIndex(0)), static_cast<double>(mMapping.ToPlain(value)));
    repaint();
}

void Slider::UpdateView(std::uint32_t /*inParamId*/)
{
    if (mStyle == kDraggableText && mNbSteps > 0.0f)
    {
        const std::vector<std::string> items = FirstController()->GetItems();
        const int steps = static_cast<int>(items.size());
        if (steps > 0)
        {
            const int index =
                std::min(static_cast<int>(static_cast<float>(steps) * GetGuiValueNormalized()), steps - 1);
            SetText(items[static_cast<std::size_t>(std::max(index, 0))]);
        }
    }
    repaint();
}

void Slider::mouseDown(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    if (!mEditing)
        mEditing = FirstController()->BeginEdit();
    const bool vertical = mStyle == kVerticalFader;
    if (vertical || mStyle == kHorizontalFader || mStyle == kHorizontalBar)
    {
        const float extent = static_cast<float>(vertical ? getHeight() : getWidth());
        if (extent > 0.0f)
        {
            const float position =
                vertical ? 1.0f - static_cast<float>(inEvent.y) / extent : static_cast<float>(inEvent.x) / extent;
            const float tolerance = static_cast<float>(mFaderCursorSize) * 0.5f / extent;
            if (!mJumpOnlyOutsideCursor || std::fabs(position - GetGuiValueNormalized()) > tolerance)
                SetGuiValueNormalized(std::clamp(position, 0.0f, 1.0f));
        }
    }
    mGuiOldValueNormalized = GetGuiValueNormalized();
    SmartComponent::mouseDown(inEvent);
}

void Slider::mouseDrag(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    if (!mIsDragLocked)
    {
        const bool horizontal = mStyle == kHorizontalFader || mStyle == kHorizontalBar;
        const float distance =
            static_cast<float>(horizontal ? inEvent.getDistanceFromDragStartX() : -inEvent.getDistanceFromDragStartY());
        SetGuiValueNormalized(std::clamp(mGuiOldValueNormalized + distance / kDragSensitivity, 0.0f, 1.0f));
    }
    SmartComponent::mouseDrag(inEvent);
}

void Slider::mouseUp(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    if (mEditing)
    {
        FirstController()->EndEdit();
        mEditing = false;
    }
    SmartComponent::mouseUp(inEvent);
}

bool Slider::hitTest(int inX, int inY)
{
    if (!GetAlphaHitTest() || mStyle != kRotaryKnob || !mImage.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return true;
    const int frameHeight = GetFrameHeight();
    const int frame = static_cast<int>(static_cast<float>(std::max(mNbImages - 1, 0)) * GetGuiValueNormalized());
    const auto px = static_cast<int>(static_cast<double>(mImage.getWidth()) / getWidth() * inX);
    const auto py = frameHeight * frame + static_cast<int>(static_cast<double>(frameHeight) / getHeight() * inY);
    return mImage.getPixelAt(px, py).getAlpha() >= kHitAlpha;
}

void Slider::DrawComponent(juce::Graphics& ioGraphics)
{
    const float value = GetGuiValueNormalized();
    const int width = getWidth();
    const int height = getHeight();
    if (mStyle == kDraggableText)
    {
        ioGraphics.fillAll(GetBackgroundColour());
        ioGraphics.setColour(GetTextColour());
        ioGraphics.setFont(GetFont());
        const std::string text = mNbSteps > 0.0f ? GetText() : GetValueText(GetParamIdByIndex(0));
        ioGraphics.drawFittedText(text, 0, 0, width, height, juce::Justification::centred, 1, 0.7f);
        return;
    }
    if (mStyle == kHorizontalBar)
    {
        ioGraphics.fillAll(GetBackgroundColour());
        const int filled = static_cast<int>(static_cast<float>(width) * value);
        if (mImage.isValid())
            ioGraphics.drawImage(mImage, 0, 0, filled, height, 0, 0, mImage.getWidth(), mImage.getHeight());
        else
        {
            ioGraphics.setColour(GetForegroundColour());
            ioGraphics.fillRect(0, 0, filled, height);
        }
        return;
    }
    if (mImage.isValid() && mNbImages > 0)
    {
        const int frameHeight = GetFrameHeight();
        const int frame = std::min(static_cast<int>(static_cast<float>(mNbImages) * value), mNbImages - 1);
        ioGraphics.drawImage(mImage, 0, 0, width, height, 0, frame * frameHeight, mImage.getWidth(), frameHeight);
        return;
    }
    if (mImage.isValid())
    {
        // A single cursor image moving along the fader.
        if (mStyle == kHorizontalFader)
            ioGraphics.drawImageAt(mImage, static_cast<int>(static_cast<float>(width - mImage.getWidth()) * value), 0);
        else
            ioGraphics.drawImageAt(mImage, 0,
                                   static_cast<int>(static_cast<float>(height - mImage.getHeight()) * (1.0f - value)));
        return;
    }
    // No image: an arc from the start to the value.
    const float side = static_cast<float>(std::min(width, height));
    if (side < 4.0f)
        return;
    const juce::Rectangle<float> area = getLocalBounds().toFloat().withSizeKeepingCentre(side, side).reduced(2.0f);
    constexpr float kStart = -2.4f;
    constexpr float kRange = 4.8f;
    juce::Path track;
    track.addCentredArc(area.getCentreX(), area.getCentreY(), area.getWidth() / 2.0f, area.getHeight() / 2.0f, 0.0f,
                        kStart, kStart + kRange * value, true);
    ioGraphics.setColour(GetTextColour());
    ioGraphics.strokePath(track, juce::PathStrokeType(2.0f));
}

SmartComponent::Properties Slider::WriteNameToProperties()
{
    Properties properties = SmartComponent::WriteNameToProperties();
    char value[32];
    std::snprintf(value, sizeof(value), "%f", static_cast<double>(FirstController()->GetValue()));
    properties["slidervalue"] = value;
    return properties;
}

bool Slider::ReadNameFromProperties(const Properties& inProperties)
{
    if (!SmartComponent::ReadNameFromProperties(inProperties))
        return false;
    const auto found = inProperties.find("slidervalue");
    if (found == inProperties.end())
        return false;
    double value = 0.0;
    if (!DeclarativeUI::ReadWholeDecimal(found->second, value))
        return false;
    SetValue(GetParamIdByIndex(0), std::clamp(value, 0.0, 1.0), false);
    return true;
}
} // namespace Velmaro::JuceVelmaroLib
