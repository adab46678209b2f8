#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/Preset/widgets/ChangeNameComponent.h"
#include "jucevelmarolib/src/Preset/widgets/ISaveCustomComponent.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro::JuceVelmaroLib
{
class IPresetManager;
class PresetMultiLoaderComponent;

// The panel of the preset toolbar's Save As dialog for a multi preset grouped by preset: one row per edited
// group. LED on: the group's sound is saved as a new single under the typed name and the multi preset points
// at it; LED off: it is saved over the group's preset, after a warning that lists the other multis using it.
// OK stays enabled only while every LED-on row holds a valid name no stored preset has. UI thread only.
class SaveMultiLoaderComponent : public ISaveCustomComponent
{
public:
    // Neither is owned.
    SaveMultiLoaderComponent(const std::string& inName, PresetMultiLoaderComponent* inMultiLoader,
                             IPresetManager* inStore);
    ~SaveMultiLoaderComponent() override;
    SaveMultiLoaderComponent(const SaveMultiLoaderComponent&) = delete;
    SaveMultiLoaderComponent& operator=(const SaveMultiLoaderComponent&) = delete;

    // Rebuilds the rows from the multi-loader's groups.
    void OnShowInDialog() override;
    // Saves every row's part and re-points the record's parts at what was saved; false, with nothing more
    // saved, when a row holds a refused name or a save fails.
    bool SaveParts(PresetData& ioRecord) override;

    // A row's LED was switched or its name edited.
    void OnChangeNameStateChanged(const std::string& inRowName);

    // The rows' components in group order; null for a group that needs no row.
    std::vector<ChangeNameComponent*> GetRows() const;

    void resized() override;

private:
    struct SaveRow
    {
        std::unique_ptr<ChangeNameComponent> mComponent;
        PresetDataId mId;
        // The LED state last examined: the warning comes only when it goes from on to off.
        bool mLedOn = true;
    };

    int GetMaxLength() const;
    // Empty when the row's new name is accepted.
    std::string CheckRow(const ChangeNameComponent& inRow) const;
    void UpdateOkButton();

    PresetMultiLoaderComponent* mMultiLoader;
    IPresetManager* mStore;
    std::vector<SaveRow> mRows;
    bool mLayingOut = false;
};
} // namespace Velmaro::JuceVelmaroLib
