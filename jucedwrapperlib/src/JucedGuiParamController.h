#pragma once

#include <string>
#include <vector>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jucedwrapperlib/src/JucedMessage.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "wrapperlib/src/Params/GuiParamController.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class IViewControlled;
}

namespace Velmaro::WrapperLib
{
class IMidiAssignmentManager;
class ParameterDescriptor;
}

namespace Velmaro::JucedWrapperLib
{
using WrapperLib::uint32;

// Binds one widget of the editor to one parameter of the edit controller: answers the widget from the
// parameter's description and live value, carries its edits to the controller, and brings every change
// back to the widget on the message thread. While MIDI-assign mode is on it shows the parameter's
// assignment in a small label under the widget and tints the widget.
//
// The widget-side operations run on the message thread; the listener callbacks run on whatever thread
// changed the parameter and touch neither the widget, its binding nor the MIDI-learn state: they post a
// JucedMessage (or handle it at once when they run on the message thread).
class JucedGuiParamController : public WrapperLib::GuiParamController,
                                public JuceVelmaroLib::IParameterController,
                                public juce::MessageListener
{
public:
    JucedGuiParamController(WrapperLib::IParamManager* inParamManager, uint32 inParamId, juce::Component* inComponent,
                            JuceVelmaroLib::DeclarativeUI::IViewControlled* inViewControlled);
    ~JucedGuiParamController() override;
    JucedGuiParamController(const JucedGuiParamController&) = delete;
    JucedGuiParamController& operator=(const JucedGuiParamController&) = delete;

    // ---- GuiParamController
    void OnParamChanged(uint32 inId, const WrapperLib::ParamValue& inValue, int32 inToken) override;
    using GuiParamController::SelectForMidiLearn;
    void OnValueChanged(const WrapperLib::ParamValue& inValue) override;
    void OnMidiAssignModeChanged(bool inOn) override;
    void OnMidiLearnSelectionChanged(bool inSelected) override;
    void OnMidiAssignmentChanged(int32 inController, int32 inChannel, bool inAssigned) override;

    // ---- IParameterController
    float GetValue() override;
    std::string GetDataValue() override;
    bool IsValid() override;
    bool IsList() override;
    int GetItemCount() override;
    bool IsResetable() override;
    float GetResetValue() override;
    std::string GetName() override;
    std::string GetValueText() override;
    std::string GetUnitName() override;
    std::vector<std::string> GetItems() override;
    MappingTools::Mapping GetMapping() override;
    bool IsData() override;
    int GetDataSize() override;
    // Begin and end reach the host only for host-visible parameters; the view hears of both either way.
    bool BeginEdit() override;
    bool EndEdit() override;
    // MIDI learn of the binding's current parameter (or, with inUnassign, removal of its assignment); true
    // while MIDI-assign mode is on and the parameter can be assigned, the widget then ignores the click.
    bool SelectForMidiLearn(bool inUnassign) override;
    // The MIDI-learn frame and tint colour; false when the widget shows no MIDI-learn state.
    bool PaintMidiLearn(juce::Graphics& ioGraphics) override;
    void SetValue(float inValue, bool inNotify) override;
    // Any non-zero flag notifies as SetValue's inNotify does.
    void SetDataValue(const std::string& inData, int inFlags) override;

    // ---- MessageListener
    void handleMessage(const juce::Message& inMessage) override;

    // The label's text for an assignment: "74[1]" for controller 74 on channel 0, empty when none.
    static std::string MidiCCLabelText(int32 inController, int32 inChannel, bool inAssigned);

    const JuceVelmaroLib::DeclarativeUI::SmartComponent& GetMidiCCLabel() const { return mMidiCCLabel; }
    bool IsMidiAssignMode() const { return mIsMidiAssignMode; }
    bool IsSelectedForMidiLearn() const { return mIsSelectedForMidiLearn; }
    int32 GetMidiCC() const { return mMidiCC; }
    int32 GetMidiChannel() const { return mMidiChannel; }

private:
    bool IsMidiAssignable() const;
    // The id of the binding's selected parameter, or this controller's when none is selected.
    uint32 CurrentId() const;
    bool HasCurrentId(int64_t inId) const;
    // Handled at once on the message thread, else posted to it.
    void PostJucedMessage(const JucedMessage& inMessage);
    void Handle(const JucedMessage& inMessage);
    // On the message thread: the label follows when the announced id is this one or the binding's current one.
    void OnMidiAssignmentAnnounced(int64_t inChangedId);
    void RefreshAssignment(uint32 inId);
    // On the message thread: a widget bound to several parameters moves all its active ones when a MIDI
    // controller moves its current one.
    void SendToActiveEntries(int64_t inId, const WrapperLib::ParamValue& inValue);
    WrapperLib::IMidiAssignmentManager* MidiManager() const;
    // The label's place: the bottom 15 pixels of the widget.
    void PlaceLabel();

    // The widget gets its size after it is bound: the label follows every resize.
    class LabelPlacer : public juce::ComponentListener
    {
    public:
        explicit LabelPlacer(JucedGuiParamController& ioOwner) : mOwner(ioOwner) {}
        void componentMovedOrResized(juce::Component& inComponent, bool inWasMoved, bool inWasResized) override;

    private:
        JucedGuiParamController& mOwner;
    };

    juce::Component* mComponent;
    JuceVelmaroLib::DeclarativeUI::IViewControlled* mViewControlled;
    const WrapperLib::ParameterDescriptor* mDescriptor;
    JuceVelmaroLib::DeclarativeUI::SmartComponent mMidiCCLabel{"MidiCCLabel"};
    LabelPlacer mLabelPlacer{*this};
    // Null once the widget is gone (it may go before its binding does).
    juce::Component::SafePointer<juce::Component> mWatchedComponent;
    // Read and written on the message thread only.
    bool mIsSelectedForMidiLearn = false;
    int32 mMidiCC = -1;
    int32 mMidiChannel = 0;
    bool mIsMidiAssignMode = false;
    std::string mMidiCCLabelText;
};
} // namespace Velmaro::JucedWrapperLib
