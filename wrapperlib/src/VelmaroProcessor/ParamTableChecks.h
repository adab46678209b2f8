#pragma once

#include <cstdint>

namespace Velmaro::WrapperLib
{
// Steps that close the parameter tables after the contents file was read (whatever the read gave).

// The VST3 MIDI controller numbers that a parameter stands for when it has one of the reserved names.
struct ReservedController
{
    const char* mName;
    int32_t mController;
};
constexpr ReservedController kReservedControllers[] = {
    {"VST3_PitchBend", 129},        {"VST3_AfterTouch", 128}, {"VST3_CtrlSustainOnOff", 64},
    {"VST3_CtrlExpression", 11},    {"VST3_CtrlModWheel", 1}, {"VST3_CtrlAllNotesOff", 123},
    {"VST3_CtrlAllSoundsOff", 120},
};

// The internal parameters the wrapper relies on, in id order from 0x80000000.
constexpr const char* kMandatoryInternalParamNames[] = {
    "PluginEnabled",
    "MIDI Assign",
    "CurrentParamIdSelectedForMidiCCAssignment",
    "MIDI Channel",
    "ParamIdMidiAssignmentChanged",
    "CPU",
};

// MIDI CC helpers: one host-visible parameter per channel and controller, after the file's parameters.
constexpr int32_t kMidiHelperChannels = 16;
constexpr int32_t kMidiHelperControllers = 128;

// Records controller number -> parameter id for every reserved name present in either table.
void BindVSTReservedMidiControllers();

// The six mandatory internal parameters exist with their exact names, and "ParamIdMidiAssignmentChanged"
// is flagged not-set-modified and not transmitted to the processor. Every fault is logged.
bool CheckInternalVelmaroMandatoryParameterDescriptors();

// Appends the 16 x 128 MIDI CC helpers to the host-visible table. Always true.
bool InitVSTVelmaroReservedParameterDescriptors();
}
