#pragma once

#include "pluginterfaces/base/funknown.h"
#include "wrapperlib/src/Params/IParamListener.h"

namespace Velmaro::WrapperLib
{
class IParamManager;

// Binds one editor widget to one parameter id through the controller's parameter manager, and sorts
// the notifications it hears into value changes and MIDI-learn state. Registers on construction and
// unregisters on destruction.
class GuiParamController : public IParamListener
{
public:
    GuiParamController(IParamManager* manager, uint32 id, void* context);
    ~GuiParamController() override;

    GuiParamController(const GuiParamController&) = delete;
    GuiParamController& operator=(const GuiParamController&) = delete;

    void OnParamChanged(uint32 id, const ParamValue& value, int32 token) override;
    // Asks the MIDI assignment manager to learn (or, with `unassign`, forget) a parameter.
    virtual void SelectForMidiLearn(uint32 id, bool unassign);
    virtual void OnValueChanged(const ParamValue& value) = 0;
    virtual void OnMidiAssignModeChanged(bool on) = 0;
    virtual void OnMidiLearnSelectionChanged(bool selected) = 0;
    virtual void OnMidiAssignmentChanged(int32 controller, int32 channel, bool assigned) = 0;

    // Rebinds to another parameter and shows its current value.
    void SetParamId(uint32 newId);

    // A change made by this widget: sent with its own token, so it does not hear it back.
    bool SetParamValue(const ParamValue& value);
    Steinberg::tresult BeginEdit();
    Steinberg::tresult EndEdit();
    // Calls OnValueChanged with the parameter's current value; false when there is no such parameter.
    bool ReadCurrentValue();

    uint32 GetParamId() const { return mParamId; }
    int32 GetToken() const { return mToken; }
    IParamManager* GetParamManager() const { return mManager; }
    void* GetContext() const { return mContext; }

protected:
    // Without inRegister the derived class calls Register once it is complete: a notification from another
    // thread may arrive as soon as the listener is registered.
    GuiParamController(IParamManager* manager, uint32 id, void* context, bool inRegister);
    void Register();

    IParamManager* mManager;
    uint32 mParamId;
    int32 mToken = -1;
    void* mContext;

private:
    void Unregister();
};
}
