#pragma once

#include "pluginterfaces/base/funknown.h"
#include "wrapperlib/src/Params/ParamValue.h"

namespace juce
{
class Component;
}

namespace Velmaro::WrapperLib
{
class BaseParameter;
class IMidiAssignmentManager;
class IParamListener;

// The edit controller's parameter manager as the editor's parameter controllers and toolbars see it.
class IParamManager
{
public:
    virtual ~IParamManager() = default;

    virtual IMidiAssignmentManager* GetMidiAssignmentManager() = 0;
    // The host's begin and end of an edit gesture on a parameter; the token is not used.
    virtual Steinberg::tresult BeginEdit(int32 token, uint32 id) = 0;
    virtual Steinberg::tresult EndEdit(int32 token, uint32 id) = 0;
    // Stores a change, tells the parameter's listeners and, depending on the token, the host, the
    // processor and the preset store.
    virtual bool SendValueToHost(int32 token, uint32 id, const ParamValue& value, bool unused) = 0;
    // Passed on to the editor view.
    virtual void ViewNotification1(uint32 id, juce::Component* widget) = 0;
    virtual void ViewNotification2(uint32 id, juce::Component* widget) = 0;
    virtual void ViewNotification3(uint32 id, juce::Component* widget) = 0;
    // Adds the listener to the parameter of the id (when it exists) and returns the next listener
    // token (see NextListenerToken).
    virtual uint32 RegisterListener(uint32 id, IParamListener* listener) = 0;
    virtual void UnregisterListener(uint32 id, IParamListener* listener) = 0;
    // The parameter object of the id; std::out_of_range ("<id> not found") when there is none.
    virtual BaseParameter& GetParamInterface(uint32 id) = 0;
    // A copy of the parameter's value, taken where no other thread can be writing it (the processor's
    // feedback may arrive on its own thread); same errors as GetParamInterface.
    virtual ParamValue CopyParamValue(uint32 id);

    // A widget's MIDI-learn request: the controller hands (id, unassign, context) to
    // SetLastSelectedParameterId of its MIDI assignment manager. Declared here so that parameter
    // controllers reach it without depending on the MIDI configuration store.
    virtual void SelectParameterForMidiLearn(uint32 id, bool unassign, void* context) = 0;
};
}
