/*
 * Binds one editor widget to one parameter. Answers the widget from the parameter's descriptor and
 * live value, and carries its edits to the parameter manager. Listener callbacks may arrive on any
 * thread. They turn each event into a JucedMessage through PostJucedMessage, which handles it at
 * once on the message thread and otherwise posts a heap copy that reaches handleMessage and then
 * Handle. Handle is the only place that changes the MIDI-learn fields and the label. The
 * constructor reads the current assignment and attaches the label before it registers any
 * listener, and the destructor unregisters every listener before any member goes away.
 */
#include "jucedwrapperlib/src/JucedGuiParamController.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "log/CLog.h"
#include "wrapperlib/src/Params/BaseParameter.h"
#include "wrapperlib/src/Params/IParamManager.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/Midi/IMidiAssignmentManager.h"

namespace Velmaro::JucedWrapperLib
{
using WrapperLib::IParamManager;
using WrapperLib::ParamValue;
namespace Ids = WrapperLib::InternalParamIds;

namespace
{
// Log category passed to every log call in this file.
constexpr const char* kCategory = "gui";
constexpr juce::uint32 kAssignedTint = 0xFFFF0000u;
constexpr juce::uint32 kUnassignedTint = 0xFF8A2BE2u;
// The alpha applied to whichever tint PaintMidiLearn picks, so the widget still shows through the
// colour.
constexpr float kTintAlpha = 0.5f;

// The internal parameters of MIDI learn, in the order they are listened to.
constexpr uint32 kMidiLearnIds[] = {Ids::kParamIdCurrentParamIdSelectedForMidiCCAssignment,
                                    Ids::kParamIdMidiAssignmentChanged, Ids::kParamIdMidiAssign};

// A binding without its own value text asks the controller again: inside such a call the controller
// answers from its mapping instead of asking once more.
thread_local int tValueTextDepth = 0;

// Scope guard: raises this thread's depth for one call into the binding's GetValueText and lowers
// it again on return or throw. Copying is deleted so one guard can never lower the depth twice.
struct ValueTextCall
{
    ValueTextCall() { ++tValueTextDepth; }
    ~ValueTextCall() { --tValueTextDepth; }
    ValueTextCall(const ValueTextCall&) = delete;
    ValueTextCall& operator=(const ValueTextCall&) = delete;
};

// The float of a value truncated toward zero; false for data, NaN and numbers beyond 32 bits.
bool TruncatedId(const ParamValue& inValue, int64_t& outId)
{
    if (!inValue.IsFloat())
        return false;
    const float number = inValue.GetFloat();
    // Example: 3.7 gives 3, and -1.0 gives -1, the "every assignment" marker that
    // OnMidiAssignmentAnnounced checks for. Infinity, NaN and values beyond the bounds are refused
    // and the message is dropped.
    if (!std::isfinite(number) || number <= -2147483649.0f || number >= 4294967296.0f)
        return false;
    outId = static_cast<int64_t>(std::trunc(number));
    return true;
}
} // namespace

// The order of the body matters: the assignment is read and the label is attached before any
// listener is registered, so no notification can reach a half-built object.
JucedGuiParamController::JucedGuiParamController(IParamManager* inParamManager, uint32 inParamId,
                                                 juce::Component* inComponent,
                                                 JuceVelmaroLib::DeclarativeUI::IViewControlled* inViewControlled)
    : GuiParamController(inParamManager, inParamId, inComponent, false),
      mComponent(inComponent),
      mViewControlled(inViewControlled),
      mDescriptor(&WrapperLib::ParameterDescriptors::GetInstance()->GetDescriptor(inParamId))
{
    // Made here, on the message thread: other threads that post to this listener then only copy it.
    const juce::WeakReference<juce::MessageListener> warm(static_cast<juce::MessageListener*>(this));

    // The label starts from the assignment read here, because only later changes are announced
    // through the listeners.
    if (IsMidiAssignable() && mManager != nullptr)
    {
        // The assignment as it stands: a later change is announced, the current one is not.
        if (WrapperLib::IMidiAssignmentManager* midi = MidiManager())
        {
            // -1 is the "no controller" value that the tests below and PaintMidiLearn check for.
            int32 controller = -1;
            int32 channel = -1;
            midi->FindAssignment(static_cast<int32>(inParamId), controller, channel);
            mMidiCC = controller;
            // Without an assignment the channel drops back to 0, the field's default.
            mMidiChannel = controller != -1 ? channel : 0;
            mMidiCCLabelText = MidiCCLabelText(controller, channel, controller != -1);
            mMidiCCLabel.SetText(mMidiCCLabelText);
        }
    }

    if (mComponent != nullptr)
    {
        // A 10-pixel font, so the text fits the 15-pixel strip that PlaceLabel gives the label.
        mMidiCCLabel.SetFont(mMidiCCLabel.GetFont().withHeight(10.0f));
        // Placed with the widget's size as it is now, which may still be zero; LabelPlacer moves
        // the label on every later resize.
        PlaceLabel();
        // Clicks pass through the label to the widget beneath it.
        mMidiCCLabel.setInterceptsMouseClicks(false, false);
        // addChildComponent leaves the label's visibility as it is; Handle shows or hides the
        // label when assign mode changes.
        mComponent->addChildComponent(mMidiCCLabel, -1);
        // The SafePointer lets the destructor remove the listener only while the widget still
        // exists.
        mWatchedComponent = mComponent;
        mComponent->addComponentListener(&mLabelPlacer);
    }
    // Last: from here on other threads may call in.
    if (IsMidiAssignable() && mManager != nullptr)
        for (const uint32 id : kMidiLearnIds)
            mManager->RegisterListener(id, this);
    Register();
}

JucedGuiParamController::~JucedGuiParamController()
{
    // Null when the widget was destroyed first; its listener list then no longer exists.
    if (juce::Component* watched = mWatchedComponent.getComponent())
        watched->removeComponentListener(&mLabelPlacer);
    if (mManager == nullptr)
        return;
    // Every registration goes before any part of this object does: a notification running on another
    // thread is waited for, and none starts afterwards.
    try
    {
        // Mirrors the constructor: the three learn ids are unregistered only when they were
        // registered, that is, for assignable parameters.
        if (IsMidiAssignable())
            for (const uint32 id : kMidiLearnIds)
                mManager->UnregisterListener(id, this);
        // The controller's own parameter id is unregistered here as well, inside the same try.
        mManager->UnregisterListener(mParamId, this);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::JucedWrapperLib::JucedGuiParamController::~JucedGuiParamController", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Velmaro::JucedWrapperLib::JucedGuiParamController::~JucedGuiParamController");
    }
    // The base has nothing left to unregister.
    mManager = nullptr;
}

