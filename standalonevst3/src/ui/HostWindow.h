#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "standalonevst3/src/HostWindowInterface.h"

namespace Velmaro::JuceVelmaroLib
{
class VelmaroDialog;
}

namespace Velmaro::Standalone
{
class HostIOManager;
class Vst3Plugin;

// The standalone program's main window: a menu bar ("Setup", "About") above the sub-window that holds the
// plug-in's editor, four application commands (Ctrl+"," opens the audio and MIDI settings), and the knob mode
// kept in "standalone.pref". The settings run as a modal dialog around the settings panel.
//
// Message thread only. Nothing thrown leaves the UI framework's callbacks (menus, commands, buttons, close
// button): it is logged. The editor's view is detached (Vst3Plugin::DetachView, once) before the sub-window
// goes: on the close button and, at the latest, in the destructor.
class HostWindow : public juce::DocumentWindow,
                   public juce::MenuBarModel,
                   public juce::Button::Listener,
                   public juce::ApplicationCommandTarget,
                   public IHostWindow
{
public:
    // Command ids, as registered.
    enum CommandId : int
    {
        kCommandPreferences = 1,
        kCommandAbout = 2,
        kCommandCircular = 3,
        kCommandLinear = 4
    };

    // Knob modes: the VST3 values the plug-in's edit controller takes.
    enum KnobsMode : int
    {
        kKnobsCircular = 0,
        kKnobsRelativeCircular = 1,
        kKnobsLinear = 2
    };

    static constexpr const char* kKnobsModeKey = "KnobsMode";
    static constexpr const char* kSettingsTitle = "Audio MIDI Settings";

    // The native child window that receives the plug-in's editor: on Linux an XEmbed host window filling it.
    class SubWindowComponent : public JuceVelmaroLib::DeclarativeUI::SmartComponent
    {
    public:
        SubWindowComponent();
        ~SubWindowComponent() override;
        SubWindowComponent(const SubWindowComponent&) = delete;
        SubWindowComponent& operator=(const SubWindowComponent&) = delete;

        // Makes the native window the editor attaches to, once the parent window's own native window is final
        // (it lives inside that one and follows it no further).
        void AttachToNativeParent();
        // Forgets the editor's window once the editor left (it destroyed that window).
        void ReleaseClient();
        // The X window id of the host window (as a pointer-sized value); null before AttachToNativeParent.
        void* GetNativeHandle() const;

        void DrawComponent(juce::Graphics& ioGraphics) override;
        void resized() override;

    private:
        class EmbedArea;
        std::unique_ptr<EmbedArea> mEmbed;
    };

    // On the desktop at once, with the native title bar, not resizable. inPreferences ("standalone.pref") is not
    // owned and may be null (then the knob mode is not kept).
    HostWindow(const juce::String& inTitle, juce::PropertiesFile* inPreferences);
    ~HostWindow() override;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Not owned. Opens the settings when the manager has no device open.
    void SetHostIOManager(HostIOManager* inIOManager);
    // The modal settings dialog around the settings panel, run through the modal steps (GetModalSteps), so tests
    // answer it; returns when it is closed. Does nothing while the settings are already shown.
    void ShowAudioMidiSettings();
    // Passes the mode (kKnobsCircular, kKnobsRelativeCircular, kKnobsLinear) to the plug-in and stores its text
    // under kKnobsModeKey; another mode stores empty text and is an assertion.
    void SetKnobsMode(int inMode);
    // The stored text mapped back: "Circular" 0, "RelativeCircular" 1, anything else (also no key) 2.
    int GetKnobsMode() const;

    SubWindowComponent* GetSubWindow() const { return mSubWindow.get(); }
    juce::ApplicationCommandManager* GetCommandManager() const { return mCommandManager.get(); }

    // ---- IHostWindow
    void* GetSubWindowHandle() override;
    void SetWindowSize(int inWidth, int inHeight) override;
    int GetTitleBarHeight() const override;
    int GetMenuBarHeight() const override;
    void SetVisible(bool inVisible) override;
    void SetPlugin(Vst3Plugin* inPlugin) override;

    // ---- juce::DocumentWindow
    void paint(juce::Graphics& ioGraphics) override;
    void resized() override;
    void closeButtonPressed() override;

    // ---- juce::MenuBarModel
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int inMenuIndex, const juce::String& inMenuName) override;
    void menuItemSelected(int inItemId, int inMenuIndex) override;

    // ---- juce::Button::Listener: ends the shown settings dialog with result 0.
    void buttonClicked(juce::Button* inButton) override;

    // ---- juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& outCommands) override;
    void getCommandInfo(juce::CommandID inCommand, juce::ApplicationCommandInfo& outInfo) override;
    bool perform(const juce::ApplicationCommandTarget::InvocationInfo& inInfo) override;

private:
    // The menu choice as the menus define it; an unknown menu index throws std::out_of_range.
    void SelectMenuItem(int inItemId, int inMenuIndex);
    void OpenAboutBox();

    Vst3Plugin* mPlugin = nullptr;
    HostIOManager* mIOManager = nullptr;
    std::unique_ptr<JuceVelmaroLib::VelmaroDialog> mSettingsDialog;
    juce::PropertiesFile* mPreferences = nullptr;
    std::unique_ptr<SubWindowComponent> mSubWindow;
    std::unique_ptr<juce::ApplicationCommandManager> mCommandManager;
};
} // namespace Velmaro::Standalone
