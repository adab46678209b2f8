/*
 * Implements the wrapper's VST3 edit controller. It locates the parameter and GUI description
 * files, and in initialize it builds the parameters, presets and MIDI configurations. It relays
 * internal parameter messages to and from the processor and tracks every editor view handed to the
 * host. terminate detaches views, saves the MIDI configurations once and deletes the parameters.
 * mParamMutex guards the preset manager and parameter objects against lookups made while a message
 * is handled, mStagingMutex guards the attribute list shared by outgoing messages, and the view
 * factory is one process-wide atomic pointer.
 */
#include "wrapperlib/src/VST3/BaseController.h"

#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "log/CLog.h"
#include "log/InstanceCounter.h"
#include "log/PathTools.h"
#include "log/Resources.h"
#include "wrapperlib/src/Params/InternalParam.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/Controller/ControllerGui.h"
#include "wrapperlib/src/VST3/PresetStore/DefaultPreset.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"
#include "wrapperlib/src/VelmaroProcessor/ParamMessage.h"

namespace Velmaro::WrapperLib
{
using namespace Steinberg;

namespace
{
// One file name serves the factory copy in the bundle, the user copy in the working folder and the
// former user location.
constexpr const char* kMidiFileName = "plugin.prefmidi.xml";

// Shared by every controller in the process and stored and read atomically. Only views created
// after a store see the new factory.
std::atomic<ControllerViewFactory> sViewFactory{nullptr};

// Where versions that wrote into the bundle kept the user copy: read once when the user data folder has
// none yet, so an upgrade keeps the user's configurations.
std::string FormerUserMidiFile(const std::string& inResources)
{
    // With resources at R, whose parent folder is P, this gives P/tmp/plugin.prefmidi.xml.
    return GetParentFolderPath(inResources) + "/tmp/" + kMidiFileName;
}

// Something (of any kind) is at the path; never opens it.
bool Exists(const std::string& inPath)
{
    struct stat info;
    // lstat does not follow a symbolic link, so a link counts as present even when its target is
    // missing.
    return ::lstat(inPath.c_str(), &info) == 0;
}
}

void BaseController::SetViewFactory(ControllerViewFactory inFactory)
{
    sViewFactory.store(inFactory);
}

// ---- creation and destruction

FUnknown* BaseController::createInstance(void* /*inContext*/)
{
    LOG_IN("init", "Velmaro::WrapperLib::BaseController::createInstance");
    try
    {
        // Any exception from construction, including one from FindFiles, is logged below and the
        // host gets null instead.
        return static_cast<Vst::IEditController*>(new BaseController());
    }
    catch (...)
    {
        CLog::LogError("internal", "could not create instance of controller\n");
    }
    return nullptr;
}

BaseController::BaseController() : mStagingAttributes(owned(new Vst::HostAttributeList()))
{
    LOG_IN("init", "Velmaro::WrapperLib::BaseController::BaseController", static_cast<const void*>(this));
    InstanceCounter::AddInstance();
    // Only the default constructor looks the files up. The other constructor takes both paths as
    // given.
    FindFiles();
}

BaseController::BaseController(const std::string& inParamXML, const std::string& inGUIXML)
    : mParamXML(inParamXML), mGUIXML(inGUIXML), mStagingAttributes(owned(new Vst::HostAttributeList()))
{
    LOG_IN("init", "Velmaro::WrapperLib::BaseController::BaseController", static_cast<const void*>(this));
    InstanceCounter::AddInstance();
}

void BaseController::FindFiles()
{
    // A module file named Foo.ext leads to Foo.xml and Foo_gui.xml, both looked up through the
    // Resources singleton.
    const std::string moduleName = RemoveExtension(GetFileNameOfPath(GetModuleFilePath()));
    Resources* resources = Resources::GetInstance();

    const std::string filename = moduleName + ".xml";
    bool fileStatus = resources->FindFile(filename, mParamXML);
    LOG_CHECK(fileStatus, "description", "[XML] File not found, unlock and exit.", LOG_NAMED(filename),
              LOG_NAMED(mParamXML));

    const std::string filename_gui = moduleName + "_gui.xml";
    fileStatus = resources->FindFile(filename_gui, mGUIXML);
    LOG_CHECK(fileStatus, "description", "[XML] File not found, unlock and exit.", LOG_NAMED(filename_gui),
              LOG_NAMED(mGUIXML));
}

BaseController::~BaseController()
{
    try
    {
        CLog::Log("exit", CLog::kDebug, "In : ", LOG_WHERE("Velmaro::WrapperLib::BaseController::~BaseController"),
                  static_cast<const void*>(this), " FirstCtorLastDtor::Id ", InstanceCounter::GetCount());
        // terminate clears mPlugView, so a non-null one here means the controller is destroyed
        // without having been terminated.
        LOG_CHECK(mPlugView == nullptr, "internal", "PlugView should have been reset in terminate");
        // A controller whose initialize failed and that was never terminated still lets the GUI go.
        while (ControllerGui::IsGuiOwner(this))
            ControllerGui::JuceGuiShutdown(this);
        {
            // This is the same lock that initialize and terminate take around the parameters and
            // the preset manager.
            std::lock_guard<std::recursive_mutex> lock(mParamMutex);
            DeleteInternalParameters();
            mPresetManager.reset();
        }
        // The log writer thread is stopped last, after everything above that may still log.
        CLog::GetInstance()->StopThread();
    }
    catch (...)
    {
        // Reported, and the writer stopped again after the report (the module may be unloaded next).
        LOG_ASSERT_QUIETLY(false, "internal", "unknown exception in ~BaseController");
    }
    // Kept outside the try so the instance count drops even when the body threw.
    InstanceCounter::RemoveInstance("Last Destructor BaseController");
}

// ---- initialize and terminate

tresult PLUGIN_API BaseController::initialize(FUnknown* context)
{
    try
    {
        // All the work sits in InitializeSteps so that no exception crosses into the host. Any
        // thrown one ends as kResultFalse.
        return InitializeSteps(context);
    }
    catch (const std::exception& e)
    {
        LOG_ASSERT_QUIETLY(false, "internal", e.what());
    }
    catch (...)
    {
        LOG_ASSERT_QUIETLY(false, "internal", "unknown exception in initialize");
    }
    return kResultFalse;
}

tresult BaseController::InitializeSteps(FUnknown* context)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::initialize";
    LOG_IN("init", kMethod);
    CLog::LogNotice("description", "VST3 64 bits");

