/*
 * Implements a widget for a list parameter and the popup menu it opens. UpdateView maps the
 * parameter's 0..1 value to an index into its texts. UpdateTextValue shows the text at that index
 * and emits the index through the two registered signals. A press builds a ControllerPopupMenu
 * from the same texts and waits in ShowPopup; the chosen item id becomes an index that SelectIndex
 * sends back to the parameter as one edit. mIntValue is the state these steps share, and Texts is
 * read afresh on each call, so the number of texts may differ between calls.
 */
#include "jucevelmarolib/src/widgets/Combobox.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::UIBuilderContext;

namespace
{
using DeclarativeUI::AttributeText;
class EverythingEnabled : public ControllerPopupMenu::EntryEnableDecider
{
public:
    // The default decider: no index is ever disabled.
    bool IsEntryEnabled(int /*inIndex*/) override { return true; }
};
} // namespace

// ---- ControllerPopupMenu

ControllerPopupMenu::ControllerPopupMenu(IParameterController& inController, int inCurrentIndex, bool inWithHeader,
                                         const std::string& inHeaderName)
{
    // The decider only has to outlive Init, which consults it while adding the items, so a stack
    // object is enough.
    EverythingEnabled decider;
    Init(inController, inCurrentIndex, decider, inWithHeader, inHeaderName);
}

void ControllerPopupMenu::Init(IParameterController& inController, int inCurrentIndex, EntryEnableDecider& inDecider,
                               bool inWithHeader, const std::string& inHeaderName)
{
    // An empty header name falls back to the controller's name; the title is only used when a
    // header is wanted.
    const std::string title = inHeaderName.empty() ? inController.GetName() : inHeaderName;
    if (inWithHeader)
        addSectionHeader(juce::String::fromUTF8(title.c_str()));
    const std::vector<std::string> texts = inController.GetItems();
    for (std::size_t index = 0; index < texts.size(); ++index)
    {
        // Item ids are index + 1 because a JUCE popup menu returns 0 for a dismissed menu, so id 0
        // cannot name the first text.
        const int position = static_cast<int>(index);
        addItem(position + 1, juce::String::fromUTF8(texts[index].c_str()), inDecider.IsEntryEnabled(position),
                position == inCurrentIndex);
    }
}

// ---- Combobox

Combobox::Combobox(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                   std::uint32_t inParamId)
    : SmartComponent(inName), IViewControlled(inGenerator, inParamId, this)
{
    // Updates the shown text from the parameter at once. The qualified call runs this class's
    // version even when a derived class is being built.
    SetTriggerOnMouseDown(true);
    RegisterSignal("TextChanged", DeclarativeUI::kSignalString, &mTextChanged);
    RegisterSignal("SwitchIdx", DeclarativeUI::kSignalInt, &mSwitchIdx);
    Combobox::UpdateView(GetParamIdByIndex(0));
}

Combobox::~Combobox()
{
    mTextChanged.disconnect_all_slots();
    mSwitchIdx.disconnect_all_slots();
}

Combobox* Combobox::Create(const xml_tools::Node* inNode, const std::string& inTitle, const UIBuilderContext& inContext)
{
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const auto attribute = [&](const char* inName) { return DeclarativeUI::GetAttribute(inName, inNode, style); };
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);

    // Owned by a unique_ptr until the end, so the widget is deleted if applying the parameter
    // attributes throws; release hands it to the caller.
    std::unique_ptr<Combobox> combobox(new Combobox(inTitle, inContext.mGenerator, parameters.mId));
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *combobox);
    if (const auto* maximum = attribute("nb-char-max"))
    {
        // A text that is no number reads as 0; any negative number means no limit.
        const double value = DeclarativeUI::ReadLeadingDecimal(AttributeText(maximum));
        // The clamp keeps the cast inside the int range, and every negative number lands on -1,
        // the value UpdateTextValue treats as no limit. A non-finite value becomes 0, which
        // CutToCharacters turns into an empty shown text.
        combobox->mNbCharMax = std::isfinite(value) ? static_cast<int>(std::clamp(value, -1.0, 1.0e6)) : 0;
    }
    if (const auto* header = attribute("header"))
        combobox->mHasHeader = xml_tools::GetBoolAttribute(header, inTitle);
    if (const auto* headerName = attribute("header-name"))
        combobox->mHeaderName = AttributeText(headerName);
    // The widget is registered with the tooltip manager only when a manager exists and the
    // parameter attributes ask for a tooltip.
    if (inContext.mParamTooltipManager != nullptr && parameters.mTooltip)
        inContext.mParamTooltipManager->RecordComponent(combobox.get(), combobox.get());
    return combobox.release();
}

