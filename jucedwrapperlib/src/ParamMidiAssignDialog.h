#pragma once

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace Velmaro::WrapperLib
{
class IParamManager;
}

namespace Velmaro::JucedWrapperLib
{
// The editor's one MIDI-learn popup. UI thread only.
class ParamMidiAssignDialog : public JuceVelmaroLib::DeclarativeUI::SmartComponent
{
public:
    explicit ParamMidiAssignDialog(WrapperLib::IParamManager* inParamManager);
    ~ParamMidiAssignDialog() override;

    void SetParamId(int inParamId);
    void UpdateAssignLabel();
    void PlaceNextToComponent(juce::Component* inComponent);
    void Show();
    void Hide();
};
}
