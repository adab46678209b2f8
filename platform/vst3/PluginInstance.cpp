/*
 * Implements a host context that reports a chosen name, together with the bring-up and teardown of
 * one plug-in. Create builds and initialises the processor, takes its controller from the same
 * object or from a separate class, initialises and connects that controller, then copies the
 * processor state into it. Every failing step goes through Fail, which calls Destroy, so a
 * half-built instance is taken down. The initialised and separate flags record how far Create got,
 * and Destroy uses them to terminate only what was initialised, the controller before the
 * processor.
 */
#include "platform/vst3/PluginInstance.h"

#include <algorithm>

#include "public.sdk/source/common/memorystream.h"

namespace Velmaro::Platform
{
using namespace Steinberg;
using namespace Steinberg::Vst;

Vst3HostApplication::Vst3HostApplication(const std::string& name) : mName(name) {}

tresult PLUGIN_API Vst3HostApplication::getName(String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    // ASCII names only; anything else becomes '?'.
    const size_t n = std::min<size_t>(mName.size(), 127);
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(mName[i]);
        name[i] = static_cast<char16>(c < 0x80 ? c : '?');
    }
    // The name is cut to 127 characters so that the terminator fits in the 128 units of a
    // String128. For example, a 200-character name yields 127 units plus 0.
    name[n] = 0;
    return kResultOk;
}

bool Vst3PluginInstance::Fail(const std::string& text)
{
    // Destroy runs before the message is set, and Create clears mError only at its start, so
    // GetError keeps the reason after the teardown.
    Destroy();
    mError = text;
    return false;
}

bool Vst3PluginInstance::Create(IPluginFactory* factory, const TUID processorClass, FUnknown* hostContext,
                                ConnectionProxy::Mode mode, MissingController missing)
{
    // Any earlier plug-in is taken down first, so Create may be called again on the same instance.
    Destroy();
    mError.clear();
    if (factory == nullptr)
        return Fail("no plug-in factory");

    IComponent* component = nullptr;
    if (factory->createInstance(processorClass, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk ||
        component == nullptr)
        return Fail("the factory could not create the processor class");
    // owned adopts the reference createInstance returned without adding another one.
    mComponent = owned(component);
    if (mComponent->initialize(hostContext) != kResultOk)
        return Fail("the processor's initialize failed");
    // Set only after initialize succeeded: if initialize failed, Destroy releases the component
    // without calling terminate.
    mComponentInitialized = true;

    // The FUnknownPtr query holds its own reference, and a processor without IAudioProcessor fails
    // the whole Create.
    mProcessor = FUnknownPtr<IAudioProcessor>(mComponent);
    if (!mProcessor)
        return Fail("the processor has no IAudioProcessor");

    FUnknownPtr<IEditController> single(mComponent);
    if (single)
    {
        // Single-component plug-in: the controller is the component itself, so mSeparateController
        // stays false and Destroy leaves the terminate to the component's own.
        mController = single;
    }
    else
    {
        TUID controllerClass;
        const bool named = mComponent->getControllerClassId(controllerClass) == kResultOk;
        IEditController* controller = nullptr;
        if (!named ||
            factory->createInstance(controllerClass, IEditController::iid, reinterpret_cast<void**>(&controller)) !=
                kResultOk ||
            controller == nullptr)
        {
            // With Allow, Create succeeds with a null controller and returns before the state
            // transfer below, which needs a controller.
            if (missing == MissingController::Allow)
                return true;
            return Fail(named ? "the factory could not create the controller class"
                              : "the processor names no controller class");
        }
        mController = owned(controller);
        mSeparateController = true;
        if (mController->initialize(hostContext) != kResultOk)
            return Fail("the controller's initialize failed");
        mControllerInitialized = true;

        FUnknownPtr<IConnectionPoint> componentPoint(mComponent);
        FUnknownPtr<IConnectionPoint> controllerPoint(mController);
        // Connecting is skipped when either side lacks IConnectionPoint; only a Connect that fails
        // is an error.
        if (componentPoint && controllerPoint && !mConnection.Connect(componentPoint, controllerPoint, mode))
            return Fail("processor and controller could not be connected");
    }

    // The processor's state is written to memory and rewound so that the controller reads it from
    // the start. A getState failure skips the transfer, and the result of setComponentState is not
    // checked.
    MemoryStream stream;
    if (mComponent->getState(&stream) == kResultOk)
    {
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        mController->setComponentState(&stream);
    }
    return true;
}

void Vst3PluginInstance::Destroy(bool processorSideFirst)
{
    // The connection is closed before either side is terminated.
    mConnection.Disconnect(processorSideFirst);
    if (mController && mSeparateController && mControllerInitialized)
        mController->terminate();
    // References are dropped controller first, then processor, then component, which is terminated
    // last.
    mController = nullptr;
    mProcessor = nullptr;
    if (mComponent && mComponentInitialized)
        mComponent->terminate();
    mComponent = nullptr;
    // The flags are reset so that a following Create starts from a clean record.
    mComponentInitialized = false;
    mControllerInitialized = false;
    mSeparateController = false;
}
}