std::vector<std::string> Combobox::Texts()
{
    return GetParamId(GetParamIdByIndex(0))->GetItems();
}

std::string Combobox::CutToCharacters(const std::string& inText, int inCount)
{
    // Zero or a negative count yields an empty string.
    if (inCount <= 0)
        return {};
    int characters = 0;
    for (std::size_t end = 0; end < inText.size(); ++end)
    {
        // A character starts at every byte that is no continuation byte (10xxxxxx).
        if ((static_cast<unsigned char>(inText[end]) & 0xC0U) == 0x80U)
            continue;
        // The cut happens at the start of the first character past the limit. For example, with
        // "héllo" and a count of 2, the é occupies bytes 1 and 2, the l at byte 3 is the third
        // start, and the result is bytes 0..2, "hé".
        if (characters == inCount)
            return inText.substr(0, end);
        ++characters;
    }
    // A text with no more than inCount characters is returned whole.
    return inText;
}

void Combobox::UpdateView(std::uint32_t /*inParamId*/)
{
    float value = GetParamId(GetParamIdByIndex(0))->GetValue();
    // The negated test also catches NaN, which fails every comparison, and sends it to 0.
    if (!(value >= 0.0f))
    {
        CLog::Log("gui", CLog::kError, "Combobox updated to a negative value",
                  CLogNamed<std::string>{"getName()", getName().toStdString()}, CLogNamed<float>{"new_value", value});
        value = 0.0f;
    }
    else if (value > 1.0f)
    {
        CLog::Log("gui", CLog::kError, "Combobox updated to a > 1 value",
                  CLogNamed<std::string>{"getName()", getName().toStdString()}, CLogNamed<float>{"new_value", value});
        value = 1.0f;
    }
    const int count = static_cast<int>(Texts().size());
    // Each text owns an equal slice of 0..1. For example, with 4 texts, 0.5 gives index 2, and 1.0
    // gives 4, which is held to index 3. With no texts the index is 0, which UpdateTextValue then
    // rejects.
    mIntValue = count < 1 ? 0 : std::min(static_cast<int>(static_cast<float>(count) * value), count - 1);
    UpdateTextValue();
}

void Combobox::UpdateTextValue()
{
    const std::vector<std::string> texts = Texts();
    if (mIntValue < 0 || static_cast<std::size_t>(mIntValue) >= texts.size())
    {
        CLog::Log("parameters", CLog::kError, "Combobox::UpdateTextValue failed",
                  CLogNamed<int>{"mIntValue", mIntValue}, CLogNamed<std::string>{"getName()", getName().toStdString()},
                  CLogNamed<std::size_t>{"GetParameterController().GetTextArray().size()", texts.size()});
        return;
    }
    // The reference stays valid because texts lives until the end of the method.
    const std::string& text = texts[static_cast<std::size_t>(mIntValue)];
    // Only the displayed text is shortened; TextChanged still receives the full text.
    SetText(mNbCharMax != -1 ? CutToCharacters(text, mNbCharMax) : text);
    repaint();
    mTextChanged(text);
    mSwitchIdx(mIntValue);
}

