#pragma once

#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace Velmaro::WrapperLib
{
class IParamManager;
}

namespace Velmaro::JucedWrapperLib
{
class ParamMidiAssignDialog;

// The root of the editor's widget tree; it owns the editor's one MIDI-learn dialog. UI thread only.
class JucedViewComponent : public JuceVelmaroLib::DeclarativeUI::SmartComponent
{
public:
    explicit JucedViewComponent(WrapperLib::IParamManager* inParamManager);
    ~JucedViewComponent() override;

    // Creates the dialog once, as a hidden child on top of the others, always on top.
    void CreateMidiAssignDialog();
    // The dialog; asserts (category "gui") when it was not created.
    ParamMidiAssignDialog* GetMidiAssignDialog();
    // The dialog or null, without the assertion.
    ParamMidiAssignDialog* FindMidiAssignDialog() const { return mMidiAssignDialog.get(); }
    void DeleteMidiAssignDialog();

private:
    WrapperLib::IParamManager* mParamManager = nullptr;
    std::unique_ptr<ParamMidiAssignDialog> mMidiAssignDialog;
};
}