void JucedGuiParamController::PlaceLabel()
{
    if (mComponent != nullptr)
        mMidiCCLabel.setBounds(0, mComponent->getHeight() - 15, mComponent->getWidth(), 15);
}

void JucedGuiParamController::LabelPlacer::componentMovedOrResized(juce::Component& /*inComponent*/,
                                                                   bool /*inWasMoved*/, bool inWasResized)
{
    // The label's bounds are relative to the widget, so a move alone needs no change.
    if (inWasResized)
        mOwner.PlaceLabel();
}

bool JucedGuiParamController::IsMidiAssignable() const
{
    return mDescriptor->mMidiAssignable;
}

WrapperLib::IMidiAssignmentManager* JucedGuiParamController::MidiManager() const
{
    // Null when the manager is gone, including after the destructor has cleared it.
    return mManager != nullptr ? mManager->GetMidiAssignmentManager() : nullptr;
}

uint32 JucedGuiParamController::CurrentId() const
{
    // A binding with several parameters selects one by index; a negative or out-of-range index
    // falls back to this controller's own id.
    if (mViewControlled != nullptr)
    {
        const int index = mViewControlled->GetCurrentIndex();
        if (index >= 0 && static_cast<std::size_t>(index) < mViewControlled->GetParamCount())
            return mViewControlled->GetParamIdByIndex(index);
    }
    return mParamId;
}