void Combobox::SendIndexToParameter()
{
    SendScope scope(*this);
    IParameterController* controller = GetParamId(GetParamIdByIndex(0));
    controller->BeginEdit();
    const int count = static_cast<int>(Texts().size());
    // The inverse of UpdateView's mapping, chosen so that the value maps back to the same index.
    // For example, with 4 texts, index 2 sends 2/3, and 2/3 × 4 = 2.67 truncates back to 2; index
    // 3 sends 1.0, which UpdateView holds to 3.
    const float value = count > 1 ? static_cast<float>(mIntValue) / static_cast<float>(count - 1) : 0.0f;
    // The value is set between BeginEdit and EndEdit, so the host sees a single gesture.
    SetNotifiedValues(value, true);
    controller->EndEdit();
    // Refreshes the text and emits both signals for the new index.
    UpdateTextValue();
}

void Combobox::SelectIndex(int inIndex)
{
    // The bound is checked against the current texts, so a menu result left over from a changed
    // list is ignored.
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= Texts().size())
        return;
    mIntValue = inIndex;
    SendIndexToParameter();
    repaint();
}

bool Combobox::AcceptPress(const juce::MouseEvent& inEvent)
{
    IParameterController* controller = GetParamId(GetParamIdByIndex(0));
    // MIDI learn sees the press before the enabled and validity checks, with the right button
    // passed along.
    const bool taken = controller->SelectForMidiLearn(inEvent.mods.isRightButtonDown());
    const bool valid = controller->IsValid();
    if (isEnabled() && !taken && valid && !Texts().empty())
        return true;
    CLog::Log("parameters", CLog::kError, "", CLogNamed<bool>{"isEnabled()", isEnabled()},
              CLogNamed<bool>{"GetParameterController().IsValid()", valid});
    return false;
}

int Combobox::ShowPopup(juce::PopupMenu& ioMenu)
{
    // The menu is a window beside the widget: with no window of its own to attach to (a widget tree built
    // without a screen, as the test tools do) there is nothing to show it on.
    if (!isShowing())
    {
        CLog::Log("gui", CLog::kError, "Combobox ", getName().toStdString(), " opens no menu: it is not on the screen");
        return 0;
    }
    return ioMenu.showMenu(juce::PopupMenu::Options().withTargetComponent(this));
}

void Combobox::mouseDown(const juce::MouseEvent& inEvent)
{
    try
    {
        if (!AcceptPress(inEvent))
            return;
        // Becomes null if the widget is deleted by anything the base class's press reaches.
        const juce::Component::SafePointer<Combobox> alive(this);
        SmartComponent::mouseDown(inEvent);
        if (alive == nullptr)
            return;
        // The menu is rebuilt on every press from the current texts, with the current index
        // ticked.
        ControllerPopupMenu menu(*GetParamId(GetParamIdByIndex(0)), mIntValue, mHasHeader, mHeaderName);
        menu.setLookAndFeel(&getLookAndFeel());
        const int result = ShowPopup(menu);
        // The menu's loop may have destroyed the widget (the editor closed meanwhile).
        if (alive == nullptr || result <= 0)
            return;
        // Turns the item id back into a 0-based index.
        SelectIndex(result - 1);
    }
    catch (const std::exception& inError)
    {
        // Exceptions thrown during the press are logged here and never leave the mouse handler.
        CLog::Log("gui", CLog::kError, "Combobox ", getName().toStdString(), " press failed: ", inError.what());
    }
}

void Combobox::DrawComponent(juce::Graphics& ioGraphics)
{
    SmartComponent::DrawComponent(ioGraphics);
    // Returns at once unless the controller asked for the MIDI learn overlay.
    if (!GetParamId(GetParamIdByIndex(0))->PaintMidiLearn(ioGraphics))
        return;
    // The overlay colour the controller left set: the image's shape, or the whole widget.
    const juce::Image& image = GetBackgroundImage();
    if (image.isValid())
        ioGraphics.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight(), true);
    else
        ioGraphics.fillRect(getLocalBounds());
}
} // namespace Velmaro::JuceVelmaroLib
