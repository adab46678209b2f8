// The standalone program's main window on a virtual X screen: commands and menus, keys and menu clicks that
// open the settings (answered by the modal steps), the knob mode, the about box, the editor of the recording
// plug-in in the XEmbed sub-window, and the way out through the close button.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/NullAudioDevice.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/Vst3PluginLoader.h"
#include "standalonevst3/src/ui/DeviceSelector.h"
#include "standalonevst3/src/ui/HostWindow.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/standalonevst3/support/HostedLumbra.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// The event type of that name would hide the UI framework's key class.
#undef KeyPress

using namespace Steinberg;
using RecordingFixture::RecordingModule;
using Velmaro::JuceVelmaroLib::IModalSteps;
using Velmaro::JuceVelmaroLib::ScopedModalSteps;
using Velmaro::JuceVelmaroLib::TempDialog;
using Velmaro::JuceVelmaroLib::VelmaroDialog;
using Velmaro::Standalone::DeviceSelector;
using Velmaro::Standalone::HostIOManager;
using Velmaro::Standalone::HostWindow;
using Velmaro::Standalone::MidiInputPorts;
using Velmaro::Standalone::NullAudioIODeviceType;
using Velmaro::Standalone::Vst3Plugin;
using Velmaro::Standalone::Vst3PluginLoader;

namespace
{
// What the settings dialog looked like when it was run.
struct DialogSeen
{
    // Window title the dialog reported while it was run; the settings tests expect "Audio MIDI
    // Settings".
    std::string title;
    // Dialog width at the moment of the run; the tests compare it with DeviceSelector::kWidth.
    int width = 0;
    // Set when any direct child of the dialog is a DeviceSelector; grandchildren are not searched.
    bool hasPanel = false;
};

// Answers every dialog at once (or through the script), and records what it was asked.
class RecordingSteps : public IModalSteps
{
public:
    // Shows nothing and answers 0 for every menu.
    int ShowMenu(juce::PopupMenu& /*ioMenu*/, juce::Component* /*inTarget*/) override { return 0; }
    // Takes the snapshot before the script runs, so a dialog that re-enters the window or that
    // throws is still counted once.
    int RunDialog(VelmaroDialog& ioDialog) override
    {
        // hasPanel starts false here and is turned on by the loop below.
        DialogSeen seen{ioDialog.GetWindowTitle(), ioDialog.getWidth(), false};
        for (juce::Component* child : ioDialog.getChildren())
            seen.hasPanel = seen.hasPanel || dynamic_cast<DeviceSelector*>(child) != nullptr;
        mDialogs.push_back(seen);
        // Pushed before the script runs: in the one-at-a-time test the first perform records entry
        // 1, the nested perform is refused and adds none, and the throwing run records entry 2, so
        // the later menu click brings the count to 3. Without a script the answer is 0 at once.
        return mScript ? mScript(ioDialog) : 0;
    }
    // An empty path: no file is chosen.
    std::string ChooseFileToOpen(const std::string& /*inTitle*/, const std::string& /*inPattern*/) override
    {
        return {};
    }
    // An empty path, as for opening.
    std::string ChooseFileToSave(const std::string& /*inTitle*/, const std::string& /*inPattern*/,
                                 const std::string& /*inFolder*/) override
    {
        return {};
    }
    // Messages are dropped; these tests read the log instead.
    void ShowMessage(const std::string& /*inTitle*/, const std::string& /*inText*/,
                     juce::Component* /*inOwner*/) override
    {
    }

    // One entry per RunDialog call, in call order; the tests count it to know whether the settings
    // opened.
    std::vector<DialogSeen> mDialogs;
    // Optional; while empty RunDialog returns 0 without showing anything.
    std::function<int(VelmaroDialog&)> mScript;
};

// Offers no MIDI devices and opens none, so the I/O manager runs with no MIDI input.
class NoMidiInputs : public MidiInputPorts
{
public:
    // No devices listed.
    juce::Array<juce::MidiDeviceInfo> GetDevices() override { return {}; }
    std::unique_ptr<Port> Open(const juce::MidiDeviceInfo& /*inDevice*/,
                               juce::MidiInputCallback& /*inCallback*/) override
    {
        // No port for any device.
        return nullptr;
    }
};

// The application object a real program has: counts the requests to quit.
class QuitCounter : public juce::JUCEApplication
{
public:
    // Only the quit request matters here; the other members are the minimum the base class
    // requires.
    const juce::String getApplicationName() override { return "window test"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise(const juce::String& /*inCommandLine*/) override {}
    void shutdown() override {}
    // Counts instead of quitting, so a test can check that the close button asks exactly once.
    void systemRequestedQuit() override { ++mQuits; }

    // Number of quit requests received so far.
    int mQuits = 0;
};

// Keys through the X server's test extension, and the window tree.
class XDisplay
{
public:
    // A null name opens the display named by DISPLAY; the result may be null, which SetUp checks
    // through IsOpen.
    XDisplay() : mDisplay(XOpenDisplay(nullptr)) {}
    ~XDisplay()
    {
        // Closed only when it was opened.
        if (mDisplay != nullptr)
            XCloseDisplay(mDisplay);
    }
    // Copies are removed: two owners would close the same connection twice.
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool IsOpen() const { return mDisplay != nullptr; }

