/*
 * Adapts GuiParamController for an owner that wants value changes as a member-function call. The
 * owner and callback may be given at construction or later through SetOwner, and value changes are
 * dropped until both are non-null. The MIDI-learn notifications are accepted and ignored.
 */
#pragma once

#include "wrapperlib/src/Params/GuiParamController.h"

namespace Velmaro::WrapperLib
{
// A parameter controller whose value changes call a member function of its owner; the MIDI-learn
// hooks do nothing.
template <typename T>
class OwnableGuiParamController : public GuiParamController
{
public:
    using Callback = void (T::*)(uint32 id, const ParamValue& value);

    OwnableGuiParamController(IParamManager* manager, uint32 id, void* context, T* owner = nullptr,
                              Callback callback = nullptr)
        : GuiParamController(manager, id, context), mOwner(owner), mCallback(callback)
    {
    }

    void SetOwner(T* owner, Callback callback)
    {
        mOwner = owner;
        mCallback = callback;
    }

    void OnValueChanged(const ParamValue& value) override
    {
        // The callback receives the id current at call time, so after SetParamId it reports the
        // new id.
        if (mOwner != nullptr && mCallback != nullptr)
            (mOwner->*mCallback)(mParamId, value);
    }
    void OnMidiAssignModeChanged(bool) override {}
    void OnMidiLearnSelectionChanged(bool) override {}
    void OnMidiAssignmentChanged(int32, int32, bool) override {}

private:
    T* mOwner;
    Callback mCallback;
};
}