    // Registers only: the GUI layer starts with the first view.
    ControllerGui::JuceGuiInitialise(this);

    // If this fails, the GUI registration made just above stays in place until the destructor's
    // release loop.
    const tresult baseResult = EditControllerEx1::initialize(context);
    if (baseResult != kResultOk)
        return baseResult;

    addUnit(new Vst::Unit(STR16("Root"), Vst::kRootUnitId, Vst::kNoParentUnitId, Vst::kNoProgramListId));

    auto loader = std::make_unique<ContentLoader>();
    // Only a kResultFailed outcome stops initialize. Any other result of the load goes on to
    // CreateParameters.
    if (MultiThreadLoader::Load(loader.get(), mParamXML) == MultiThreadLoader::kResultFailed)
        return kResultFalse;

    CreateParameters();

    // The resources folder is the folder holding the parameter XML, and the preset folder sits one
    // level above it.
    const std::string resources = GetParentFolderPath(mParamXML);
    CLog::LogNotice("description", "Set Resources Folder to : ", resources);
    Resources::GetInstance()->SetResourcesFolder(resources);
    mResourcesFolder = resources;

    const std::string above = GetParentFolderPath(resources);
    // What the plug-in writes lives in the user data folder; the bundle may be read-only.
    mWorkingFolder.clear();
    // Cleared first, so a failed creation leaves it empty, which both the MIDI load and the MIDI
    // save read as having no user folder.
    if (!Resources::GetInstance()->CreateUserDataFolder("tmp", mWorkingFolder))
        Resources::GetInstance()->ReportNoUserDataFolder("description");

