#pragma once

#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro::JuceVelmaroLib
{
class OkCancelDialog;

// A panel the preset toolbar places into its Save As dialog for a multi preset and asks to save the
// preset's parts before the multi preset itself is written.
class ISaveCustomComponent : public DeclarativeUI::SmartComponent
{
public:
    explicit ISaveCustomComponent(const std::string& inName) : SmartComponent(inName) {}

    // The dialog the panel is shown in next; not owned.
    void SetDialog(OkCancelDialog* inDialog) { mDialog = inDialog; }
    OkCancelDialog* GetDialog() const { return mDialog; }

    // Called right before the panel is added to the dialog.
    virtual void OnShowInDialog() = 0;
    // Saves the parts and re-points the record's parts at what was saved; false when a save failed.
    virtual bool SaveParts(PresetData& ioRecord) = 0;

private:
    OkCancelDialog* mDialog = nullptr;
};
} // namespace Velmaro::JuceVelmaroLib
