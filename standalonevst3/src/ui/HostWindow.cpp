#include "standalonevst3/src/ui/HostWindow.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"
#include "log/CLog.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/ui/DeviceSelector.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>

namespace Velmaro::Standalone
{
namespace
{
constexpr const char* kGui = "gui";
constexpr const char* kAssertCategory = "deprecated_printf ";
constexpr const char* kSubWindowName = "Standalone_SubWindow";
constexpr const char* kConstructor = "Velmaro::Standalone::HostWindow::HostWindow";
constexpr const char* kDestructor = "Velmaro::Standalone::HostWindow::~HostWindow";
constexpr const char* kShowSettings = "Velmaro::Standalone::HostWindow::ShowAudioMidiSettings";
constexpr const char* kSetKnobsMode = "Velmaro::Standalone::HostWindow::SetKnobsMode";
constexpr const char* kMenuItemSelected = "Velmaro::Standalone::HostWindow::menuItemSelected";
constexpr const char* kPerform = "Velmaro::Standalone::HostWindow::perform";
constexpr const char* kCloseButton = "Velmaro::Standalone::HostWindow::closeButtonPressed";
constexpr const char* kButtonClicked = "Velmaro::Standalone::HostWindow::buttonClicked";

constexpr const char* kCircularText = "Circular";
constexpr const char* kRelativeCircularText = "RelativeCircular";
constexpr const char* kLinearText = "Linear";

constexpr int kMenuSetup = 0;
constexpr int kMenuAbout = 1;
// An item chosen without a menu index counts as the about menu's.
constexpr int kMenuNone = -1;

// While alive, X errors are counted instead of reported: the handler is the process's own, and with the default
// one an error ends the process. For requests that may name a window another connection already destroyed.
// Each request made meanwhile must be synced before it ends (the errors arrive then).
class ScopedXErrorTrap
{
public:
    ScopedXErrorTrap() : mPrevious(XSetErrorHandler(&ScopedXErrorTrap::Count)) {}
    ~ScopedXErrorTrap()
    {
        XSetErrorHandler(mPrevious);
        if (sErrors > 0)
            CLog::Log(kGui, CLog::kDebug, "HOST X errors ignored while the editor's window was let go: ", sErrors);
        sErrors = 0;
    }
    ScopedXErrorTrap(const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator=(const ScopedXErrorTrap&) = delete;

private:
    static int Count(Display* /*inDisplay*/, XErrorEvent* /*inError*/)
    {
        ++sErrors;
        return 0;
    }

    static inline int sErrors = 0;
    XErrorHandler mPrevious;
};

// Each step of a UI framework callback runs here: an exception (a configured assertion included) is logged and
// goes no further.
template <typename Step>
void Guarded(const char* inMethod, Step&& inStep)
{
    try
    {
        inStep();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kGui, inMethod, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kGui, inMethod);
    }
}
} // namespace

// ---- SubWindowComponent

// The XEmbed host window: its area shows black until the editor covers it.
class HostWindow::SubWindowComponent::EmbedArea : public juce::XEmbedComponent
{
public:
    EmbedArea() : juce::XEmbedComponent(true, false) {}

protected:
    void paint(juce::Graphics& ioGraphics) override { ioGraphics.fillAll(juce::Colours::black); }
};

HostWindow::SubWindowComponent::SubWindowComponent() : SmartComponent(kSubWindowName) {}

HostWindow::SubWindowComponent::~SubWindowComponent()
{
    // The host window goes with the editor's window it may still name.
    const ScopedXErrorTrap trap;
    mEmbed.reset();
}

void HostWindow::SubWindowComponent::AttachToNativeParent()
{
    if (mEmbed)
        return;
    setOpaque(true);
    // Made now: the host window follows its parent's native window only from the moment it is added.
    mEmbed = std::make_unique<EmbedArea>();
    resized();
    addAndMakeVisible(*mEmbed);
    setVisible(true);
}

void HostWindow::SubWindowComponent::ReleaseClient()
{
    // The host window still names the editor's window, which the editor destroyed as it left: nothing must
    // touch that window again (a resize of the sub-window would). Letting it go sends requests about the
    // destroyed window, hence the trap; it syncs before it returns.
    if (!mEmbed)
        return;
    const ScopedXErrorTrap trap;
    mEmbed->removeClient();
}

void* HostWindow::SubWindowComponent::GetNativeHandle() const
{
    if (!mEmbed)
        return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(mEmbed->getHostWindowID()));
}

void HostWindow::SubWindowComponent::DrawComponent(juce::Graphics& ioGraphics)
{
    ioGraphics.fillAll(juce::Colours::black);
}

void HostWindow::SubWindowComponent::resized()
{
    // The X server refuses a window of no width or height (a fatal error): at least one pixel each way.
    if (mEmbed)
        mEmbed->setBounds(0, 0, std::max(1, getWidth()), std::max(1, getHeight()));
}

