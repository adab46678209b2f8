#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace Velmaro::Standalone
{
// Creates the two instances of the hosted plug-in, the processor (component) and its edit controller, and
// takes them down again. Message thread only.
class Vst3PluginLoader
{
public:
    // Creates nothing yet. The factory and the host context are borrowed: both outlive the loader.
    Vst3PluginLoader(Steinberg::IPluginFactory* inFactory, const Steinberg::PClassInfo& inClassInfo,
                     Steinberg::FUnknown* inHostContext);
    // Releases what is still held (terminated first).
    virtual ~Vst3PluginLoader();
    Vst3PluginLoader(const Vst3PluginLoader&) = delete;
    Vst3PluginLoader& operator=(const Vst3PluginLoader&) = delete;

    // The component; the first call creates both instances. Null when it cannot be made.
    Steinberg::Vst::IComponent* getComponent();
    // The controller (creates nothing); null when there is none.
    Steinberg::Vst::IEditController* getController();

    // Creates and initialises the component, then its controller (the component itself when it answers
    // IEditController, else an instance of the class it names). True when the component was created and every
    // initialisation made succeeded.
    bool CreateInstances();

    // Terminates both instances (a component that is its own controller once) and releases exactly the
    // references held.
    void ReleaseInstances();

    // True when the component is also the controller.
    bool IsSingleComponent() const { return mSingleComponent; }

private:
    Steinberg::IPluginFactory* mFactory;
    Steinberg::PClassInfo mClassInfo;
    Steinberg::FUnknown* mHostContext;

    Steinberg::IPtr<Steinberg::Vst::IComponent> mComponent;
    Steinberg::IPtr<Steinberg::Vst::IEditController> mController;
    bool mSingleComponent = false;
};
}