bool JucedGuiParamController::HasCurrentId(int64_t inId) const
{
    // Without a binding nothing matches, not even this controller's own id; callers compare
    // mParamId on their own.
    if (mViewControlled == nullptr)
        return false;
    const int index = mViewControlled->GetCurrentIndex();
    return index >= 0 && static_cast<std::size_t>(index) < mViewControlled->GetParamCount() &&
           static_cast<int64_t>(mViewControlled->GetParamIdByIndex(index)) == inId;
}

std::string JucedGuiParamController::MidiCCLabelText(int32 inController, int32 inChannel, bool inAssigned)
{
    if (!inAssigned)
        return {};
    return std::to_string(inController) + "[" + std::to_string(static_cast<int64_t>(inChannel) + 1) + "]";
}

// ---- the road back

void JucedGuiParamController::OnParamChanged(uint32 inId, const ParamValue& inValue, int32 inToken)
{
    try
    {
        // The announcement's value carries, as a float, the id whose assignment changed; a data
        // value or an out-of-range number is dropped.
        if (inId == Ids::kParamIdMidiAssignmentChanged)
        {
            JucedMessage message(JucedMessage::kMidiAssignmentAnnounced);
            if (TruncatedId(inValue, message.mChangedId))
                PostJucedMessage(message);
        }
        // A MIDI controller moved a parameter. Its value goes into the message so that
        // SendToActiveEntries can pass it on later on the message thread.
        if (inToken == WrapperLib::kTokenMidiController)
        {
            JucedMessage message(JucedMessage::kMidiControllerValue);
            message.mChangedId = inId;
            message.mValue = inValue;
            PostJucedMessage(message);
        }
        // The base handling runs after either message is posted, whatever the id or token.
        GuiParamController::OnParamChanged(inId, inValue, inToken);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::JucedWrapperLib::JucedGuiParamController::OnParamChanged", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Velmaro::JucedWrapperLib::JucedGuiParamController::OnParamChanged");
    }
}

void JucedGuiParamController::OnMidiAssignmentAnnounced(int64_t inChangedId)
{
    // -1: every assignment may have changed (another configuration, an import).
    if (inChangedId == -1)
        RefreshAssignment(CurrentId());
    else if (inChangedId == static_cast<int64_t>(mParamId) || HasCurrentId(inChangedId))
        RefreshAssignment(static_cast<uint32>(inChangedId));
}

void JucedGuiParamController::RefreshAssignment(uint32 inId)
{
    WrapperLib::IMidiAssignmentManager* midi = MidiManager();
    if (midi == nullptr)
        return;
    int32 controller = -1;
    int32 channel = -1;
    midi->FindAssignment(static_cast<int32>(inId), controller, channel);
    // Goes through OnMidiAssignmentChanged, which always posts, so the label changes on a later
    // pass of the message loop even when this runs on the message thread.
    OnMidiAssignmentChanged(controller, channel, controller != -1);
}

void JucedGuiParamController::SendToActiveEntries(int64_t inId, const ParamValue& inValue)
{
    // Only a move of the binding's current parameter spreads; a move of any other parameter stops
    // here.
    if (mManager == nullptr || mViewControlled == nullptr || !HasCurrentId(inId))
        return;
    // The message's own copy: the value notified was the parameter's, which the first send replaces.
    const ParamValue& copy = inValue;
    const std::size_t count = mViewControlled->GetParamCount();
    for (std::size_t i = 0; i < count; ++i)
    {
        const int index = static_cast<int>(i);
        // Every entry flagged as notified gets the same value, the current one included when it is
        // flagged. The internal token is not kTokenMidiController, so a notification that these
        // sends cause does not post another controller-value message from OnParamChanged.
        if (mViewControlled->IsNotified(index))
            mManager->SendValueToHost(WrapperLib::kTokenInternal, mViewControlled->GetParamIdByIndex(index), copy,
                                      false);
    }
}

