#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "wrapperlib/src/Params/IParamListener.h"
#include "wrapperlib/src/Params/IParamManager.h"
#include "wrapperlib/src/Params/IParametersModifier.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/VST3/Controller/IControllerView.h"
#include "wrapperlib/src/VST3/Midi/IMidiAssignmentManager.h"
#include "wrapperlib/src/VST3/PresetStore/PresetManager.h"

namespace Velmaro::WrapperLib
{
class BaseParameter;
class InternalParam;
class VstParam;

// The plug-in's edit controller: parameters, MIDI learn and MIDI configurations, preset store, state,
// editor view and the messages exchanged with the audio component.
//
// Threads: the host's UI thread calls almost everything; notify runs on the thread the processor sends
// from. Parameter values, listener lists and the parameter objects are guarded by one recursive mutex,
// held while listeners are told of a change: a listener must not wait for another thread that may call
// into the controller.
class BaseController : public Steinberg::Vst::EditControllerEx1,
                       public Steinberg::Vst::IMidiMapping,
                       public IParamManager,
                       public IMidiAssignmentManager,
                       public IParamListener,
                       public IParametersModifier,
                       public IPresetManagerOwner
{
public:
    using tresult = Steinberg::tresult;
    using ParamID = Steinberg::Vst::ParamID;

    // Class factory function of the controller class: the new object's IEditController part, or null.
    static Steinberg::FUnknown* createInstance(void* inContext);

    // Finds the contents file and the skin file beside the module.
    BaseController();
    // Uses the given contents and skin files.
    BaseController(const std::string& inParamXML, const std::string& inGUIXML);
    ~BaseController() override;

    // ---- IPluginBase, IConnectionPoint
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;
    tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    // Never releases the message: the sender keeps its own reference.
    tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // ---- IEditController, IEditController2
    tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    // The SDK base indexes its tables unchecked (an exception or worse for a bad index): refused here.
    tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    // The MIDI CC helpers count and convert like built parameters, whether built yet or not.
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    tresult PLUGIN_API getParamStringByValue(ParamID tag, Steinberg::Vst::ParamValue valueNormalized,
                                             Steinberg::Vst::String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID tag, Steinberg::Vst::TChar* string,
                                             Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(ParamID tag,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(ParamID tag,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::Parameter* getParameterObject(ParamID tag) override;
    tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(ParamID tag) override;
    tresult PLUGIN_API setParamNormalized(ParamID tag, Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    tresult PLUGIN_API openAboutBox(Steinberg::TBool onlyCheck) override;

    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;
    void editorAttached(Steinberg::Vst::EditorView* editor) override;
    void editorRemoved(Steinberg::Vst::EditorView* editor) override;

    // ---- IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                   Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                   ParamID& id) override;

    // ---- own operations
    // The parameter assigned to (controller, channel) in the current configuration, -1 when none.
    virtual int32 GetParamIdAssignedTo(int32 inController, int32 inChannel);
    virtual bool IsMidiCCAssignable(int32 inController, int32 inChannel);
    // The learn step: with MIDI-assign mode on and a parameter selected, assigns it to the controller.
    virtual void MIDICCAssignmentParamChanged(int32 inController, int32 inChannel);
    virtual void RemoveAllUnits();
    // Sends one internal value to the processor as a message.
    virtual bool SendMessageToProcessor(const void* inData, uint32 inByteSize, uint32 inParamId);
    // A value the processor sent: stored and shown (token 2), never sent back.
    virtual bool ApplyInternalParameter(const void* inData, uint32 inByteSize, uint32 inParamId);
    virtual Steinberg::Vst::ParameterContainer& GetParameters() { return parameters; }
    virtual void ShowMidiAssignDialog(uint32 inParamId, juce::Component* inComponent);
    virtual void HideMidiAssignDialog();

    // ---- IParamManager
    IMidiAssignmentManager* GetMidiAssignmentManager() override { return this; }
    tresult BeginEdit(int32 token, uint32 id) override;
    tresult EndEdit(int32 token, uint32 id) override;
    bool SendValueToHost(int32 token, uint32 id, const ParamValue& value, bool unused = false) override;
    void ViewNotification1(uint32 id, juce::Component* widget) override;
    void ViewNotification2(uint32 id, juce::Component* widget) override;
    void ViewNotification3(uint32 id, juce::Component* widget) override;
    uint32 RegisterListener(uint32 id, IParamListener* listener) override;
    void UnregisterListener(uint32 id, IParamListener* listener) override;
    BaseParameter& GetParamInterface(uint32 id) override;
    ParamValue CopyParamValue(uint32 id) override;
    void SelectParameterForMidiLearn(uint32 id, bool unassign, void* context) override;

    // ---- IMidiAssignmentManager
    void SetLastSelectedParameterId(uint32 inParamId, bool inUnassign, juce::Component* inComponent) override;
    bool IsMidiAssignModeOn() override;
    int32 FindAssignment(int32 inParamId, int32& outController, int32& outChannel) override;
    bool EnableAssignment(bool inOn, int32 inController, int32 inChannel) override;
    bool SetMIDICCRelative(bool inRelative, int32 inController, int32 inChannel) override;
    bool SetMIDICCAssigned(int32 inParamId, int32 inController, int32 inChannel) override;
    bool IsBankSelectController(int32 inController) override;

    // ---- IParamListener: the controller's own part hears nothing.
    void OnParamChanged(uint32 id, const ParamValue& value, int32 token) override {}

    // ---- IParametersModifier
    float GetVstValue(uint32 inParamId) override;
    void SetVstValue(uint32 inParamId, float inValue, int32 inSenderToken) override;
    void GetInternalValue(uint32 inParamId, uint32& outByteSize, const void*& outData) override;
    bool SetInternalValue(uint32 inParamId, uint32 inByteSize, const void* inData, int32 inSenderToken) override;

    // ---- IPresetManagerOwner
    bool GetInternalParamIdByName(const std::string& inName, uint32& outId) const override;

    // ---- parameters
    void CreateParameters();
    // Null (logged) for an id without parameter.
    BaseParameter* GetParameter(uint32 inParamId);
    VstParam* GetVstParameter(uint32 inParamId);
    InternalParam* GetInternalParameter(uint32 inParamId);
    // A copy of the parameter's value, taken under the parameters' lock: the way to read a value that
    // the processor's thread may be changing. False (logged) for an id without parameter.
    bool GetParamValue(uint32 inParamId, ParamValue& outValue);
    // Tell every parameter's listeners its current value (token 2); answer how many listeners heard.
    int32 NotifyAllVstParameters();
    int32 NotifyAllInternalParameters();
    std::string DumpVstParameters();

    PresetManager* GetPresetManager() const { return mPresetManager.get(); }
    const std::string& GetParamXMLPath() const { return mParamXML; }
    const std::string& GetGUIXMLPath() const { return mGUIXML; }

    // How createView builds the editor; none until the editor is available.
    static void SetViewFactory(ControllerViewFactory inFactory);
    // How the controller waits between paced preset-load sends (milliseconds); a sleep by default.
    using PauseFunction = void (*)(int inMilliseconds);
    static void SetPresetLoadPause(PauseFunction inPause);
    // Resets the process-wide pacing counters.
    static void ResetPresetLoadPacing();

    OBJ_METHODS(BaseController, EditControllerEx1)
    DEFINE_INTERFACES
        DEF_INTERFACE(IMidiMapping)
    END_DEFINE_INTERFACES(EditControllerEx1)
    REFCOUNT_METHODS(EditControllerEx1)

private:
    void FindFiles();
    tresult InitializeSteps(Steinberg::FUnknown* context);
    void LoadMidiConfigurations(const std::string& inResources);
    // Whether a MIDI assignment read from a file may drive the parameter: one of the instrument's own
    // host-visible parameters, neither internal nor a MIDI CC helper.
    bool IsAssignmentTarget(int32 inParamId);
    void SaveMidiConfigurations();
    void DeleteInternalParameters();
    // The MIDI CC helpers differ only in id and name: one model object answers for all of them, and a
    // helper's own object is built the first time something asks for it by id (a listener, a reset).
    bool SetUpMidiHelpers(uint32 inFirst, std::size_t inCount);
    void ReleaseMidiHelpers();
    bool IsDeferredHelper(uint32 inId) const;
    VstParam* GetMidiHelper(uint32 inId);
    Steinberg::Vst::Parameter* FindSdkParameter(uint32 inId);

    tresult OnMidiHelperChanged(uint32 inHelperId, double inValue, int32 inFirstHelper);
    void ResetHelperOfAssignment(uint32 inParamId);
    void SetInternalFloat(uint32 inParamId, float inValue, int32 inSenderToken);
    void TellHostAssignmentsChanged();
    void PacePresetLoadSend();
    tresult ApplyStateRecordFromStream(Steinberg::IBStream* state, bool inSetCurrentPreset, const char* inMethod);

    std::string mParamXML;
    std::string mGUIXML;
    IControllerView* mPlugView = nullptr;
    // The address the host knows the view by; compared, never called, once the view may be gone.
    Steinberg::IPlugView* mPlugViewHandle = nullptr;
    // Every view made here that was not destroyed yet (a host may open another before closing the
    // first): terminate tells each one to let go of the controller.
    std::vector<std::pair<IControllerView*, Steinberg::IPlugView*>> mOpenViews;
    uint32 mNextListenerToken = kFirstListenerToken;
    std::vector<InternalParam*> mInternalParameters;
    // Owned references (released by ReleaseMidiHelpers). mHelpers: index = id - mFirstHelper, null until
    // built; empty when every helper is an ordinary member of `parameters`.
    VstParam* mHelperModel = nullptr;
    std::vector<VstParam*> mHelpers;
    uint32 mFirstHelper = 0;
    std::map<std::string, uint32> mInternalParamIds;
    std::unique_ptr<PresetManager> mPresetManager;
    Steinberg::IPtr<Steinberg::Vst::HostAttributeList> mStagingAttributes;
    std::mutex mStagingMutex;

    // Where this controller found its resources, set by initialize.
    std::string mResourcesFolder;
    // The "tmp" folder in the user data folder (ending in "/"); empty when it could not be made.
    std::string mWorkingFolder;
    // The MIDI configurations were loaded by initialize, so terminate may save them.
    bool mMidiConfigsLoaded = false;
    // The user copy could not be read: it is kept until the user changes a configuration.
    bool mUserMidiCopyDamaged = false;
    // The user copy was read: while nothing changes it already holds what terminate would write.
    bool mUserMidiCopyRead = false;
    uint64_t mMidiChangesAtLoad = 0;

    // Copies of internal values as handed out by GetInternalValue, index = id & 0x7FFFFFFF: the
    // parameter's own bytes may be replaced at any time by a value arriving from the processor.
    std::vector<float> mInternalFloatOut;
    std::vector<std::vector<uint8_t>> mInternalDataOut;

    mutable std::recursive_mutex mParamMutex;
};
}
