#pragma once
// The base of an AAX effect's editor object. The host makes one through the effect's GUI factory when the user
// opens the plug-in window, hands it the instance's parameters object, then gives it a view container (and may
// take it away and give one again), asks its size and wakes it on a timer. All on the host's GUI thread.

#include "platform/aax/AaxTypes.h"
#include "platform/aax/ViewContainer.h"

namespace Velmaro::Aax
{
class EffectParameters;

class EffectGUI
{
public:
    EffectGUI() = default;
    virtual ~EffectGUI() = default;
    EffectGUI(const EffectGUI&) = delete;
    EffectGUI& operator=(const EffectGUI&) = delete;

    // Host side: the instance's parameters object (not owned); runs CreateViewContents.
    Result Initialize(EffectParameters* effect);
    // Host side: a container runs CreateViewContainer; null (after one) runs DeleteViewContainer. Giving a new
    // container while one is set deletes the old view first. The container is not owned.
    Result SetViewContainer(IViewContainer* container);
    // Host side: drops the view container (as SetViewContainer(nullptr)) and the parameters object.
    Result Uninitialize();

    // The size the editor wants; the base leaves the point as given.
    virtual Result GetViewSize(Point* size);
    // Periodic work on the GUI thread.
    virtual Result TimerWakeup();

protected:
    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}

    EffectParameters* GetEffectParameters() const { return mEffect; }
    IViewContainer* GetViewContainer() const { return mContainer; }

private:
    EffectParameters* mEffect = nullptr;
    IViewContainer* mContainer = nullptr;
};
} // namespace Velmaro::Aax