// ---- HostWindow

HostWindow::HostWindow(const juce::String& inTitle, juce::PropertiesFile* inPreferences)
    : juce::DocumentWindow(inTitle, juce::Colours::white,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      mPreferences(inPreferences)
{
    LOG_IN("init", kConstructor);
    mSubWindow = std::make_unique<SubWindowComponent>();
    addAndMakeVisible(*mSubWindow);
    setResizable(false, false);
    setUsingNativeTitleBar(true);

    mCommandManager = std::make_unique<juce::ApplicationCommandManager>();
    if (auto* application = juce::JUCEApplication::getInstance())
        mCommandManager->registerAllCommandsForTarget(application);
    mCommandManager->registerAllCommandsForTarget(this);
    addKeyListener(mCommandManager->getKeyMappings());

    // After the native title bar: the window's native window is final now.
    mSubWindow->AttachToNativeParent();
    setMenuBar(this, getLookAndFeel().getDefaultMenuBarHeight());
    LOG_OUT("init", kConstructor);
}

HostWindow::~HostWindow()
{
    LOG_IN("exit", kDestructor);
    // The editor leaves the sub-window before its native window goes (nothing happens when it already left).
    if (mPlugin != nullptr)
        Guarded(kDestructor, [this] { mPlugin->DetachView(); });
    mSubWindow->ReleaseClient();
    mSettingsDialog.reset();
    removeKeyListener(mCommandManager->getKeyMappings());
    mCommandManager.reset();
    removeChildComponent(mSubWindow.get());
    mSubWindow.reset();
    setMenuBar(nullptr);
    LOG_OUT("exit", kDestructor);
}

void HostWindow::SetHostIOManager(HostIOManager* inIOManager)
{
    mIOManager = inIOManager;
    if (mIOManager != nullptr && !mIOManager->HasCurrentDevice())
        ShowAudioMidiSettings();
}

void HostWindow::ShowAudioMidiSettings()
{
    LOG_IN(kGui, kShowSettings);
    if (mSettingsDialog)
    {
        CLog::Log(kGui, CLog::kWarning, "The audio and MIDI settings are already shown");
        return;
    }
    if (mIOManager == nullptr)
    {
        CLog::Log(kGui, CLog::kError, "No audio device manager: the audio and MIDI settings cannot be shown");
        return;
    }
    const juce::Component::SafePointer<HostWindow> self(this);
    // The member goes however the run ends: a dialog left behind would keep the settings from opening again.
    auto forgetDialog = [&self] {
        if (self != nullptr)
            self->mSettingsDialog.reset();
    };
    try
    {
        DeviceSelector selector(mIOManager, mPreferences);
        mSettingsDialog =
            std::make_unique<JuceVelmaroLib::VelmaroDialog>(kSettingsTitle, DeviceSelector::kWidth, 0, this);
        mSettingsDialog->AddCustomComponent(&selector, [] {});
        JuceVelmaroLib::GetModalSteps().RunDialog(*mSettingsDialog);
        // The window may have gone while the dialog ran (a quit ends the loops first, then deletes it).
        forgetDialog();
    }
    catch (...)
    {
        forgetDialog();
        throw;
    }
    LOG_OUT(kGui, kShowSettings);
}

void HostWindow::SetKnobsMode(int inMode)
{
    if (mPlugin != nullptr)
        mPlugin->SetKnobMode(static_cast<Steinberg::Vst::KnobMode>(inMode));
    const char* text = "";
    bool known = true;
    switch (inMode)
    {
    case kKnobsCircular:
        text = kCircularText;
        break;
    case kKnobsRelativeCircular:
        text = kRelativeCircularText;
        break;
    case kKnobsLinear:
        text = kLinearText;
        break;
    default:
        known = false;
        break;
    }
    if (mPreferences != nullptr)
        mPreferences->setValue(kKnobsModeKey, juce::String(text));
    menuItemsChanged();
    if (!known)
    {
        LOG_AT(kGui, CLog::kError, kSetKnobsMode, "unknown knob mode ", inMode);
        CLog::Assert(false, "false", __LINE__, __FILE__, kAssertCategory);
    }
}

int HostWindow::GetKnobsMode() const
{
    const juce::String text = mPreferences != nullptr ? mPreferences->getValue(kKnobsModeKey) : juce::String();
    if (text == kCircularText)
        return kKnobsCircular;
    if (text == kRelativeCircularText)
        return kKnobsRelativeCircular;
    return kKnobsLinear;
}

// ---- IHostWindow

void* HostWindow::GetSubWindowHandle()
{
    return mSubWindow ? mSubWindow->GetNativeHandle() : nullptr;
}

void HostWindow::SetWindowSize(int inWidth, int inHeight)
{
    setSize(inWidth, inHeight);
}

int HostWindow::GetTitleBarHeight() const
{
    return getTitleBarHeight();
}

int HostWindow::GetMenuBarHeight() const
{
    const juce::Component* bar = getMenuBarComponent();
    return bar != nullptr ? bar->getHeight() : 0;
}

void HostWindow::SetVisible(bool inVisible)
{
    setVisible(inVisible);
}

void HostWindow::SetPlugin(Vst3Plugin* inPlugin)
{
    mPlugin = inPlugin;
}

// ---- juce::DocumentWindow

void HostWindow::paint(juce::Graphics& /*ioGraphics*/) {}

void HostWindow::resized()
{
    juce::DocumentWindow::resized();
    if (mSubWindow)
    {
        const int menuBar = GetMenuBarHeight();
        mSubWindow->setBounds(0, menuBar, getWidth(), getHeight() - menuBar);
    }
}

void HostWindow::closeButtonPressed()
{
    Guarded(kCloseButton, [this] {
        if (mPlugin != nullptr)
            mPlugin->DetachView();
        mSubWindow->ReleaseClient();
    });
    Guarded(kCloseButton, [] {
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
        else
            CLog::Log(kGui, CLog::kError, "No application to ask to quit");
    });
}

// ---- juce::MenuBarModel

juce::StringArray HostWindow::getMenuBarNames()
{
    return {"Setup", "About"};
}

juce::PopupMenu HostWindow::getMenuForIndex(int inMenuIndex, const juce::String& /*inMenuName*/)
{
    juce::PopupMenu menu;
    if (!isEnabled())
        return menu;
    if (inMenuIndex == kMenuSetup)
    {
        menu.addItem(kCommandPreferences, kSettingsTitle, true, false);
        menu.addSeparator();
    }
    else if (inMenuIndex == kMenuAbout)
    {
        menu.addItem(kCommandAbout, "About", true, false);
    }
    return menu;
}

void HostWindow::menuItemSelected(int inItemId, int inMenuIndex)
{
    Guarded(kMenuItemSelected, [&] { SelectMenuItem(inItemId, inMenuIndex); });
}

void HostWindow::SelectMenuItem(int inItemId, int inMenuIndex)
{
    if (inMenuIndex == kMenuSetup)
    {
        if (inItemId == kCommandPreferences)
            ShowAudioMidiSettings();
        else if (inItemId == kCommandCircular)
            SetKnobsMode(kKnobsCircular);
        else if (inItemId == kCommandLinear)
            SetKnobsMode(kKnobsLinear);
    }
    else if (inMenuIndex == kMenuAbout || inMenuIndex == kMenuNone)
    {
        if (inItemId == kCommandAbout)
            OpenAboutBox();
    }
    else
    {
        CLog::Assert(false, "false", __LINE__, __FILE__, kAssertCategory);
        throw std::out_of_range("identifiant de menu inconnu");
    }
}

// ---- juce::Button::Listener

void HostWindow::buttonClicked(juce::Button* /*inButton*/)
{
    Guarded(kButtonClicked, [this] {
        if (!mSettingsDialog)
            return;
        if (auto* window = mSettingsDialog->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    });
}

// ---- juce::ApplicationCommandTarget

juce::ApplicationCommandTarget* HostWindow::getNextCommandTarget()
{
    return nullptr;
}

void HostWindow::getAllCommands(juce::Array<juce::CommandID>& outCommands)
{
    outCommands.addArray({kCommandPreferences, kCommandAbout, kCommandCircular, kCommandLinear});
}

void HostWindow::getCommandInfo(juce::CommandID inCommand, juce::ApplicationCommandInfo& outInfo)
{
    switch (inCommand)
    {
    case kCommandPreferences:
        outInfo.setInfo("Preferences", "Show Audio MIDI Settings Dialog", "Settings", 0);
        outInfo.addDefaultKeypress(',', juce::ModifierKeys::commandModifier);
        break;
    case kCommandAbout:
        outInfo.setInfo("About", "About", "About", 0);
        break;
    case kCommandCircular:
        outInfo.setInfo(kCircularText, kCircularText, kCircularText, 0);
        break;
    case kCommandLinear:
        outInfo.setInfo(kLinearText, kLinearText, kLinearText, 0);
        break;
    default:
        break;
    }
}

bool HostWindow::perform(const juce::ApplicationCommandTarget::InvocationInfo& inInfo)
{
    Guarded(kPerform, [&] {
        switch (inInfo.commandID)
        {
        case kCommandPreferences:
            ShowAudioMidiSettings();
            break;
        case kCommandAbout:
            OpenAboutBox();
            break;
        case kCommandCircular:
            SetKnobsMode(kKnobsCircular);
            break;
        case kCommandLinear:
            SetKnobsMode(kKnobsLinear);
            break;
        default:
            break;
        }
    });
    return true;
}

void HostWindow::OpenAboutBox()
{
    if (mPlugin != nullptr)
        mPlugin->OpenAboutBox();
}
} // namespace Velmaro::Standalone
