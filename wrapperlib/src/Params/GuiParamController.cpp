/*
 * Connects one GUI control to one parameter of a parameter manager. Registering returns a token,
 * which the controller keeps and passes with its own edits, so that OnParamChanged can drop
 * changes carrying that token. Besides its own parameter, it reacts to the MIDI-assign mode and to
 * the parameter selected for MIDI learn, and forwards each to its own change handler. Every
 * manager call is skipped when no manager was given.
 */
#include "wrapperlib/src/Params/GuiParamController.h"

#include <cmath>
#include <exception>

#include "log/CLog.h"
#include "wrapperlib/src/Params/BaseParameter.h"
#include "wrapperlib/src/Params/IParamManager.h"
#include "wrapperlib/src/Params/InternalParamIds.h"

namespace Velmaro::WrapperLib
{
namespace
{
constexpr const char* kCategory = "internal";

// The float of a value; 0 for a data value (no assertion from inside a notification).
float FloatOf(const ParamValue& value)
{
    // So a data value reads as MIDI assign off, and as a selection match only when mParamId is 0.
    return value.IsFloat() ? value.GetFloat() : 0.0f;
}
}

GuiParamController::GuiParamController(IParamManager* manager, uint32 id, void* context)
    : GuiParamController(manager, id, context, true)
{
}

GuiParamController::GuiParamController(IParamManager* manager, uint32 id, void* context, bool inRegister)
    : mManager(manager), mParamId(id), mContext(context)
{
    // The form taking false lets a caller construct first and call Register later.
    if (inRegister)
        Register();
}

GuiParamController::~GuiParamController()
{
    Unregister();
}

void GuiParamController::Register()
{
    if (mManager == nullptr)
    {
        CLog::LogError(kCategory, "gui param controller without parameter manager ", LOG_NAMED(mParamId));
        return;
    }
    // The manager's return value becomes the token; it is cast to int32 and compared with each
    // incoming token in OnParamChanged.
    mToken = static_cast<int32>(mManager->RegisterListener(mParamId, this));
}

void GuiParamController::Unregister()
{
    if (mManager == nullptr)
        return;
    try
    {
        mManager->UnregisterListener(mParamId, this);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::WrapperLib::GuiParamController::Unregister", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Velmaro::WrapperLib::GuiParamController::Unregister");
    }
}

void GuiParamController::OnParamChanged(uint32 id, const ParamValue& value, int32 token)
{
    // Changes carrying this controller's own token are ignored, whichever id they concern.
    if (token == mToken)
        return;
    if (id == mParamId)
    {
        OnValueChanged(value);
    }
    else if (id == InternalParamIds::kParamIdMidiAssign)
    {
        OnMidiAssignModeChanged(FloatOf(value) > 0.0f);
    }
    else if (id == InternalParamIds::kParamIdCurrentParamIdSelectedForMidiCCAssignment)
    {
        const float selected = FloatOf(value);
        // Compared as wide integers: -1 ("none") must not match the id 0xFFFFFFFF.
        const bool isSelected =
            std::isfinite(selected) && static_cast<int64_t>(std::trunc(selected)) == static_cast<int64_t>(mParamId);
        OnMidiLearnSelectionChanged(isSelected);
    }
}

void GuiParamController::SelectForMidiLearn(uint32 id, bool unassign)
{
    if (mManager != nullptr)
        mManager->SelectParameterForMidiLearn(id, unassign, mContext);
}

void GuiParamController::SetParamId(uint32 newId)
{
    // Order matters. The old id is unregistered before it is replaced, since UnregisterListener is
    // called with mParamId. After registering, the control reads the new parameter's value at once
    // instead of waiting for a change.
    Unregister();
    mParamId = newId;
    Register();
    ReadCurrentValue();
}

bool GuiParamController::SetParamValue(const ParamValue& value)
{
    // The token passed here is the one OnParamChanged filters out.
    return mManager != nullptr && mManager->SendValueToHost(mToken, mParamId, value, false);
}

Steinberg::tresult GuiParamController::BeginEdit()
{
    return mManager != nullptr ? mManager->BeginEdit(mToken, mParamId) : Steinberg::kResultFalse;
}

Steinberg::tresult GuiParamController::EndEdit()
{
    return mManager != nullptr ? mManager->EndEdit(mToken, mParamId) : Steinberg::kResultFalse;
}

bool GuiParamController::ReadCurrentValue()
{
    if (mManager == nullptr)
        return false;
    try
    {
        // CopyParamValue returns the parameter's value by value, and it is handed to
        // OnValueChanged. A std::exception is logged and reported as false.
        OnValueChanged(mManager->CopyParamValue(mParamId));
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::WrapperLib::GuiParamController::ReadCurrentValue", e);
    }
    return false;
}
}