    {
        // The manager is configured completely before it is published under mParamMutex, so a
        // thread holding that lock never sees one without its folders.
        auto store = std::make_unique<PresetManager>(this, this);
        // "Factory" from the bundle, "User" from the user data folder (none when that is unknown).
        const std::string userData = Resources::GetInstance()->GetUserDataFolder();
        store->SetPresetFolders(above + "/preset", userData.empty() ? std::string() : userData + "preset");
        std::lock_guard<std::recursive_mutex> lock(mParamMutex);
        mPresetManager = std::move(store);
    }
    mPresetManager->RefreshPresets();

    // Must follow the working folder setup above, because it reads mWorkingFolder to find the user
    // copy.
    LoadMidiConfigurations(resources);

    JuceVelmaroLib::PresetDataId defaultId;
    // defaultId is passed to InitFromPreset together with the factory preset folder and then made
    // the current preset.
    InitFromPreset(this, defaultId, mGUIXML, above + "/preset/Factory");
    mPresetManager->SetCurrentPreset(defaultId);

    {
        std::lock_guard<std::recursive_mutex> lock(mParamMutex);
        BaseParameter* changed = GetParameter(InternalParamIds::kParamIdMidiAssignmentChanged);
        if (changed == nullptr)
        {
            CLog::LogError(
                "internal",
                "The parameter kParamIdMidiAssignmentChanged could not be retrieved. param file = ", mParamXML);
            return kResultFalse;
        }
        ParamValue none;
        none.SetFloat(-1.0f);
        // Written through kTokenInternal and with notification, so listeners of this parameter see
        // the -1 at start.
        changed->SetValueAndNotify(none, kTokenInternal);
    }

    // Reached only when every step succeeded. Each early return leaves SetInitialized(true)
    // uncalled.
    SetInitialized(true);
    return kResultOk;
}

void BaseController::LoadMidiConfigurations(const std::string& inResources)
{
    // An assignment to a parameter this instrument does not have is skipped at every load, imports included.
    SetParamIdCheck([this](int32 inParamId) { return IsAssignmentTarget(inParamId); });
    // The factory set from the bundle is read first, so it is what remains when there is no user
    // copy or the user copy fails.
    LoadMIDIConfigs(inResources + "/" + kMidiFileName);

    mUserMidiCopyDamaged = false;
    mUserMidiCopyRead = false;
    std::string user;
    if (!mWorkingFolder.empty())
    {
        user = mWorkingFolder + kMidiFileName;
        // The former location is used only when the working folder holds no copy yet and the
        // former one exists.
        if (!Exists(user) && Exists(FormerUserMidiFile(inResources)))
            user = FormerUserMidiFile(inResources);
    }
    if (!user.empty() && Exists(user))
    {
        // The snapshot lets a read that fails partway be undone back to the factory set.
        const Snapshot factorySet = TakeSnapshot();
        if (LoadMIDIConfigs(user))
        {
            // A copy read from the former location leaves this false, so the next save writes it
            // into the working folder even if nothing changed.
            mUserMidiCopyRead = user == mWorkingFolder + kMidiFileName;
        }
        else
        {
            // Keep the damaged copy for now: it is replaced only once the user changes something.
            RestoreSnapshot(factorySet);
            mUserMidiCopyDamaged = true;
            CLog::LogError("midi", "user midi configurations could not be read, factory set kept : ", user);
        }
    }
    // This is the baseline for SaveMidiConfigurations: any change after this point makes the
    // stored copy out of date.
    mMidiChangesAtLoad = GetChangeCount();
    mMidiConfigsLoaded = true;
}

