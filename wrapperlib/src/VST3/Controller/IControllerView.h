#pragma once

#include <cstdint>
#include <string>

#include "pluginterfaces/gui/iplugview.h"

namespace juce
{
class Component;
}

namespace Velmaro::WrapperLib
{
class BaseController;

// What the edit controller needs of its editor view. The view is reference counted by the host; the
// controller keeps a plain pointer and never releases it.
class IControllerView
{
public:
    virtual ~IControllerView() = default;

    // The object handed to the host. Its address identifies the view in editorDestroyed.
    virtual Steinberg::IPlugView* GetPlugView() = 0;
    // The controller is going away: the view drops its controller and preset store pointers and its
    // component tree, and stays inert until the host releases it.
    virtual void DetachController() = 0;

    virtual void ShowMidiAssignDialog(uint32_t inParamId, juce::Component* inComponent) = 0;
    virtual void HideMidiAssignDialog() = 0;
    virtual void ViewNotification1(uint32_t inParamId, juce::Component* inComponent) = 0;
    virtual void ViewNotification2(uint32_t inParamId, juce::Component* inComponent) = 0;
    virtual void ViewNotification3(uint32_t inParamId, juce::Component* inComponent) = 0;
    virtual void ShowAboutPanel() = 0;
};

// Builds the editor view over the controller from the skin file; may throw. Null when there is no view.
using ControllerViewFactory = IControllerView* (*)(BaseController& inController, const Steinberg::ViewRect& inRect,
                                                   const std::string& inSkinPath);
}
