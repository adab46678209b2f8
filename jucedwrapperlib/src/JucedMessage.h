#pragma once

#include <juce_events/juce_events.h>

#include "wrapperlib/src/Params/ParamValue.h"

namespace Velmaro::JucedWrapperLib
{
using WrapperLib::int32;

// What a widget's parameter controller hands to the message thread. The MIDI-learn state travels inside the
// message, so a change heard on another thread never writes what the message thread reads.
class JucedMessage : public juce::Message
{
public:
    enum Type : int32
    {
        kUpdateView = 0,
        kUpdateMidiCCLabel = 1,
        kRepaint = 2,
        kMidiAssignModeChanged = 3
    };

    explicit JucedMessage(int32 inType) : mType(inType) {}

    int32 mType;
    // kUpdateMidiCCLabel: the assignment of the parameter (controller -1 when none).
    int32 mMidiCC = -1;
    int32 mMidiChannel = 0;
    bool mAssigned = false;
    // kMidiAssignModeChanged: MIDI-assign mode is on.
    bool mAssignMode = false;
    // kRepaint: the parameter is the one selected for learning.
    bool mSelected = false;
};
} // namespace Velmaro::JucedWrapperLib
