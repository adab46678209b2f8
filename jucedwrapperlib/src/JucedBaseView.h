#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "jucedwrapperlib/src/IBaseView.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "pluginterfaces/base/smartpointer.h"

namespace Steinberg::Linux
{
class IRunLoop;
}

namespace Velmaro::WrapperLib
{
class BaseController;
class IMidiAssignmentManager;
class IParamManager;
}

namespace Velmaro::JucedWrapperLib
{
namespace DeclarativeUI
{
class JucedUIBuilder;
}
class JucedViewComponent;

// The plug-in's VST3 editor view: the skin's widget tree below one root component, shown inside the host's
// X11 window. Runs on the host's UI thread, which is the UI framework's message thread.
class JucedBaseView : public IBaseView, public JuceVelmaroLib::DeclarativeUI::SmartComponent
{
public:
    // The view the edit controller's createView hands to the host; may throw.
    static WrapperLib::IControllerView* Create(WrapperLib::BaseController& inController,
                                               const Steinberg::ViewRect& inRect, const std::string& inSkinPath);

    // The skin file name a module file stands for: its name without folder and last extension + "_gui.xml".
    static std::string DefaultSkinName(const std::string& inModulePath);

    // Builds the skin at once. An empty skin path names the module's own skin; a skin that cannot be built
    // gives a view that stays empty.
    JucedBaseView(WrapperLib::BaseController* inController, const Steinberg::ViewRect& inRect,
                  const std::string& inSkinPath);
    ~JucedBaseView() override;
    JucedBaseView(const JucedBaseView&) = delete;
    JucedBaseView& operator=(const JucedBaseView&) = delete;

    // ---- IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString inType) override;
    Steinberg::tresult PLUGIN_API attached(void* inParent, Steinberg::FIDString inType) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* outSize) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* inNewSize) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* inFrame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    // Keys a host hands over instead of the X server: they go to the text field of the editor that has the
    // focus, and are refused when none has it.
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 inKey, Steinberg::int16 inKeyCode,
                                            Steinberg::int16 inModifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 inKey, Steinberg::int16 inKeyCode,
                                          Steinberg::int16 inModifiers) override;

    // ---- IControllerView
    Steinberg::IPlugView* GetPlugView() override { return this; }
    void DetachController() override;
    void ShowMidiAssignDialog(std::uint32_t inParamId, juce::Component* inComponent) override;
    void HideMidiAssignDialog() override;
    void ViewNotification1(std::uint32_t inParamId, juce::Component* inComponent) override;
    void ViewNotification2(std::uint32_t inParamId, juce::Component* inComponent) override;
    void ViewNotification3(std::uint32_t inParamId, juce::Component* inComponent) override;
    void ShowAboutPanel() override;

    bool IsGuiLoaded() const { return mGuiLoaded; }
    JucedViewComponent* GetRootComponent() const { return mRootComponent.get(); }
    DeclarativeUI::JucedUIBuilder* GetBuilder() const { return mBuilder.get(); }
    // The host run loop the framework's descriptors are registered with; null when none.
    Steinberg::Linux::IRunLoop* GetRunLoop() const { return mRunLoop.get(); }

    // The text field of the editor that has the keyboard focus; null when none has it.
    juce::Component* FocusedTextField() const;

private:
    class KeyboardFocus;

    // Registers the framework's descriptors with the run loop of the current frame, once.
    void HoldRunLoop();
    void LetGoOfRunLoop();
    // Off the host window and out of the desktop's list.
    void TakeOffDesktop();

    WrapperLib::IParamManager* mParamManager = nullptr;
    WrapperLib::IMidiAssignmentManager* mMidiAssignmentManager = nullptr;
    WrapperLib::BaseController* mController = nullptr;
    std::unique_ptr<JucedViewComponent> mRootComponent;
    std::unique_ptr<DeclarativeUI::JucedUIBuilder> mBuilder;
    bool mGuiLoaded = true;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> mRunLoop;
    std::unique_ptr<KeyboardFocus> mKeyboardFocus;
};
}
