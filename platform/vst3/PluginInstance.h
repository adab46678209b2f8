#pragma once
// Host-side helpers for running one VST3 plug-in: a host context with a name of our choosing and an
// instance that creates, initialises and connects a processor and its controller, and takes them down in
// the right order.

#include <string>

#include "platform/vst3/ConnectionProxy.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace Velmaro::Platform
{
// The SDK's host context (it makes host messages and attribute lists) answering our own name. It counts no
// references: its owner keeps it alive for longer than every plug-in object it was given to.
class Vst3HostApplication : public Steinberg::Vst::HostApplication
{
public:
    explicit Vst3HostApplication(const std::string& name);
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) SMTG_OVERRIDE;

private:
    std::string mName;
};

// The one bring-up and teardown of a plug-in for every host of ours (the VST2 adapter included).
class Vst3PluginInstance
{
public:
    // What Create does when the processor names no controller class or the factory cannot make it: fail, or
    // go on without a controller (Controller() stays null).
    enum class MissingController
    {
        Fail,
        Allow
    };

    Vst3PluginInstance() = default;
    ~Vst3PluginInstance() { Destroy(); }
    Vst3PluginInstance(const Vst3PluginInstance&) = delete;
    Vst3PluginInstance& operator=(const Vst3PluginInstance&) = delete;

    // Creates the processor class `processorClass`, initialises it with `hostContext`, takes its controller
    // (the same object, or a new one of the class the processor names) and initialises it, connects both
    // through proxies and gives the controller the processor's state. On failure everything made so far is
    // taken down again and GetError() says why.
    bool Create(Steinberg::IPluginFactory* factory, const Steinberg::TUID processorClass,
                Steinberg::FUnknown* hostContext, ConnectionProxy::Mode mode = ConnectionProxy::Mode::Direct,
                MissingController missing = MissingController::Fail);

    // Disconnects (the processor's side first, or the controller's), terminates the controller (when it is a
    // separate object that was initialised), then the processor (when initialised), and releases both.
    void Destroy(bool processorSideFirst = true);

    Steinberg::Vst::IComponent* Component() const { return mComponent; }
    Steinberg::Vst::IAudioProcessor* Processor() const { return mProcessor; }
    Steinberg::Vst::IEditController* Controller() const { return mController; }
    ConnectionPair& Connection() { return mConnection; }
    bool ControllerIsSeparate() const { return mSeparateController; }
    const std::string& GetError() const { return mError; }

private:
    bool Fail(const std::string& text);

    Steinberg::IPtr<Steinberg::Vst::IComponent> mComponent;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> mProcessor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> mController;
    ConnectionPair mConnection;
    bool mComponentInitialized = false;
    bool mControllerInitialized = false;
    bool mSeparateController = false;
    std::string mError;
};
}