void JucedGuiParamController::OnValueChanged(const ParamValue& /*inValue*/)
{
    // The value is ignored; UpdateView makes the view read it again through GetValue.
    PostJucedMessage(JucedMessage(JucedMessage::kUpdateView));
}

void JucedGuiParamController::OnMidiAssignModeChanged(bool inOn)
{
    // Controls that cannot be assigned never change their mode state or label.
    if (!IsMidiAssignable())
        return;
    JucedMessage message(JucedMessage::kMidiAssignModeChanged);
    message.mAssignMode = inOn;
    PostJucedMessage(message);
}

void JucedGuiParamController::OnMidiLearnSelectionChanged(bool inSelected)
{
    if (!IsMidiAssignable())
        return;
    JucedMessage message(JucedMessage::kRepaint);
    message.mSelected = inSelected;
    PostJucedMessage(message);
}

void JucedGuiParamController::OnMidiAssignmentChanged(int32 inController, int32 inChannel, bool inAssigned)
{
    if (!IsMidiAssignable())
        return;
    // Always posted, also from the message thread.
    auto* message = new JucedMessage(JucedMessage::kUpdateMidiCCLabel);
    message->mMidiCC = inController;
    message->mMidiChannel = inChannel;
    message->mAssigned = inAssigned;
    // JUCE's postMessage takes over the heap message and delivers it to handleMessage on the
    // message thread.
    postMessage(message);
}

void JucedGuiParamController::PostJucedMessage(const JucedMessage& inMessage)
{
    // Before the framework's message manager exists, this is null and the message is posted rather
    // than handled.
    const juce::MessageManager* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager != nullptr && manager->isThisTheMessageThread())
    {
        Handle(inMessage);
        return;
    }
    // A heap copy, field by field, because the caller's message lives on its stack.
    auto* message = new JucedMessage(inMessage.mType);
    message->mMidiCC = inMessage.mMidiCC;
    message->mMidiChannel = inMessage.mMidiChannel;
    message->mAssigned = inMessage.mAssigned;
    message->mAssignMode = inMessage.mAssignMode;
    message->mSelected = inMessage.mSelected;
    message->mChangedId = inMessage.mChangedId;
    message->mValue = inMessage.mValue;
    postMessage(message);
}

void JucedGuiParamController::handleMessage(const juce::Message& inMessage)
{
    // dynamic_cast skips any message that is not a JucedMessage.
    if (const auto* message = dynamic_cast<const JucedMessage*>(&inMessage))
        Handle(*message);
}

void JucedGuiParamController::Handle(const JucedMessage& inMessage)
{
    try
    {
        switch (inMessage.mType)
        {
        case JucedMessage::kUpdateView:
            if (mViewControlled != nullptr)
                mViewControlled->UpdateView(mParamId);
            break;
        case JucedMessage::kUpdateMidiCCLabel:
            // mMidiCC is kept for PaintMidiLearn, which picks the tint by it.
            mMidiCC = inMessage.mMidiCC;
            mMidiChannel = inMessage.mMidiChannel;
            mMidiCCLabelText = MidiCCLabelText(inMessage.mMidiCC, inMessage.mMidiChannel, inMessage.mAssigned);
            mMidiCCLabel.SetText(mMidiCCLabelText);
            mMidiCCLabel.repaint();
            if (mComponent != nullptr)
                mComponent->repaint();
            break;
        case JucedMessage::kRepaint:
            mIsSelectedForMidiLearn = inMessage.mSelected;
            if (mComponent != nullptr)
                mComponent->repaint();
            break;
        case JucedMessage::kMidiAssignModeChanged:
            mIsMidiAssignMode = inMessage.mAssignMode;
            // The label is visible only while assign mode is on.
            mMidiCCLabel.setVisible(mIsMidiAssignMode);
            if (mComponent != nullptr)
                mComponent->repaint();
            break;
        case JucedMessage::kMidiAssignmentAnnounced:
            OnMidiAssignmentAnnounced(inMessage.mChangedId);
            break;
        case JucedMessage::kMidiControllerValue:
            SendToActiveEntries(inMessage.mChangedId, inMessage.mValue);
            break;
        default:
            CLog::LogInfo(kCategory, "case not found ", inMessage.mType, " on JucedMessage::Type enum");
            break;
        }
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kCategory, "Velmaro::JucedWrapperLib::JucedGuiParamController::handleMessage", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kCategory, "Velmaro::JucedWrapperLib::JucedGuiParamController::handleMessage");
    }
}

