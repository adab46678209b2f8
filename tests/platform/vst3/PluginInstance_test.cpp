/*
 * Tests how Vst3PluginInstance::Create treats a processor whose controller is missing, under the
 * Fail and Allow policies. It uses an in-memory factory with three registered classes. One
 * processor names no controller class; the other names a class whose create function answers null.
 * Processor counts terminate calls, which shows whether the processor was shut down inside a
 * failed Create or later when the instance was destroyed.
 */
#include "platform/vst3/PluginInstance.h"

#include <gtest/gtest.h>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/PluginFactory.h"

using namespace Steinberg;
using Velmaro::Platform::Vst3HostApplication;
using Velmaro::Platform::Vst3PluginInstance;
using MissingController = Vst3PluginInstance::MissingController;
using Mode = Velmaro::Platform::ConnectionProxy::Mode;

namespace
{
const FUID kNoControllerNamed(1, 1, 1, 1);
const FUID kControllerNotMade(2, 2, 2, 2);
const FUID kUnmadeController(3, 3, 3, 3);

// A processor that names the controller class it is given (none when invalid).
class Processor : public Vst::AudioEffect
{
public:
    explicit Processor(const FUID& inController)
    {
        // A default FUID is invalid, so passing one leaves the processor naming no controller
        // class.
        if (inController.isValid())
            setControllerClass(inController);
    }
    tresult PLUGIN_API terminate() SMTG_OVERRIDE
    {
        // A static counter shared by every Processor, reset before each case.
        ++sTerminated;
        return AudioEffect::terminate();
    }
    static int sTerminated;
};
int Processor::sTerminated = 0;

FUnknown* MakeWithoutController(void*)
{
    return static_cast<Vst::IAudioProcessor*>(new Processor(FUID()));
}
FUnknown* MakeWithUnmadeController(void*)
{
    return static_cast<Vst::IAudioProcessor*>(new Processor(kUnmadeController));
}
FUnknown* MakeNothing(void*)
{
    return nullptr;
}

PClassInfo2 ClassInfo(const FUID& inId, const char* inCategory)
{
    return PClassInfo2(inId.toTUID(), PClassInfo::kManyInstances, inCategory, "Test", 0, "Instrument", "", "1.0.0",
                       "VST 3.5.2");
}
} // namespace

TEST(Vst3PluginInstance, AMissingControllerFailsOrIsAllowedByPolicy)
{
    IPtr<CPluginFactory> factory(
        new CPluginFactory(PFactoryInfo("Velmaro", "https://example.invalid", "", PFactoryInfo::kUnicode)), false);
    factory->registerClass(ClassInfo(kNoControllerNamed, kVstAudioEffectClass), &MakeWithoutController);
    factory->registerClass(ClassInfo(kControllerNotMade, kVstAudioEffectClass), &MakeWithUnmadeController);
    // The named controller class is registered, but its create function answers null, so the
    // factory knows the class and still cannot make it.
    factory->registerClass(ClassInfo(kUnmadeController, kVstComponentControllerClass), &MakeNothing);
    Vst3HostApplication host("test host");

    const struct
    {
        const FUID& processor;
        MissingController policy;
        bool created;
        const char* error;
    } cases[] = {
        {kNoControllerNamed, MissingController::Fail, false, "the processor names no controller class"},
        {kControllerNotMade, MissingController::Fail, false, "the factory could not create the controller class"},
        {kNoControllerNamed, MissingController::Allow, true, ""},
        {kControllerNotMade, MissingController::Allow, true, ""},
    };
    for (const auto& c : cases)
    {
        Processor::sTerminated = 0;
        {
            Vst3PluginInstance instance;
            EXPECT_EQ(instance.Create(factory, c.processor.toTUID(), &host, Mode::Direct, c.policy), c.created)
                << c.error;
            EXPECT_EQ(instance.GetError(), c.error);
            // No case yields a controller, even under Allow. The processor exists only when Create
            // succeeded.
            EXPECT_EQ(instance.Controller(), nullptr);
            EXPECT_EQ(instance.Processor() != nullptr, c.created);
            // A failed bring-up has already terminated the processor it initialised.
            EXPECT_EQ(Processor::sTerminated, c.created ? 0 : 1) << c.error;
        }
        // After the instance is destroyed, each case shows exactly one terminate. A failed Create
        // already terminated the processor, and destruction does not terminate it again.
        EXPECT_EQ(Processor::sTerminated, 1) << c.error;
    }
}