void BaseController::SaveMidiConfigurations()
{
    if (!mMidiConfigsLoaded)
        return;
    // Cleared before anything else, so the configurations are written at most once per load.
    mMidiConfigsLoaded = false;
    if (mWorkingFolder.empty())
        return;
    const std::string user = mWorkingFolder + kMidiFileName;
    const bool unchanged = GetChangeCount() == mMidiChangesAtLoad;
    if (mUserMidiCopyDamaged && unchanged)
    {
        CLog::LogWarning("midi", "user midi configurations unchanged since a failed read, file kept : ", user);
        return;
    }
    // Nothing to write (and nothing to flush at teardown) while the file holds what was loaded; this also
    // keeps another instance's newer changes from being overwritten by an untouched copy.
    if (mUserMidiCopyRead && unchanged)
        return;
    // Written only to the working folder, never to the former location.
    SaveMIDIConfigs(user, "");
}

void BaseController::DeleteInternalParameters()
{
    // The MIDI helpers are released first, before the parameter objects are deleted. Both callers
    // hold mParamMutex.
    ReleaseMidiHelpers();
    for (InternalParam* param : mInternalParameters)
        delete param;
    mInternalParameters.clear();
    mInternalFloatOut.clear();
    mInternalDataOut.clear();
}

tresult PLUGIN_API BaseController::terminate()
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::terminate";
    LOG_IN("exit", kMethod);
    try
    {
        // The host owns its views: each is told to let go of us, never released here.
        std::vector<std::pair<IControllerView*, IPlugView*>> views;
        // Swapping empties mOpenViews before any DetachController call. If detaching leads to
        // editorDestroyed, its erase cannot disturb this loop.
        views.swap(mOpenViews);
        mPlugView = nullptr;
        mPlugViewHandle = nullptr;
        for (auto& open : views)
            open.first->DetachController();

        // Saved while the MIDI data and parameters still exist, before the deletions below.
        SaveMidiConfigurations();

        {
            // A peer may still deliver a message on another thread: its lookups hold this lock.
            std::lock_guard<std::recursive_mutex> lock(mParamMutex);
            mPresetManager.reset();
            DeleteInternalParameters();
            parameters.removeAll();
        }

        LOG_OUT("exit", kMethod);
        // The SDK base terminates after this controller's own cleanup, and the GUI layer is
        // released last.
        const tresult result = EditControllerEx1::terminate();
        SetInitialized(false);
        ControllerGui::JuceGuiShutdown(this);
        return result;
    }
    catch (...)
    {
        CLog::LogError("internal", "could not terminate");
    }
    return kResultFalse;
}

// ---- connection and messages

tresult PLUGIN_API BaseController::connect(Vst::IConnectionPoint* other)
{
    CLog::LogDebug("init", CLog::BaseName(__FILE__), "Velmaro::WrapperLib::BaseController::connect", __LINE__,
                   "BaseController connect()\n");
    return EditControllerEx1::connect(other);
}

tresult PLUGIN_API BaseController::disconnect(Vst::IConnectionPoint* other)
{
    CLog::LogDebug("exit", CLog::BaseName(__FILE__), "Velmaro::WrapperLib::BaseController::disconnect", __LINE__,
                   "BaseController::disconnect()\n");
    return EditControllerEx1::disconnect(other);
}

tresult PLUGIN_API BaseController::notify(Vst::IMessage* message)
{
    try
    {
        if (message == nullptr)
        {
            CLog::LogError("message", "input message ptr is null");
            return kResultFalse;
        }
        uint32_t id = 0;
        uint32_t size = 0;
        const void* data = nullptr;
        // Messages carrying an internal parameter are applied here and are still offered to the
        // SDK base.
        const bool unpacked = ReadVst3Message(message, id, data, size);
        if (unpacked)
        {
            CLog::LogDebug("parameters", "BaseController::Apply internal parameter ", id);
            ApplyInternalParameter(data, size, id);
        }
        const tresult baseResult = EditControllerEx1::notify(message);
        // The result is ok when either side handled the message. Only a message that was neither
        // unpacked nor accepted by the base counts as a failure.
        if (!unpacked && baseResult != kResultOk)
        {
            CLog::LogError("message", "could not convert message");
            return kResultFalse;
        }
        return kResultOk;
    }
    catch (...)
    {
        CLog::LogError("message", "exception when sending message");
    }
    return kResultFalse;
}

