/*
 * Shows one preset name in a slot and opens a bank menu of the store's presets on mouse down. A
 * press emits PresetLoader_OpenPopup with the component's name, then shows the owned
 * PresetPopupMenu; a pick sets mPreset and emits ComponentChanged with the name. Its listeners,
 * such as a live map, then read GetBankName and GetPresetName. The store is not owned and may be
 * null.
 */
#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"

#include <exception>
#include <utility>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// Kinds by their skin names; any other text lists every kind.
constexpr std::pair<const char*, int> kLoaderModes[] = {
    {"single", 0}, {"multi-linked", 1}, {"multi-embedded", 2}, {"all", 3}};
// Used when "mode" is absent or matches no entry, e.g. "multi" gives 3.
constexpr int kLoaderAllKinds = 3;
} // namespace

PresetLoaderComponent::PresetLoaderComponent(const std::string& inName, IPresetManager* inStore, int inMode)
    : SmartComponent(inName),
      mPresetManager(inStore),
      mPresetsPopupMenu(std::make_unique<PresetPopupMenu>(false)),
      mMode(inMode)
{
    // The signal carries the component's name so that listeners can tell which slot was pressed.
    RegisterSignal("PresetLoader_OpenPopup", DeclarativeUI::kSignalString, &mOpenPopup);
    SetTriggerOnMouseDown(true);
    if (mPresetManager == nullptr)
        return;
    // The menu lists only the ids of the loader's kind, and the slot starts on the store's current
    // preset.
    const PresetDataId current = mPresetManager->GetCurrentPresetCopy().mId;
    mPresetsPopupMenu->SetPresets(mPresetManager->mPresets.GetIds(mMode), current);
    SetPreset(current);
}

PresetLoaderComponent::~PresetLoaderComponent()
{
    // Drops every connection, so no slot reaches a listener once this object is destroyed.
    mOpenPopup.disconnect_all_slots();
}

PresetLoaderComponent* PresetLoaderComponent::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                                     DeclarativeUI::UIBuilder& inBuilder)
{
    IPresetManager* store = inBuilder.GetPresetStore();
    if (store == nullptr)
        throw CException("presetloader " + inTitle + " needs the preset store, which this editor does not have",
                         __FILE__, __LINE__);
    int mode = kLoaderAllKinds;
    if (const xml_tools::Attribute* attribute = inNode->first_attribute("mode"))
    {
        // The value is read with its size, so the comparison covers exactly the attribute text.
        const std::string text(attribute->value(), attribute->value_size());
        for (const auto& [name, kind] : kLoaderModes)
        {
            if (text == name)
                mode = kind;
        }
    }
    return new PresetLoaderComponent(inTitle, store, mode);
}

void PresetLoaderComponent::SetPreset(const PresetDataId& inId)
{
    mPreset = inId;
    mPresetsPopupMenu->SetCurrent(mPreset);
    UpdateText();
}

void PresetLoaderComponent::SetPresets(const std::vector<PresetDataId>& inIds, const PresetDataId& inId)
{
    mPresetsPopupMenu->SetPresets(inIds, inId);
    SetPreset(inId);
}

void PresetLoaderComponent::Reset()
{
    mPreset = PresetDataId();
    mPresetsPopupMenu->SetCurrent(mPreset);
    // Unlike UpdateText, no modified mark is added: an empty slot shows nothing.
    SetText("");
}

void PresetLoaderComponent::UpdateText()
{
    // The shown text is the preset name followed by the store's modified mark, if any.
    const std::string mark = mPresetManager != nullptr ? mPresetManager->GetModifiedMarkFor(mPreset) : std::string();
    SetText(mPreset.mPresetName + mark);
}

void PresetLoaderComponent::SelectFromMenu(const std::string& inBank, const std::string& inName)
{
    PresetDataId id;
    if (mPresetManager != nullptr)
        mPresetManager->mPresets.FindId(inBank, inName, id);
    mPreset = id;
    mPresetsPopupMenu->SetCurrent(mPreset);
    UpdateText();
    // Emitted after the text is updated, so listeners read the new bank and preset names.
    mComponentChanged(getName().toStdString());
}

void PresetLoaderComponent::mouseDown(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    try
    {
        // A signal handler or the menu may destroy this component, so each step checks it is still
        // alive before going on.
        const juce::Component::SafePointer<PresetLoaderComponent> alive(this);
        mOpenPopup(getName().toStdString());
        if (alive == nullptr)
            return;
        SmartComponent::mouseDown(inEvent);
        if (alive == nullptr)
            return;
        const int result = mPresetsPopupMenu->ShowBankMenu(this);
        // A result of 0 or less means the menu closed without a pick.
        if (alive == nullptr || result <= 0)
            return;
        const PresetMenuKey selection = mPresetsPopupMenu->GetSelection();
        SelectFromMenu(selection.mBank, selection.mPresetName);
    }
    catch (const std::exception& e)
    {
        // Errors are logged and not propagated out of the mouse handler.
        CLog::Log("gui", CLog::kError, "PresetLoaderComponent ", getName().toStdString(), " : ", e.what());
    }
}

void PresetLoaderComponent::enablementChanged()
{
    // A disabled slot is veiled in its disabled colour.
    SetForegroundColour(isEnabled() ? juce::Colour(0x00ffffffU) : GetDisableColour());
    repaint();
}
} // namespace Velmaro::JuceVelmaroLib