    // The keys pressed in order and released in reverse, as a user types a shortcut.
    void Chord(const std::vector<KeySym>& inKeys)
    {
        // Each keysym is turned into the keycode of the server's current keyboard map; delay 0
        // sends at once.
        for (KeySym key : inKeys)
            XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, key), True, 0);
        for (auto key = inKeys.rbegin(); key != inKeys.rend(); ++key)
            XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, *key), False, 0);
        // Waits until the server has processed the fake events, so they are queued before the test
        // pumps the message loop.
        XSync(mDisplay, False);
    }

    void Click(juce::Point<int> inScreen)
    {
        // Screen -1 is the current screen; button 1 pressed then released is one left click at
        // that point.
        XTestFakeMotionEvent(mDisplay, -1, inScreen.x, inScreen.y, 0);
        XTestFakeButtonEvent(mDisplay, 1, True, 0);
        XTestFakeButtonEvent(mDisplay, 1, False, 0);
        XSync(mDisplay, False);
    }

    // What a window manager does for a window it maps: gives it the keyboard.
    // Whether the server shows the component's window (mapping is asynchronous).
    bool Viewable(const juce::Component& inWindow)
    {
        // A component without a peer has no handle and is never viewable; IsViewable also needs
        // every ancestor mapped.
        XWindowAttributes attributes{};
        return inWindow.getWindowHandle() != nullptr &&
               XGetWindowAttributes(mDisplay, WindowOf(inWindow.getWindowHandle()), &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    // Gives the window the keyboard; false while the server does not show it yet.
    bool Focus(const juce::Component& inWindow)
    {
        // Focus cannot be given to an unviewable window, so the caller keeps pumping until this
        // returns true.
        if (!Viewable(inWindow))
            return false;
        // RevertToParent: if the window is unmapped later, focus falls back to its parent.
        XSetInputFocus(mDisplay, WindowOf(inWindow.getWindowHandle()), RevertToParent, CurrentTime);
        XSync(mDisplay, False);
        return true;
    }

    // The parent of an X window; 0 when it cannot be asked.
    ::Window ParentOf(::Window inWindow)
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        // XQueryTree returns 0 when it fails; otherwise the child list must be freed even though
        // only the parent is used.
        unsigned int count = 0;
        if (XQueryTree(mDisplay, inWindow, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        // The parent as the server reports it; the editor test compares it with the main window.
        return parent;
    }

    // The mapped children of an X window with their sizes.
    std::vector<juce::Rectangle<int>> MappedChildren(::Window inWindow)
    {
        // Empty when the tree query fails.
        std::vector<juce::Rectangle<int>> mapped;
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(mDisplay, inWindow, &root, &parent, &children, &count) == 0)
            return mapped;
        // Only viewable children are kept, with positions relative to inWindow.
        for (unsigned int i = 0; i < count; ++i)
        {
            // Left uninitialised; read only when XGetWindowAttributes succeeded.
            XWindowAttributes attributes;
            if (XGetWindowAttributes(mDisplay, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                mapped.emplace_back(attributes.x, attributes.y, attributes.width, attributes.height);
        }
        // The list from XQueryTree is freed once the attributes are read.
        if (children != nullptr)
            XFree(children);
        return mapped;
    }

    // The handle pointer carries the X window id as an integer; this turns it back into a
    // ::Window.
    static ::Window WindowOf(void* inHandle)
    {
        return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(inHandle));
    }

private:
    Display* mDisplay;
};

// Lowercase hex without a 0x prefix, the form the journal writes after "parent="; a handle holding
// 0x1a00003 gives "1a00003".
std::string HexOf(void* inHandle)
{
    char text[32];
    // The pointer goes through uintptr_t so the full width is printed.
    std::snprintf(text, sizeof(text), "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(inHandle)));
    return text;
}

// A flat copy of one popup-menu entry, so whole menus can be compared with EXPECT_EQ.
struct MenuItemSeen
{
    int id = 0;
    std::string text;
    bool separator = false;
    bool enabled = false;
    bool ticked = false;

    // Every field takes part, so a changed tick or enabled state fails the comparison.
    bool operator==(const MenuItemSeen& inOther) const
    {
        return id == inOther.id && text == inOther.text && separator == inOther.separator &&
               enabled == inOther.enabled && ticked == inOther.ticked;
    }
};

// The test framework uses this to print items readably when a menu comparison fails.
std::ostream& operator<<(std::ostream& ioStream, const MenuItemSeen& inItem)
{
    return ioStream << "{" << inItem.id << " '" << inItem.text << "' sep=" << inItem.separator
                    << " enabled=" << inItem.enabled << " ticked=" << inItem.ticked << "}";
}

// Items in menu order; a separator appears as its own entry, with id 0 and empty text.
std::vector<MenuItemSeen> ItemsOf(const juce::PopupMenu& inMenu)
{
    std::vector<MenuItemSeen> items;
    for (juce::PopupMenu::MenuItemIterator it(inMenu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        items.push_back({item.itemID, item.text.toStdString(), item.isSeparator, item.isEnabled, item.isTicked});
    }
    return items;
}

// Each test gets its own GUI runtime, temp folder, preferences file, dialog recorder and X
// connection.
class HostWindowTest : public ::testing::Test
{
protected:
    // Stops each test before any window is made when no X server can be reached.
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        ASSERT_TRUE(mX.IsOpen());
    }

    // The Null device type only; opened when asked.
    std::unique_ptr<HostIOManager> MakeIOManager(bool inOpen, Vst3Plugin* inPlugin = nullptr)
    {
        HostIOManager::Options options;
        // Called by the manager to fill its device types; the one added here is the only one.
        options.addDeviceTypes = [](juce::AudioDeviceManager& ioManager) {
            ioManager.addAudioDeviceType(std::make_unique<NullAudioIODeviceType>());
        };
        // A fixture member, so it outlives every manager made in a test body.
        options.midiInputs = &mMidi;
        auto manager = std::make_unique<HostIOManager>(&mPreferences, inPlugin, options);
        if (inOpen)
        {
            // EXPECT, not ASSERT: the manager is returned even when starting fails, and the
            // failure is recorded.
            EXPECT_TRUE(manager->StartDefault());
        }
        return manager;
    }

    // Loads the recording plug-in and makes one plug-in of it, as the host does.
    IPtr<Vst3Plugin> MakePlugin()
    {
        // The bundle path comes from the environment; the same module is then opened a second time
        // to read its call journal.
        const std::string bundle = lumbra_test::EnvPath("LUMBRA_RECORDING_VST3_BUNDLE");
        if (!mModule.Load(bundle))
        {
            // The empty IPtr lets the caller's ASSERT_TRUE(plugin) stop the test.
            ADD_FAILURE() << mModule.GetError();
            return {};
        }
        std::string error;
        // The error text is not read; the IsOpen expectation below reports a failure.
        mRecording = std::make_unique<RecordingModule>(Velmaro::Platform::ResolveVst3ModulePath(bundle, error));
        EXPECT_TRUE(mRecording->IsOpen());
        // Drops the calls recorded while loading, so the journals below hold only what the tests
        // cause.
        mRecording->Clear();
        PClassInfo2 info;
        EXPECT_TRUE(mModule.FindClass(kVstAudioEffectClass, info));
        auto loader = std::make_unique<Vst3PluginLoader>(
            mModule.GetFactory(), PClassInfo(info.cid, info.cardinality, info.category, info.name), &mHost);
        // owned() adopts the reference the plug-in is created with, so the IPtr holds the only
        // one; the clock function always returns 1.0.
        IPtr<Vst3Plugin> plugin = owned(new Vst3Plugin(std::move(loader), mFolder / "tmp/", [] { return 1.0; }));
        // The controller must be up before windows or knob modes are set on the plug-in.
        EXPECT_TRUE(plugin->initController());
        return plugin;
    }

    // Details of every recorded call with that name, in recorded order; needs MakePlugin first,
    // since mRecording is empty before.
    std::vector<std::string> Journal(const std::string& inCall) const
    {
        std::vector<std::string> details;
        for (const auto& line : mRecording->Calls(inCall))
            details.push_back(line.details);
        return details;
    }

    // Runs the message loop until the condition holds; false after a generous bound (a hang, not speed).
    static bool PumpUntil(const std::function<bool()>& inDone) { return lumbra_test::PumpUntil(inDone); }

    // Shown at a known place with the keyboard, as on a desktop.
    void Show(HostWindow& ioWindow)
    {
        ioWindow.setTopLeftPosition(40, 40);
        ioWindow.SetWindowSize(420, 320);
        ioWindow.SetVisible(true);
        // A peer is needed before the X window handle exists for Focus to use.
        ASSERT_TRUE(PumpUntil([&] { return ioWindow.isShowing() && ioWindow.getPeer() != nullptr; }));
        // Mapping is asynchronous: the focus is given once the server shows the window.
        ASSERT_TRUE(PumpUntil([&] { return mX.Focus(ioWindow); }));
        // Waits until the UI framework itself sees the focus; only then do typed keys reach this
        // window.
        ASSERT_TRUE(PumpUntil([&] { return ioWindow.getPeer()->isFocused(); }));
    }

    // Declared first, so the UI framework is up before the other members are built and shut down
    // after they are gone.
    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::LogCapture mLog{{"gui", "init", "exit"}};
    lumbra_test::TempFolder mFolder;
    // Lives in the temp folder, so each test starts with no stored keys; the knob-mode defaults
    // rely on that.
    juce::PropertiesFile mPreferences{juce::File(mFolder / "standalone.pref"), juce::PropertiesFile::Options()};
    NoMidiInputs mMidi;
    RecordingSteps mSteps;
    // Built from mSteps, which is declared before it and so is destroyed after it.
    ScopedModalSteps mScopedSteps{mSteps};
    XDisplay mX;
    // The host application object given to every plug-in loader made by MakePlugin.
    Velmaro::Platform::Vst3HostApplication mHost{"Lumbra Q"};
    Velmaro::Platform::Vst3Module mModule;
    std::unique_ptr<RecordingModule> mRecording;
};
} // namespace

TEST_F(HostWindowTest, CommandsMenusAndWindowAreAsTheProgramNeedsThem)
{
    // Built without an I/O manager, so no settings dialog can open here.
    HostWindow window("Lumbra Q", &mPreferences);
    EXPECT_EQ(window.getName(), "Lumbra Q");
    EXPECT_TRUE(window.isUsingNativeTitleBar());
    EXPECT_FALSE(window.isResizable());
    EXPECT_TRUE(window.isOnDesktop());
    // The native title bar lies outside the window's area, so it counts as 0.
    EXPECT_EQ(window.GetTitleBarHeight(), 0); // the native one is outside the window's area
    EXPECT_EQ(window.GetMenuBarHeight(), window.getLookAndFeel().getDefaultMenuBarHeight());
    EXPECT_EQ(window.GetSubWindow()->getName(), "Standalone_SubWindow");

    // The expected description of one command; the table order must match getAllCommands.
    struct Command
    {
        int id;
        const char* name;
        const char* description;
        const char* category;
    };
    const std::vector<Command> commands = {{1, "Preferences", "Show Audio MIDI Settings Dialog", "Settings"},
                                           {2, "About", "About", "About"},
                                           {3, "Circular", "Circular", "Circular"},
                                           {4, "Linear", "Linear", "Linear"}};
    juce::Array<juce::CommandID> ids;
    window.getAllCommands(ids);
    // ASSERT, so the indexing by position below stays inside the array.
    ASSERT_EQ(ids.size(), 4);
    juce::ApplicationCommandManager& manager = *window.GetCommandManager();
    for (size_t i = 0; i < commands.size(); ++i)
    {
        const Command& c = commands[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids[static_cast<int>(i)], c.id);
        const juce::ApplicationCommandInfo* info = manager.getCommandForID(c.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->shortName, c.name);
        EXPECT_EQ(info->description, c.description);
        EXPECT_EQ(info->categoryName, c.category);
        // No command carries flags.
        EXPECT_EQ(info->flags, 0);
        const juce::Array<juce::KeyPress> keys = manager.getKeyMappings()->getKeyPressesAssignedToCommand(c.id);
        // Only the settings command has a key: commandModifier with ',' is Ctrl+, on this
        // platform, and the other three have none.
        if (c.id == 1)
        {
            ASSERT_EQ(keys.size(), 1);
            EXPECT_EQ(keys[0], juce::KeyPress(',', juce::ModifierKeys::commandModifier, 0));
        }
        else
        {
            EXPECT_TRUE(keys.isEmpty());
        }
    }
    // The window is the end of the command chain.
    EXPECT_EQ(window.getNextCommandTarget(), nullptr);

    EXPECT_EQ(window.getMenuBarNames(), juce::StringArray("Setup", "About"));
    // The Setup menu holds the settings item and then a separator with id 0; the knob commands 3
    // and 4 appear in neither menu.
    const std::vector<MenuItemSeen> setup = {{1, "Audio MIDI Settings", false, true, false},
                                             {0, "", true, true, false}};
    const std::vector<MenuItemSeen> about = {{2, "About", false, true, false}};
    EXPECT_EQ(ItemsOf(window.getMenuForIndex(0, "Setup")), setup);
    EXPECT_EQ(ItemsOf(window.getMenuForIndex(1, "About")), about);

    // A disabled window builds both menus empty; enabling it again restores them.
    window.setEnabled(false);
    EXPECT_TRUE(ItemsOf(window.getMenuForIndex(0, "Setup")).empty());
    EXPECT_TRUE(ItemsOf(window.getMenuForIndex(1, "About")).empty());
    window.setEnabled(true);
    EXPECT_EQ(ItemsOf(window.getMenuForIndex(0, "Setup")), setup);
}

TEST_F(HostWindowTest, CtrlCommaAndTheSetupMenuOpenTheSettingsAroundThePanel)
{
    const std::unique_ptr<HostIOManager> io = MakeIOManager(true);
    HostWindow window("Lumbra Q", &mPreferences);
    // A device is open, so setting the manager shows nothing.
    window.SetHostIOManager(io.get()); // a device is open: nothing shown yet
    EXPECT_TRUE(mSteps.mDialogs.empty());
    Show(window);

    // Left Ctrl held while comma is pressed; the modal steps record the dialog without showing it.
    mX.Chord({XK_Control_L, XK_comma});
    ASSERT_TRUE(PumpUntil([&] { return mSteps.mDialogs.size() == 1; })) << "Ctrl+, opened nothing";

    // A click on "Setup" opens its menu; the keyboard picks its first item.
    const juce::Component* bar = window.getMenuBarComponent();
    ASSERT_NE(bar, nullptr);
    // 12 px in from the bar's left edge at half its height, where the first name, "Setup", is
    // drawn.
    mX.Click(bar->getScreenPosition() + juce::Point<int>(12, bar->getHeight() / 2));
    // The menu counts as open once it is the modal component and the server shows it.
    ASSERT_TRUE(PumpUntil([&] {
        const juce::Component* menu = juce::Component::getCurrentlyModalComponent();
        return menu != nullptr && mX.Viewable(*menu);
    })) << "the menu did not open";
    // Down moves to the first item and Return triggers it.
    mX.Chord({XK_Down});
    mX.Chord({XK_Return});
    ASSERT_TRUE(PumpUntil([&] { return mSteps.mDialogs.size() == 2; })) << "the menu item opened nothing";

    // The key and the menu item both open the same dialog: titled, sized to the panel and holding
    // it.
    for (const DialogSeen& seen : mSteps.mDialogs)
    {
        EXPECT_EQ(seen.title, "Audio MIDI Settings");
        EXPECT_EQ(seen.width, DeviceSelector::kWidth);
        EXPECT_TRUE(seen.hasPanel);
    }
    // Answered and gone each time: the key mapping runs it once more.
    EXPECT_TRUE(window.GetCommandManager()->getKeyMappings()->keyPressed(
        juce::KeyPress(',', juce::ModifierKeys::commandModifier, 0), &window));
    // The dialog is answered inside the call, so the count is already 3 when keyPressed returns.
    EXPECT_EQ(mSteps.mDialogs.size(), 3U);
}

TEST_F(HostWindowTest, TheSettingsOpenAtOnceOnlyWhenNoDeviceIsOpen)
{
    // Not started, so it has no current device.
    const std::unique_ptr<HostIOManager> closed = MakeIOManager(false);
    ASSERT_FALSE(closed->HasCurrentDevice());
    HostWindow window("Lumbra Q", &mPreferences);
    window.SetHostIOManager(closed.get());
    // Setting a manager with no device opens the settings at once, during the call.
    ASSERT_EQ(mSteps.mDialogs.size(), 1U);
    EXPECT_TRUE(mSteps.mDialogs[0].hasPanel);

    const std::unique_ptr<HostIOManager> open = MakeIOManager(true);
    // This manager has a device, so nothing opens and the count stays at 1.
    window.SetHostIOManager(open.get());
    EXPECT_EQ(mSteps.mDialogs.size(), 1U);

    // Without a manager there is nothing to set: logged, no dialog.
    window.SetHostIOManager(nullptr);
    // Asked with no manager: the message is logged and the count stays at 1.
    window.ShowAudioMidiSettings();
    EXPECT_EQ(mSteps.mDialogs.size(), 1U);
    EXPECT_TRUE(mLog.Contains("No audio device manager"));
}

TEST_F(HostWindowTest, TheSettingsRunOneAtATimeAndAFailedRunLeavesNothingBehind)
{
    const std::unique_ptr<HostIOManager> io = MakeIOManager(true);
    HostWindow window("Lumbra Q", &mPreferences);
    window.SetHostIOManager(io.get());
    using Invocation = juce::ApplicationCommandTarget::InvocationInfo;

    // Asked again while shown (a key that reached the window meanwhile): refused, the shown one stays.
    mSteps.mScript = [&](VelmaroDialog& /*ioDialog*/) {
        EXPECT_TRUE(window.perform(Invocation(1)));
        return 0;
    };
    // Still reported as handled, though the nested request was refused and added no entry.
    EXPECT_TRUE(window.perform(Invocation(1)));
    EXPECT_EQ(mSteps.mDialogs.size(), 1U);
    EXPECT_TRUE(mLog.Contains("already shown"));

    // A run that throws: logged at the command, and the settings open again afterwards.
    mSteps.mScript = [](VelmaroDialog& /*ioDialog*/) -> int { throw std::runtime_error("dialog failed"); };
    EXPECT_TRUE(window.perform(Invocation(1)));
    EXPECT_TRUE(mLog.Contains("dialog failed"));
    mSteps.mScript = nullptr;
    // Menu 0 is Setup and item 1 is the settings, so this opens them again (entry 3), which shows
    // the failed run left nothing shown.
    window.menuItemSelected(1, 0);
    EXPECT_EQ(mSteps.mDialogs.size(), 3U);
}

TEST_F(HostWindowTest, ADialogRunOnScreenEndsThroughTheButtonListener)
{
    const std::unique_ptr<HostIOManager> io = MakeIOManager(true);
    HostWindow window("Lumbra Q", &mPreferences);
    window.SetHostIOManager(io.get());
    Show(window);

    // The real run: the dialog window comes up modal, titled, and the listener ends it with 0.
    std::string shownTitle;
    int result = -1;
    // The real modal run; its result is kept to check the way it ended.
    mSteps.mScript = [&](VelmaroDialog& ioDialog) { return result = ioDialog.RunModal(); };
    // RunModal blocks in its own loop, so a timer polls every 20 ms until the dialog is on screen
    // and then ends it.
    struct Closer : juce::Timer
    {
        std::function<void()> mOnTick;
        void timerCallback() override { mOnTick(); }
    } closer;
    closer.mOnTick = [&] {
        auto* modal = dynamic_cast<TempDialog*>(juce::Component::getCurrentlyModalComponent());
        // Does nothing until a TempDialog is the modal component and is shown.
        if (modal == nullptr || !modal->isShowing())
            return;
        shownTitle = modal->getName().toStdString();
        // The window's button listener ends the running dialog with 0.
        window.buttonClicked(nullptr);
        // Stopped so that no later tick can end anything else.
        closer.stopTimer();
    };
    closer.startTimer(20);
    window.ShowAudioMidiSettings();
    // Stopped again in case the dialog never came up and the timer still runs.
    closer.stopTimer();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shownTitle, "Audio MIDI Settings");
    // No modal component is left once RunModal has returned.
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    // No dialog shown: the listener has nothing to end.
    EXPECT_NO_THROW(window.buttonClicked(nullptr));
}

TEST_F(HostWindowTest, KnobCommandsStoreTheModeAndPassItToThePlugin)
{
    const IPtr<Vst3Plugin> plugin = MakePlugin();
    ASSERT_TRUE(plugin);
    {
        HostWindow window("Lumbra Q", &mPreferences);
        window.SetPlugin(plugin.get());
        struct Case
        {
            std::function<void()> action;
            const char* stored;
            const char* passed;
        };
        // Stored text and the mode passed on per action: command 3 gives Circular and 0, command 4
        // gives Linear and 2, mode 1 gives RelativeCircular and 1.
        const std::vector<Case> cases = {
            {[&] { EXPECT_TRUE(window.perform(juce::ApplicationCommandTarget::InvocationInfo(3))); }, "Circular",
             "mode=0"},
            {[&] { EXPECT_TRUE(window.perform(juce::ApplicationCommandTarget::InvocationInfo(4))); }, "Linear",
             "mode=2"},
            {[&] { window.menuItemSelected(3, 0); }, "Circular", "mode=0"},
            {[&] { window.menuItemSelected(4, 0); }, "Linear", "mode=2"},
            {[&] { window.SetKnobsMode(1); }, "RelativeCircular", "mode=1"},
        };
        for (size_t i = 0; i < cases.size(); ++i)
        {
            SCOPED_TRACE(i);
            // Cleared per case, so the journal holds only this case's call.
            mRecording->Clear();
            cases[i].action();
            EXPECT_EQ(mPreferences.getValue("KnobsMode"), cases[i].stored);
            EXPECT_EQ(Journal("Controller::setKnobMode"), std::vector<std::string>{cases[i].passed});
        }
        // Any other command id does nothing but still counts as handled.
        mRecording->Clear();
        // Handled, but no mode reaches the plug-in.
        EXPECT_TRUE(window.perform(juce::ApplicationCommandTarget::InvocationInfo(99)));
        EXPECT_TRUE(Journal("Controller::setKnobMode").empty());

        // A mode outside the three: empty text stored, and reported.
        window.SetKnobsMode(7);
        // The "absent" default shows the key exists with an empty value, and the plug-in is not
        // called.
        EXPECT_EQ(mPreferences.getValue("KnobsMode", "absent"), "");
        EXPECT_TRUE(mLog.Contains("unknown knob mode 7"));
    }
}

TEST_F(HostWindowTest, TheStoredKnobTextMapsBackToItsMode)
{
    HostWindow window("Lumbra Q", &mPreferences);
    // Mode 2 when no key is stored.
    EXPECT_EQ(window.GetKnobsMode(), 2); // no key
    // Only the three exact texts map back; case matters, so "circular", "" and "0" all give 2.
    const std::vector<std::pair<const char*, int>> cases = {{"Circular", 0}, {"RelativeCircular", 1}, {"Linear", 2},
                                                            {"", 2},         {"circular", 2},         {"0", 2}};
    for (const auto& [text, mode] : cases)
    {
        mPreferences.setValue("KnobsMode", juce::String(text));
        EXPECT_EQ(window.GetKnobsMode(), mode) << text;
    }
    // No preferences at all: mode 2 is read and setting a mode does not throw.
    HostWindow withoutPreferences("Lumbra Q", nullptr);
    EXPECT_EQ(withoutPreferences.GetKnobsMode(), 2);
    EXPECT_NO_THROW(withoutPreferences.SetKnobsMode(0));
}

TEST_F(HostWindowTest, AboutReachesThePluginFromItsMenuAndItsCommandOnly)
{
    const IPtr<Vst3Plugin> plugin = MakePlugin();
    ASSERT_TRUE(plugin);
    HostWindow window("Lumbra Q", &mPreferences);
    window.SetPlugin(plugin.get());
    mRecording->Clear();

    // Item 2 in menu 1 (About) and in menu -1 both open the about box, as does command 2: three
    // calls.
    window.menuItemSelected(2, 1);
    window.menuItemSelected(2, -1);
    EXPECT_TRUE(window.perform(juce::ApplicationCommandTarget::InvocationInfo(2)));
    EXPECT_EQ(Journal("Controller::openAboutBox"), std::vector<std::string>(3, "check=0"));

    // The about item in the other menu, and other items of the about menu, do nothing.
    window.menuItemSelected(2, 0);
    window.menuItemSelected(1, 1);
    window.menuItemSelected(3, 1);
    EXPECT_EQ(Journal("Controller::openAboutBox").size(), 3U);
    EXPECT_TRUE(mSteps.mDialogs.empty());
    EXPECT_TRUE(Journal("Controller::setKnobMode").empty());
}

TEST_F(HostWindowTest, AnUnknownMenuIsReportedAndGoesNoFurther)
{
    HostWindow window("Lumbra Q", &mPreferences);
    // Menus 0, 1 and -1 are handled elsewhere; 2, -2 and 100 are logged and the exception is
    // caught within the call.
    for (const int menu : {2, -2, 100})
    {
        SCOPED_TRACE(menu);
        // Cleared per index, so each log check sees only this call's messages.
        mLog.Clear();
        EXPECT_NO_THROW(window.menuItemSelected(1, menu));
        EXPECT_TRUE(mLog.Contains("identifiant de menu inconnu"));
        EXPECT_TRUE(mLog.Contains("exception catched in "));
    }
    EXPECT_TRUE(mSteps.mDialogs.empty());
}

TEST_F(HostWindowTest, TheSubWindowTakesTheAreaBelowTheMenuBar)
{
    HostWindow window("Lumbra Q", &mPreferences);
    const int bar = window.GetMenuBarHeight();
    ASSERT_GT(bar, 0);
    // The sub-window spans the full width below the bar; for 1024 x (bar + 1) that leaves one
    // pixel of height.
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{800, 600 + bar}, {320, 200}, {1024, bar + 1}})
    {
        window.SetWindowSize(width, height);
        // For 800 x (600 + bar) this is (0, bar, 800, 600).
        EXPECT_EQ(window.GetSubWindow()->getBounds(), juce::Rectangle<int>(0, bar, width, height - bar))
            << width << " x " << height;
        EXPECT_EQ(window.getMenuBarComponent()->getBounds(), juce::Rectangle<int>(0, 0, width, bar));
    }
}

