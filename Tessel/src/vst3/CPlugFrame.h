#pragma once
// The frame a VST3 editor view is given: it carries the view's size requests to the AAX view container and,
// on Linux, hands out the host's run loop. Reference counted; the host drops its reference after the view has
// let go of the frame.

#include <atomic>

#include "platform/aax/ViewContainer.h"
#include "pluginterfaces/gui/iplugview.h"

class CPlugFrame : public Steinberg::IPlugFrame
{
public:
    // runLoop may be null (then the frame answers no IRunLoop); the frame holds a reference on it.
    CPlugFrame(Velmaro::Aax::IViewContainer* container, Steinberg::Linux::IRunLoop* runLoop);
    CPlugFrame(const CPlugFrame&) = delete;
    CPlugFrame& operator=(const CPlugFrame&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

protected:
    virtual ~CPlugFrame();

private:
    std::atomic<Steinberg::uint32> mRefCount{1};
    Velmaro::Aax::IViewContainer* mContainer;
    Steinberg::Linux::IRunLoop* mRunLoop;
};
