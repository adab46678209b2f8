#pragma once

#include "wrapperlib/src/VST3/Midi/MidiConfigManager.h"

namespace juce
{
class Component;
}

namespace Velmaro::WrapperLib
{
// The MIDI configuration store with the operations that need the edit controller (MIDI learn and
// parameter look-ups). The editor reaches it through IParamManager::GetMidiAssignmentManager.
class IMidiAssignmentManager : public MidiConfigManager
{
public:
    // MIDI learn: remembers the parameter the next moved controller is assigned to, or with inUnassign
    // removes the parameter's assignment.
    virtual void SetLastSelectedParameterId(uint32 inParamId, bool inUnassign, juce::Component* inComponent) = 0;
    // True while the internal parameter "MIDI Assign" is above 0.
    virtual bool IsMidiAssignModeOn() = 0;
    // The first assigned entry of the current configuration holding the id: answers the id and sets
    // controller and channel; when there is none answers -1 and sets both to -1.
    virtual int32 FindAssignment(int32 inParamId, int32& outController, int32& outChannel) = 0;
    // Sets or clears one entry's assigned mark in the current configuration.
    virtual bool EnableAssignment(bool inOn, int32 inController, int32 inChannel) = 0;
    // Switches one entry of the current configuration between absolute and relative control; tells no
    // listener. False when the entry is outside the table or there is no current configuration to store.
    virtual bool SetMIDICCRelative(bool inRelative, int32 inController, int32 inChannel) = 0;
    // Assigns the controller and channel to the parameter; controller -1 removes the parameter's
    // assignment.
    virtual bool SetMIDICCAssigned(int32 inParamId, int32 inController, int32 inChannel) = 0;
    // True for the bank-select controllers 0 and 32.
    virtual bool IsBankSelectController(int32 inController) = 0;
};
}