bool BaseController::SendMessageToProcessor(const void* inData, uint32 inByteSize, uint32 inParamId)
{
    const ParameterDescriptor& desc = ParameterDescriptors::GetInstance()->GetDescriptor(inParamId);
    const uint32 idx = InternalParamIds::GetParamIndex(inParamId);
    // An empty name marks an id that has no descriptor.
    if (desc.mName.empty())
    {
        CLog::LogError("description", "BC::paramid descriptor not found - idx = ", idx, " name : ", desc.mName);
        return false;
    }
    // Smaller payloads pass. Only one larger than the descriptor's data size, or no data at all,
    // is refused.
    if (inByteSize > desc.mData.GetDataSize() || inData == nullptr)
    {
        CLog::LogError("description", "BC::incoherent datasizeof no data - idx = ", idx, " name : ", desc.mName);
        return false;
    }
    // Only logged: a message without that flag is still sent.
    if (!desc.HasFlag(kTransmittedToProcessor))
        CLog::LogError("message", "BC::this message should not be send to the processor - idx = ", idx,
                       " name : ", desc.mName);

    // The sender keeps and releases its own reference.
    IPtr<Vst::IMessage> message = owned(allocateMessage());
    if (!message)
    {
        CLog::LogError("message", "BC::could not allocate msg - idx = ", idx, " name : ", desc.mName);
        return false;
    }
    {
        // mStagingAttributes is one list shared by every outgoing message, so its use is
        // serialized.
        std::lock_guard<std::mutex> lock(mStagingMutex);
        if (!WriteVst3Message(inParamId, inData, inByteSize, message, mStagingAttributes))
        {
            CLog::LogError("message", "BC::could not convert data to steinberg msg - idx = ", idx,
                           " name : ", desc.mName);
            return false;
        }
    }
    if (sendMessage(message) != kResultOk)
    {
        CLog::LogError("message", "BC::could not send steinberg msg - idx = ", idx, " name : ", desc.mName);
        return false;
    }
    return true;
}

// ---- editor view

IPlugView* PLUGIN_API BaseController::createView(FIDString /*name*/)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::createView";
    LOG_IN("init", kMethod);
    IControllerView* view = nullptr;
    try
    {
        const ControllerViewFactory factory = sViewFactory.load();
        Steinberg::ViewRect rect(0, 0, 600, 300);
        // A view is made only when a factory is registered and the GUI layer could be set up.
        // Otherwise the failure path below runs.
        if (factory != nullptr && ControllerGui::EnsureGuiLayer(this))
            view = factory(*this, rect, mGUIXML);
    }
    catch (const std::exception& e)
    {
        CLog::LogError("internal", "exception catched when creating view :", e.what());
    }
    catch (...)
    {
        CLog::LogError("internal", "non std exception catched when creating view");
    }
    mPlugView = view;
    mPlugViewHandle = view != nullptr ? view->GetPlugView() : nullptr;
    // The host will ask the object for its editor view interface: one that does not answer is no view.
    if (mPlugViewHandle != nullptr)
    {
        void* checked = nullptr;
        // queryInterface adds a reference on success, which is released at once: the call only
        // checks that the interface answers.
        if (mPlugViewHandle->queryInterface(IPlugView::iid, &checked) == kResultOk && checked != nullptr)
            static_cast<IPlugView*>(checked)->release();
        else
            mPlugViewHandle = nullptr;
    }
    if (mPlugView == nullptr || mPlugViewHandle == nullptr)
    {
        mPlugView = nullptr;
        mPlugViewHandle = nullptr;
        CLog::LogError("gui", "gui not loaded");
        return nullptr;
    }
    // Recorded so that terminate can detach every view still open, not only the current one.
    mOpenViews.emplace_back(mPlugView, mPlugViewHandle);
    LOG_OUT("init", kMethod);
    return mPlugViewHandle;
}