TEST_F(HostWindowTest, TheEditorLivesInTheSubWindowAndLeavesOnceOnClose)
{
    // Made first, so the close button finds an application to ask to quit.
    QuitCounter application;
    const IPtr<Vst3Plugin> plugin = MakePlugin();
    ASSERT_TRUE(plugin);
    auto window = std::make_unique<HostWindow>("Lumbra Q", &mPreferences);
    void* handle = window->GetSubWindowHandle();
    ASSERT_NE(handle, nullptr);
    // The XEmbed host window is a native child of the main window.
    EXPECT_EQ(mX.ParentOf(XDisplay::WindowOf(handle)), XDisplay::WindowOf(window->getWindowHandle()));

    // Returns the window it was given once the editor is attached.
    ASSERT_EQ(plugin->SetPluginWindow(window.get()), window.get());
    EXPECT_EQ(Journal("View::attached"),
              std::vector<std::string>{"type=X11EmbedWindowID parent=" + HexOf(handle) + " result=0"});
    EXPECT_TRUE(window->isVisible());
    // Sized to the editor (800 x 600 below the menu bar), the sub-window exactly the editor's size.
    const int bar = window->GetMenuBarHeight();
    EXPECT_EQ(window->getBounds().withZeroOrigin(), juce::Rectangle<int>(0, 0, 800, 600 + bar));
    EXPECT_EQ(window->GetSubWindow()->getBounds(), juce::Rectangle<int>(0, bar, 800, 600));
    // The editor asks for another size: the sub-window follows.
    EXPECT_EQ(mRecording->RequestViewResize(640, 480), 0);
    EXPECT_EQ(window->GetSubWindow()->getBounds(), juce::Rectangle<int>(0, bar, 640, 480));

    // Removes the editor once and asks the application to quit once.
    window->closeButtonPressed();
    EXPECT_EQ(Journal("View::removed"), std::vector<std::string>{"result=0"});
    EXPECT_EQ(application.mQuits, 1);
    // The window goes (as at quit), then the plug-in: the editor left once.
    window.reset();
    EXPECT_EQ(Journal("View::removed").size(), 1U);
    EXPECT_FALSE(mLog.Contains("exception catched"));
}