// ---- the widget's questions

float JucedGuiParamController::GetValue()
{
    // 0 when the manager is gone or the parameter holds data instead of a float.
    if (mManager == nullptr)
        return 0.0f;
    const ParamValue value = mManager->CopyParamValue(mParamId);
    return value.IsFloat() ? value.GetFloat() : 0.0f;
}

std::string JucedGuiParamController::GetDataValue()
{
    if (mManager == nullptr)
        return {};
    const ParamValue value = mManager->CopyParamValue(mParamId);
    if (value.IsFloat())
    {
        const float number = value.GetFloat();
        // A float comes back as the raw bytes of its value, sizeof(float) of them.
        return std::string(reinterpret_cast<const char*>(&number), sizeof(number));
    }
    if (value.GetData() == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(value.GetData()), static_cast<std::size_t>(value.GetDataSize()));
}

bool JucedGuiParamController::IsValid()
{
    // A descriptor without a name counts as an invalid parameter.
    return !mDescriptor->mName.empty();
}

bool JucedGuiParamController::IsList()
{
    return mDescriptor->mIsList;
}

int JucedGuiParamController::GetItemCount()
{
    return static_cast<int>(mDescriptor->mItems.size());
}

bool JucedGuiParamController::IsResetable()
{
    return mDescriptor->mResetable;
}

float JucedGuiParamController::GetResetValue()
{
    return mDescriptor->mResetValue;
}

std::string JucedGuiParamController::GetName()
{
    return mDescriptor->mName;
}

std::string JucedGuiParamController::GetValueText()
{
    const int count = GetItemCount();
    const float value = GetValue();
    if (count > 0)
    {
        // Example: 4 items and value 0.6 give position 2.4 and item 2. Value 1.0 gives position 4,
        // which is clamped to the last item, 3.
        const double position = static_cast<double>(count) * static_cast<double>(value);
        // NaN and negative values have no item.
        if (position >= 0.0)
        {
            const int item = position >= static_cast<double>(count) ? count - 1 : static_cast<int>(position);
            return mDescriptor->mItems[static_cast<std::size_t>(item)];
        }
    }
    if (mViewControlled == nullptr)
        return {};
    // The binding's GetValueText may call back into this method. The nested call sees depth 1 and
    // formats the value through the descriptor's mapping, which ends the recursion.
    if (tValueTextDepth > 0)
        return mDescriptor->mMapping.ToText(mDescriptor->mMapping.ToPlain(value));
    const ValueTextCall call;
    // The unit follows after a space, even when the unit name is empty.
    return mViewControlled->GetValueText(mParamId) + " " + GetUnitName();
}

std::string JucedGuiParamController::GetUnitName()
{
    return mDescriptor->mUnitName;
}

std::vector<std::string> JucedGuiParamController::GetItems()
{
    return mDescriptor->mItems;
}

MappingTools::Mapping JucedGuiParamController::GetMapping()
{
    return mDescriptor->mMapping;
}

bool JucedGuiParamController::IsData()
{
    return mDescriptor->mData.IsData();
}

int JucedGuiParamController::GetDataSize()
{
    return static_cast<int>(mDescriptor->mData.GetDataSize());
}

// ---- the widget's edits

