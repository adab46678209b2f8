#include "jucedwrapperlib/src/ParamMidiAssignDialog.h"

namespace Velmaro::JucedWrapperLib
{
ParamMidiAssignDialog::ParamMidiAssignDialog(WrapperLib::IParamManager*) : SmartComponent("Midi_Assignment_Dialog") {}
ParamMidiAssignDialog::~ParamMidiAssignDialog() = default;
void ParamMidiAssignDialog::SetParamId(int) {}
void ParamMidiAssignDialog::UpdateAssignLabel() {}
void ParamMidiAssignDialog::PlaceNextToComponent(juce::Component*) {}
void ParamMidiAssignDialog::Show() {}
void ParamMidiAssignDialog::Hide() {}
}