void BaseController::editorAttached(Vst::EditorView* /*editor*/)
{
    LOG_IN("init", "Velmaro::WrapperLib::BaseController::editorAttached");
}

void BaseController::editorRemoved(Vst::EditorView* /*editor*/)
{
    LOG_IN("exit", "Velmaro::WrapperLib::BaseController::editorRemoved");
}

void BaseController::editorDestroyed(Vst::EditorView* editor)
{
    static constexpr const char* kMethod = "Velmaro::WrapperLib::BaseController::editorDestroyed";
    LOG_IN("exit", kMethod);
    if (editor == nullptr)
        LOG_AT("gui", CLog::kError, kMethod, "inView is null");
    // A null view can only stand for the current one.
    IPlugView* const gone = editor != nullptr ? static_cast<IPlugView*>(editor) : mPlugViewHandle;
    for (auto open = mOpenViews.begin(); open != mOpenViews.end(); ++open)
    {
        // Matched by the handle given to the host. A null gone erases nothing.
        if (gone != nullptr && open->second == gone)
        {
            mOpenViews.erase(open);
            break;
        }
    }
    if (mPlugView == nullptr)
    {
        LOG_AT("gui", CLog::kError, kMethod, "mPlugView already destroyed and null");
        return;
    }
    // With a null editor the current view is dropped anyway, as if it were the one destroyed.
    if (editor == nullptr)
    {
        LOG_AT("gui", CLog::kWarning, kMethod, "mPlugView != null but inView == null -> we delete mPlugView anyway");
    }
    else if (static_cast<IPlugView*>(editor) != mPlugViewHandle)
    {
        // Another view went away; ours is still open.
        LOG_AT("gui", CLog::kWarning, kMethod, "destroyed view is not the current one, mPlugView kept");
        return;
    }
    mPlugView = nullptr;
    mPlugViewHandle = nullptr;
    LOG_OUT("exit", kMethod);
}

tresult PLUGIN_API BaseController::openAboutBox(TBool onlyCheck)
{
    try
    {
        // With onlyCheck the host only asks whether an about box exists. kResultOk is returned
        // either way, even without a view or when showing the panel throws.
        if (mPlugView != nullptr && !onlyCheck)
            mPlugView->ShowAboutPanel();
    }
    catch (...)
    {
        CLog::LogError("gui", "about panel could not be shown");
    }
    return kResultOk;
}

void BaseController::ShowMidiAssignDialog(uint32 inParamId, juce::Component* inComponent)
{
    // These forwarders do nothing while no view is current.
    if (mPlugView != nullptr)
        mPlugView->ShowMidiAssignDialog(inParamId, inComponent);
}

void BaseController::HideMidiAssignDialog()
{
    if (mPlugView != nullptr)
        mPlugView->HideMidiAssignDialog();
}

void BaseController::ViewNotification1(uint32 id, juce::Component* widget)
{
    if (mPlugView != nullptr)
        mPlugView->ViewNotification1(id, widget);
}

void BaseController::ViewNotification2(uint32 id, juce::Component* widget)
{
    if (mPlugView != nullptr)
        mPlugView->ViewNotification2(id, widget);
}

void BaseController::ViewNotification3(uint32 id, juce::Component* widget)
{
    if (mPlugView != nullptr)
        mPlugView->ViewNotification3(id, widget);
}

void BaseController::RemoveAllUnits()
{
    units.clear();
    for (auto& list : programLists)
    {
        // Each list stops reporting to this controller before the lists go. programIndexMap is
        // cleared along with them, so no index outlives its list.
        if (list)
            list->removeDependent(this);
    }
    programLists.clear();
    programIndexMap.clear();
}
}