TEST_F(HostWindowTest, DeletingTheWindowDetachesTheEditorFirst)
{
    // No QuitCounter is made here.
    const IPtr<Vst3Plugin> plugin = MakePlugin();
    ASSERT_TRUE(plugin);
    {
        HostWindow window("Lumbra Q", &mPreferences);
        plugin->SetPluginWindow(&window);
        ASSERT_EQ(Journal("View::attached").size(), 1U);
        EXPECT_TRUE(Journal("View::removed").empty());
    }
    // Leaving the block removed the editor once.
    EXPECT_EQ(Journal("View::removed"), std::vector<std::string>{"result=0"});
    // Without the application object the close button still detaches, and says why it cannot quit.
    HostWindow window("Lumbra Q", &mPreferences);
    // The same plug-in, set on a fresh window after its editor was already removed.
    window.SetPlugin(plugin.get());
    EXPECT_NO_THROW(window.closeButtonPressed());
    // Closing adds no second removal.
    EXPECT_EQ(Journal("View::removed").size(), 1U);
    EXPECT_TRUE(mLog.Contains("No application to ask to quit"));
}

TEST_F(HostWindowTest, ThePluginsOwnEditorFillsTheSubWindow)
{
    const char* bundle = std::getenv("LUMBRA_VST3_BUNDLE");
    // The test is skipped when the plug-in bundle is not named in the environment.
    if (bundle == nullptr)
        GTEST_SKIP() << "built without the plug-in's bundle";
    lumbra_test::TempFolder folder;
    lumbra_test::HostedLumbra lumbra(bundle, folder.Path());
    ASSERT_TRUE(lumbra.IsValid()) << lumbra.Error();
    {
        HostWindow window("Lumbra Q", &mPreferences);
        // At the screen origin, so the whole sub-window can be read from a screenshot.
        window.setTopLeftPosition(0, 0);
        lumbra.Plugin()->SetPluginWindow(&window);
        const juce::Rectangle<int> area = window.GetSubWindow()->getBounds();
        ASSERT_GT(area.getWidth(), 100);
        ASSERT_GT(area.getHeight(), 100);
        EXPECT_EQ(area.getY(), window.GetMenuBarHeight());

        // The editor's own window becomes the embedded client, mapped at the sub-window's size.
        const ::Window host = XDisplay::WindowOf(window.GetSubWindowHandle());
        const juce::Rectangle<int> client(0, 0, area.getWidth(), area.getHeight());
        // Exactly one mapped child, at (0, 0) with the sub-window's size.
        ASSERT_TRUE(PumpUntil([&] {
            const auto children = mX.MappedChildren(host);
            return children.size() == 1 && children[0] == client;
        })) << "the editor did not come into the sub-window";

        // What shows there is the skin, not the sub-window's black: many colours once it has drawn.
        size_t colours = 0;
        ASSERT_TRUE(PumpUntil([&] {
            // A failed screenshot keeps the loop pumping instead of failing the test.
            lumbra_test::ScreenShot shot;
            if (!shot.Take())
                return false;
            // The sub-window's top-left corner in screen coordinates, where sampling starts.
            const juce::Point<int> origin = window.GetSubWindow()->getScreenPosition();
            std::vector<int> seen;
            for (int y = 0; y < area.getHeight(); y += 7)
                for (int x = 0; x < area.getWidth(); x += 7)
                {
                    const lumbra_test::Rgb pixel = shot.At(origin.x + x, origin.y + y);
                    // Packed as 24-bit RGB: the pixel (1, 2, 3) becomes 65536 + 512 + 3 = 66051.
                    const int packed = (pixel.mRed << 16) | (pixel.mGreen << 8) | pixel.mBlue;
                    if (std::find(seen.begin(), seen.end(), packed) == seen.end())
                        seen.push_back(packed);
                }
            colours = seen.size();
            return colours >= 8;
        })) << colours
            << " colours in the sub-window";
        // Closed while the window and the plug-in still exist.
        window.closeButtonPressed();
    }
    // Neither closing nor the teardown at the end of the block logged a caught exception.
    EXPECT_FALSE(mLog.Contains("exception catched"));
}
