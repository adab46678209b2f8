/*
 * Implements the standalone host core. commandLineRun reads the options into fields and calls run,
 * which opens the preferences, calls startup, applies the skin's look, starts the dead-line timer,
 * builds the window and shows the settings on a first run. startup loads the module, makes a
 * Vst3Plugin from its first audio module class with this object as host context, then builds the
 * device manager around the plug-in. quit and the destructor take things down in the same order;
 * the IHostApplication methods give the plug-in the host's name, message and attribute-list
 * objects, and the reference count decides when the host is deleted.
 */
#include "standalonevst3/src/app/Vst3Host.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <utility>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CLog.h"
#include "log/Resources.h"
#include "platform/vst3/ModuleLoader.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/Vst3PluginLoader.h"
#include "standalonevst3/src/ui/HostWindow.h"

namespace Velmaro::Standalone
{
using namespace Steinberg;
using namespace Steinberg::Vst;
using JuceVelmaroLib::KLookAndFeel;
using JuceVelmaroLib::VelmaroImageManager;
using Platform::Vst3Module;

namespace
{
constexpr const char* kCommandLineRun = "Velmaro::Standalone::Vst3Host::commandLineRun";
constexpr const char* kRun = "Velmaro::Standalone::Vst3Host::run";
constexpr const char* kStartup = "Velmaro::Standalone::Vst3Host::startup";
constexpr const char* kQuit = "Velmaro::Standalone::Vst3Host::quit";
constexpr const char* kTimerCallback = "Velmaro::Standalone::Vst3Host::timerCallback";
constexpr const char* kDestructor = "Velmaro::Standalone::Vst3Host::~Vst3Host";

// What the C runtime's atoi reads: leading blanks, a sign, the leading digits; clamped to the int range.
int ReadLeadingInteger(const juce::String& inText)
{
    const std::string text = inText.toStdString();
    // Base-10 strtol skips leading blanks, reads a sign and stops at the first non-digit: "12abc"
    // gives 12, "" or "abc" gives 0, and "99999999999" is clamped to INT_MAX where long is 64
    // bits.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The shell removed the user's quotes already, and the UI framework quotes every argument holding a blank
// again when it joins them: one pair of surrounding double quotes is dropped, so a path with blanks works.
std::string Unquoted(const juce::String& inText)
{
    // "\"/home/a b/x.vst3\"" becomes /home/a b/x.vst3; a lone '"' (length 1) is kept as it is.
    if (inText.length() >= 2 && inText.startsWithChar('"') && inText.endsWithChar('"'))
        return inText.substring(1, inText.length() - 1).toStdString();
    return inText.toStdString();
}

}

Vst3Host::Vst3Host(HostIOManagerOptions inIOOptions) : mIOOptions(std::move(inIOOptions)) {}

Vst3Host::~Vst3Host()
{
    // Normally quit took everything down already; the order is the same when it did not run.
    try
    {
        // The timer stops first so a dead-line cannot fire into a half-destroyed host.
        stopTimer(kDeadLineTimer);
        if (mPlugin != nullptr)
            mPlugin->DetachView();
        mWindow.reset();
        mPreferences.reset();
        // The device manager goes before the plug-in because it was built around mPlugin.
        mIOManager.reset();
        ReleasePlugin();
        // The module goes last: the plug-in's code lives in it.
        mModule.reset();
        mModulePath.clear();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("exit", kDestructor, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kDestructor);
    }
}

std::string Vst3Host::GetTmpFolder()
{
    std::string folder;
    if (!Resources::GetInstance()->CreateUserDataFolder("tmp", folder))
    {
        CLog::LogError("init", "HOST no user data folder for \"tmp\": preferences and state files cannot be kept");
        // Callers test for an empty result to tell that the folder is missing.
        return {};
    }
    return folder;
}

int Vst3Host::commandLineRun(const juce::String& inCommandLine)
{
    CLog::LogNotice("description", "Standalone 32 bits");

    std::string found;
    // The module among the resources is only the default; a later "--plugin-path" replaces it.
    if (Resources::GetInstance()->FindFile(kModuleFileName, found, Resources::eLookup::kNativeBundle))
        mModulePath = found;
    else
        LOG_AT("init", CLog::kError, kCommandLineRun, "Failed to find ", kModuleFileName);

    juce::StringArray tokens;
    // Blanks inside double quotes do not split a token, but the quotes stay in it, which is why
    // Unquoted is needed.
    tokens.addTokens(inCommandLine, " ", "\"");
    const int count = tokens.size();
    for (int i = 0; i < count;)
    {
        const juce::String& token = tokens[i];
        // A missing next token reads as empty text.
        const juce::String next = i + 1 < count ? tokens[i + 1] : juce::String();
        if (token == "--dead-line")
        {
            mDeadLine = ReadLeadingInteger(next);
            LOG_AT("init", CLog::kDebug, kCommandLineRun, "HOST --dead-line option with: ", mDeadLine);
            // The option and its value are skipped together; with no value, i passes count and the
            // loop ends.
            i += 2;
        }
        else if (token == "--plugin-path")
        {
            mModulePath = Unquoted(next);
            LOG_AT("init", CLog::kDebug, kCommandLineRun, "HOST --plugin-path option with: ", mModulePath);
            i += 2;
        }
        else if (token == "--valgrind-test")
        {
            LOG_AT("init", CLog::kDebug, kCommandLineRun, "HOST --valgrind-test");
            mTestMode = true;
            i += 1;
        }
        else
        {
            // Unknown tokens are ignored one at a time, so an unknown option's value is read as a
            // token of its own.
            i += 1;
        }
    }
    // mModulePath may be empty here; startup then reports that no plug-in was found.
    const int result = run(mModulePath);
    // Kept for quit, which chooses the test-mode exit code from it.
    mRunSucceeded = result == 0;
    return result;
}

int Vst3Host::run(const std::string& inModulePath)
{
    LOG_AT("init", CLog::kInfo, kRun);

    // Preferences and state files live in the user data folder, never in the (possibly read-only) install tree.
    const std::string tmpFolder = GetTmpFolder();
    if (tmpFolder.empty())
    {
        LOG_AT("init", CLog::kError, kRun, "HOST returning -1...");
        SayFailure("no user data folder (set HOME or XDG_DATA_HOME)");
        return -1;
    }
    // Read only when it is a regular file of bounded size, never with a blocking open.
    mPreferences = std::make_unique<PreferencesFile>(tmpFolder + kPreferencesFileName);
    // A file that is missing or could not be read both count as a first run.
    const bool firstRun = mPreferences->GetFound() != PreferencesFile::Found::kRead;

    // On failure the window is never made, so mWindowShown stays false and no preferences are
    // kept.
    if (startup(inModulePath) != 0)
    {
        LOG_AT("init", CLog::kError, kRun, "HOST returning -1...");
        SayFailure(mFailure.empty() ? "the plug-in could not be started" : mFailure);
        return -1;
    }

    ApplySkinLook();
    juce::LookAndFeel::setDefaultLookAndFeel(KLookAndFeel::GetInstance());

    // Started before the window: the window opens the settings dialog itself when no device is open, and a
    // dead-line must end that dialog as well.
    if (mTestMode || mDeadLine > 0)
    {
        LOG_AT("init", CLog::kDebug, kRun, "lauching suicide timer ", mDeadLine, " sec");
        // INT_MAX / 1000 = 2147483 s, so seconds * 1000 is at most 2147483000 and fits an int;
        // "--valgrind-test" without a positive dead-line passes 0 ms.
        const int seconds = mDeadLine > 0 ? std::min(mDeadLine, INT_MAX / 1000) : 0;
        startTimer(kDeadLineTimer, seconds * 1000);
    }

    LOG_AT("init", CLog::kDebug, kRun, "HOST Create HostWindow");
    mWindow = std::make_unique<HostWindow>(kProductName, mPreferences.get());
    mWindowShown = true;

    LOG_AT("init", CLog::kDebug, kRun, "HOST setting HostIOManager");
    mWindow->SetHostIOManager(mIOManager.get());

    LOG_AT("init", CLog::kDebug, kRun, "HOST Setting Plugin Window");
    mPlugin->SetPluginWindow(mWindow.get());

    // Skipped when the application has already been asked to quit.
    if (firstRun && !juce::MessageManager::getInstance()->hasStopMessageBeenSent())
    {
        mWindow->ShowAudioMidiSettings();
        // The settings open by themselves at the first start only, changed or not.
        KeepFirstPreferences();
    }
    return 0;
}

void Vst3Host::SayFailure(const std::string& inWhy)
{
    // Whether or not a log.conf exists, a user who started the program learns why it ends at once.
    std::fprintf(stderr, "%s: %s\n", kProductName, inWhy.c_str());
    // Flushed at once so the line is seen even when the process later ends through _exit.
    std::fflush(stderr);
}

void Vst3Host::KeepFirstPreferences()
{
    // A quit may have ended the settings dialog and taken the settings down already; a test run, or one whose
    // plug-in never came up, keeps nothing.
    if (mPreferences != nullptr && mWindowShown && !mTestMode &&
        mPreferences->GetFound() == PreferencesFile::Found::kMissing)
        mPreferences->Write();
}

void Vst3Host::ApplySkinLook()
{
    std::string skinPath;
    // Without a skin file the look stays the framework default.
    if (!Resources::GetInstance()->FindFile(kSkinFileName, skinPath))
        return;
    CLog::LogNotice("gui", "[XML] Standalone : Parse file ", skinPath);
    try
    {
        xml_tools::Document document;
        std::string text;
        const xml_tools::Node* root = xml_tools::GetRootNode(skinPath, document, text);
        XML_REQUIRED_NODE(root, "rootnode");
        KLookAndFeel::GetInstance()->InitFromXML(root->first_node("lookandfeel"));
    }
    catch (const std::exception& e)
    {
        CLog::LogError("gui", "[XML] Error on parse file ", skinPath);
        CLog::LogError("gui", "[XML] ", e.what());
    }
    catch (...)
    {
        CLog::LogError("gui", "[XML] Error on parse file ", skinPath);
    }
}

int Vst3Host::startup(const std::string& inModulePath)
{
    LOG_AT("init", CLog::kDebug, kStartup);

    // Anything made from a previous module goes before it does.
    mIOManager.reset();
    ReleasePlugin();
    mModulePath = inModulePath;
    mFailure.clear();
    // The old module is destroyed here, only after its plug-in was released above.
    mModule = std::make_unique<Vst3Module>();

    const bool loaded = mModule->Load(mModulePath);
    const Vst3Module::Failure failure = mModule->GetFailure();
    // Three failures are told apart: the library did not load, it has no factory entry, or it has
    // one but Load still failed.
    if (!loaded && failure == Vst3Module::Failure::kNotLoaded)
    {
        CLog::LogNotice("process", "Library not found - Path = ", mModulePath);
        CLog::LogError("process", mModule->GetError());
        // An empty path means neither the resources nor "--plugin-path" gave a module.
        mFailure = mModulePath.empty() ? std::string("no plug-in: \"") + kModuleFileName +
                                             "\" is not among the program's resources and no --plugin-path was given"
                                       : "cannot load the plug-in: " + mModule->GetError();
        return -1;
    }
    CLog::LogNotice("process", "Loaded.");
    if (failure == Vst3Module::Failure::kNoFactoryEntry)
    {
        CLog::LogError("process", "ERROR : ");
        CLog::LogError("process", mModule->GetError());
        mFailure = "not a VST3 plug-in: " + mModule->GetError();
        return -1;
    }
    CLog::LogNotice("process", "Factory Create Ptr found.");
    if (!loaded)
    {
        CLog::LogError("process", mModule->GetError());
        mFailure = "the plug-in does not start: " + mModule->GetError();
        return -1;
    }

    const std::string stateFolder = GetTmpFolder();
    if (stateFolder.empty())
    {
        mFailure = "no user data folder (set HOME or XDG_DATA_HOME)";
        return -1;
    }

    IPluginFactory* factory = mModule->GetFactory();
    PClassInfo classInfo{};
    const int32 classCount = factory->countClasses();
    // The loop stops at the first matching class; strncmp is bounded by the array size because the
    // category need not be terminated.
    for (int32 i = 0; i < classCount && mPlugin == nullptr; ++i)
    {
        if (factory->getClassInfo(i, &classInfo) != kResultOk)
            continue;
        if (std::strncmp(classInfo.category, kAudioModuleClass, sizeof(classInfo.category)) != 0)
            continue;
        // The host is handed over as its IHostApplication side, the context both plug-in sides
        // receive in initialize.
        auto loader = std::make_unique<Vst3PluginLoader>(factory, classInfo, static_cast<IHostApplication*>(this));
        mPlugin = new Vst3Plugin(std::move(loader), stateFolder);
    }
    if (mPlugin == nullptr)
    {
        LOG_AT("init", CLog::kError, kStartup, "HOST no class \"", kAudioModuleClass, "\" in ", mModulePath);
        mFailure = "no instrument or effect in the plug-in " + mModulePath;
        return -1;
    }
    // An invalid plug-in stays in mPlugin and is released by the next startup, quit or the
    // destructor.
    if (!mPlugin->IsValid())
    {
        LOG_AT("init", CLog::kError, kStartup, "HOST the plug-in of ", mModulePath,
               " has no processor or no controller");
        mFailure = "the plug-in " + mModulePath + " has no processor or no controller";
        return -1;
    }

    mIOManager = std::make_unique<HostIOManager>(mPreferences.get(), mPlugin, mIOOptions);

    // A device that does not open is only logged, and the program still comes up without sound.
    if (mIOManager->StartDefault())
    {
        LOG_AT("init", CLog::kDebug, kStartup, "On essaye de connecter le processor audio au device audio");
        if (mIOManager->ConnectPlugin())
            LOG_AT("init", CLog::kInfo, kStartup, "Processor Connecte au device audio");
        else
            LOG_AT("init", CLog::kError, kStartup, "Erreur lors de la connection du processor");
    }
    else
    {
        LOG_AT("init", CLog::kError, kStartup, "Impossible de se connecter au device audio");
    }

    LOG_AT("init", CLog::kInfo, kStartup, "Initialize du controller");
    // A controller that fails to initialise is logged but still lets startup return 0.
    if (!mPlugin->initController())
        CLog::LogError("init", "assert fail  => ", "mPlugin->initController()", "\n",
                       "at file : ", CLog::BaseName(__FILE__), " +", __LINE__, "\n");
    return 0;
}

void Vst3Host::quit()
{
    CLog::Log("exit", CLog::kNotice, "In : ", LOG_WHERE(kQuit));
    stopTimer(kDeadLineTimer);

    // The editor leaves its window before the window goes.
    if (mPlugin != nullptr)
        mPlugin->DetachView();
    mWindow.reset();
    // Runs after the window is gone and before the preferences go, since it needs mPreferences.
    KeepFirstPreferences();
    // Saves pending changes.
    mPreferences.reset();

    // Test mode skips releasing the plug-in, so no state files are written.
    if (mTestMode)
    {
        // Other threads (audio, private communication) still run: no static destructor may run under them.
        CLog::GetInstance()->StopThread();
        // A run that failed must not end as a success.
        EndProcess(mRunSucceeded ? 0 : 1);
        // Reached only when EndProcess is replaced, as in tests.
        return;
    }

    mIOManager.reset();
    ReleasePlugin();
    mModule.reset();

    LOG_OUT("exit", kQuit);

    // The log thread stops after the last message of the tear-down.
    CLog::GetInstance()->StopThread();
    // The default look is cleared before its singleton is killed, so nothing still points to a
    // destroyed look.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    KLookAndFeel::Kill();
    VelmaroImageManager::Kill();
}

void Vst3Host::EndProcess(int inExitCode)
{
    // _exit skips the normal stream flushing at exit, so both the C++ and the C output streams are
    // flushed by hand.
    std::cout.flush();
    std::fflush(stdout);
    ::_exit(inExitCode);
}

void Vst3Host::ReleasePlugin()
{
    if (mPlugin == nullptr)
        return;
    Vst3Plugin* plugin = mPlugin;
    // Cleared before the release, so code run during the release sees no plug-in and cannot
    // release it a second time.
    mPlugin = nullptr;
    plugin->release();
}

void Vst3Host::timerCallback(int inTimerId)
{
    try
    {
        // Any other timer id is stopped and nothing else happens.
        if (inTimerId != kDeadLineTimer)
        {
            stopTimer(inTimerId);
            return;
        }
        LOG_AT("exit", CLog::kDebug, kTimerCallback, "Suicide callback");
        stopTimer(kDeadLineTimer);
        // The normal quit path is used, which ends in the application's shutdown and so in quit.
        if (juce::JUCEApplicationBase* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
        LOG_AT("exit", CLog::kDebug, kTimerCallback, "juce application instance quiting");
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("exit", kTimerCallback, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kTimerCallback);
    }
}

tresult PLUGIN_API Vst3Host::queryInterface(const TUID inIid, void** outObject)
{
    if (outObject == nullptr)
        return kInvalidArgument;
    // Only FUnknown and IHostApplication are answered; following VST3 rules, the caller owns the
    // reference added here.
    if (FUnknownPrivate::iidEqual(inIid, FUnknown::iid) || FUnknownPrivate::iidEqual(inIid, IHostApplication::iid))
    {
        addRef();
        *outObject = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    *outObject = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3Host::addRef()
{
    return static_cast<uint32>(++mRefCount);
}

uint32 PLUGIN_API Vst3Host::release()
{
    const int32_t count = --mRefCount;
    // The count is kept in a local so nothing reads the object after the delete.
    if (count == 0)
        delete this;
    return static_cast<uint32>(count);
}

tresult PLUGIN_API Vst3Host::getName(String128 outName)
{
    if (outName == nullptr)
        return kInvalidArgument;
    size_t i = 0;
    // Each char is widened to a TChar, and at most 127 are copied so the terminator fits in 128:
    // "Standalone Velmaro" copies 18.
    for (; kHostName[i] != '\0' && i + 1 < 128; ++i)
        outName[i] = static_cast<TChar>(kHostName[i]);
    outName[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API Vst3Host::createInstance(TUID inClassId, TUID inInterfaceId, void** outObject)
{
    if (outObject == nullptr)
        return kInvalidArgument;
    const FUID classId = FUID::fromTUID(inClassId);
    const FUID interfaceId = FUID::fromTUID(inInterfaceId);
    // Both ids must name the same interface; the caller releases the new object as VST3 requires.
    if (classId == IMessage::iid && interfaceId == IMessage::iid)
    {
        *outObject = static_cast<IMessage*>(new HostMessage);
        return kResultTrue;
    }
    if (classId == IAttributeList::iid && interfaceId == IAttributeList::iid)
    {
        *outObject = static_cast<IAttributeList*>(new HostAttributeList);
        return kResultTrue;
    }
    *outObject = nullptr;
    // Any other class gets kResultFalse with a null result.
    return kResultFalse;
}
}