bool JucedGuiParamController::BeginEdit()
{
    // The host knows no internal parameter.
    if (!Ids::IsInternalParam(mParamId))
        GuiParamController::BeginEdit();
    // The view hears of the edit for internal parameters too.
    if (mManager != nullptr)
        mManager->ViewNotification2(mParamId, mComponent);
    return true;
}

bool JucedGuiParamController::EndEdit()
{
    if (!Ids::IsInternalParam(mParamId))
        GuiParamController::EndEdit();
    if (mManager != nullptr)
        mManager->ViewNotification3(mParamId, mComponent);
    return true;
}

bool JucedGuiParamController::SelectForMidiLearn(bool inUnassign)
{
    // A control learn cannot assign (learn's own switch among them) shows no tint and keeps working: taking
    // its press would leave learn on for good.
    if (!IsMidiAssignable())
        return false;
    // Learn targets the current id, so a bound widget assigns the parameter it now displays; the
    // base overload does the selection.
    SelectForMidiLearn(CurrentId(), inUnassign);
    WrapperLib::IMidiAssignmentManager* midi = MidiManager();
    return midi != nullptr && midi->IsMidiAssignModeOn();
}

bool JucedGuiParamController::PaintMidiLearn(juce::Graphics& ioGraphics)
{
    // Component::isEnabled also asks every parent.
    WrapperLib::IMidiAssignmentManager* midi = MidiManager();
    // Component::isEnabled also asks every parent.
    if (midi == nullptr || !midi->IsMidiAssignModeOn() || !IsMidiAssignable() || mComponent == nullptr ||
        !mComponent->isEnabled())
        return false;
    // The selected control gets a rounded frame 1 pixel in from its edge, with corner radius 1 and
    // line width 2.
    if (mIsSelectedForMidiLearn)
    {
        ioGraphics.setColour(juce::Colours::black);
        ioGraphics.drawRoundedRectangle(1.0f, 1.0f, static_cast<float>(mComponent->getWidth() - 1),
                                        static_cast<float>(mComponent->getHeight() - 1), 1.0f, 2.0f);
    }
    // Only the colour is set here, by whether a controller is assigned; drawing with it is up to
    // the caller.
    const juce::Colour tint(mMidiCC != -1 ? kAssignedTint : kUnassignedTint);
    ioGraphics.setColour(tint.withAlpha(kTintAlpha));
    return true;
}

void JucedGuiParamController::SetValue(float inValue, bool inNotify)
{
    // Logs every widget edit, with the parameter's name and id.
    CLog::LogInfo(kCategory, "Gui change to ", inValue, " - update value for parameter ", GetName(), " id:", mParamId);
    ParamValue value;
    value.SetFloat(inValue);
    SetParamValue(value);
    // Without inNotify only the parameter changes; neither the manager's view notification nor the
    // widget's view hears of it.
    if (!inNotify)
        return;
    if (mManager != nullptr)
        mManager->ViewNotification1(mParamId, mComponent);
    if (mViewControlled != nullptr)
        mViewControlled->UpdateView(mParamId);
}

void JucedGuiParamController::SetDataValue(const std::string& inData, int inFlags)
{
    ParamValue value;
    // Data over kMaxDataByteSize is refused before SetData is tried; SetData can refuse on its own
    // as well, and in both cases the parameter keeps its value.
    if (inData.size() > static_cast<std::size_t>(ParamValue::kMaxDataByteSize) ||
        !value.SetData(inData.data(), static_cast<int32>(inData.size())))
    {
        CLog::LogError(kCategory, "data value of ", inData.size(), " bytes refused for parameter id:", mParamId);
        return;
    }
    SetParamValue(value);
    // Zero flags set the parameter without notifying anyone.
    if (inFlags == 0)
        return;
    if (mManager != nullptr)
        mManager->ViewNotification1(mParamId, mComponent);
    if (mViewControlled != nullptr)
        mViewControlled->UpdateView(mParamId);
}
} // namespace Velmaro::JucedWrapperLib
