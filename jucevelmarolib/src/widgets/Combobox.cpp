#include "jucevelmarolib/src/widgets/Combobox.h"

#include <algorithm>
#include <cmath>
#include <memory>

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
std::string Text(const xml_tools::Attribute* inAttribute)
{
    return std::string(inAttribute->value(), inAttribute->value_size());
}
} // namespace

Combobox::Combobox(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                   std::uint32_t inParamId)
    : SmartComponent(inName), IViewControlled(inGenerator, inParamId, this)
{
    SetTriggerOnMouseDown(true);
    RegisterSignal("TextChanged", DeclarativeUI::kSignalString, &mTextChanged);
    RegisterSignal("SwitchIdx", DeclarativeUI::kSignalInt, &mSwitchIdx);
    Combobox::UpdateView(GetParamIdByIndex(0));
}

Combobox::~Combobox() = default;

Combobox* Combobox::Create(const xml_tools::Node* inNode, const std::string& inTitle, const UIBuilderContext& inContext)
{
    const xml_tools::Node* style = DeclarativeUI::GetStyleNode(
        DeclarativeUI::GetAttribute("predefined-style", inNode, nullptr), inContext.mStyles);
    const auto attribute = [&](const char* inName) { return DeclarativeUI::GetAttribute(inName, inNode, style); };
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);

    std::unique_ptr<Combobox> combobox(new Combobox(inTitle, inContext.mGenerator, parameters.mId));
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *combobox);
    if (const auto* maximum = attribute("nb-char-max"))
    {
        const double value = DeclarativeUI::ReadLeadingDecimal(Text(maximum));
        combobox->mNbCharMax = std::isfinite(value) ? static_cast<int>(std::clamp(value, -1.0, 1.0e6)) : 0;
    }
    if (const auto* header = attribute("header"))
        combobox->mHasHeader = xml_tools::GetBoolAttribute(header, inTitle);
    if (const auto* headerName = attribute("header-name"))
        combobox->mHeaderName = Text(headerName);
    if (inContext.mParamTooltipManager != nullptr && parameters.mTooltip)
        inContext.mParamTooltipManager->RecordComponent(combobox.get(), combobox.get());
    return combobox.release();
}

std::vector<std::string> Combobox::Texts()
{
    return GetParamId(GetParamIdByIndex(0))->GetItems();
}

void Combobox::UpdateView(std::uint32_t /*inParamId*/)
{
    float value = GetParamId(GetParamIdByIndex(0))->GetValue();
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
    const std::string& text = texts[static_cast<std::size_t>(mIntValue)];
    const bool cut = mNbCharMax != -1 && text.size() > static_cast<std::size_t>(std::max(mNbCharMax, 0));
    SetText(cut ? text.substr(0, static_cast<std::size_t>(std::max(mNbCharMax, 0))) : text);
    repaint();
    mTextChanged(text);
    mSwitchIdx(mIntValue);
}

void Combobox::SendIndexToParameter()
{
    IParameterController* controller = GetParamId(GetParamIdByIndex(0));
    controller->BeginEdit();
    const int count = static_cast<int>(Texts().size());
    const float value = count > 1 ? static_cast<float>(mIntValue) / static_cast<float>(count - 1) : 0.0f;
    SetNotifiedValues(value, true);
    controller->EndEdit();
    UpdateTextValue();
}

void Combobox::SelectIndex(int inIndex)
{
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= Texts().size())
        return;
    mIntValue = inIndex;
    SendIndexToParameter();
    repaint();
}

void Combobox::mouseDown(const juce::MouseEvent& inEvent)
{
    IParameterController* controller = GetParamId(GetParamIdByIndex(0));
    const std::vector<std::string> texts = Texts();
    if (!isEnabled() || !controller->IsValid() || texts.empty())
    {
        CLog::Log("parameters", CLog::kError, "", CLogNamed<bool>{"isEnabled()", isEnabled()},
                  CLogNamed<bool>{"GetParameterController().IsValid()", controller->IsValid()});
        return;
    }
    SmartComponent::mouseDown(inEvent);
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    const std::string title = mHeaderName.empty() ? controller->GetName() : mHeaderName;
    if (mHasHeader)
        menu.addSectionHeader(title);
    for (std::size_t index = 0; index < texts.size(); ++index)
        menu.addItem(static_cast<int>(index) + 1, texts[index], true, static_cast<int>(index) == mIntValue);
    // The widget may be gone when the menu answers.
    juce::Component::SafePointer<Combobox> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [self](int inResult) {
        if (self != nullptr && inResult > 0)
            self->SelectIndex(inResult - 1);
    });
}
} // namespace Velmaro::JuceVelmaroLib
