/*
 * Tests three things: resolving a VST3 bundle path to its shared object, loading and unloading a
 * module (the tiny test synth counts its own entry and exit calls), and creating, running and
 * messaging a processor/controller pair. The fixture's SetUp loads the bundle and finds the
 * processor class. Its TearDown destroys the instance before unloading the module, because the
 * instance's objects came from that module's factory. Helpers make temporary folders, play one
 * note and read the entry counter back through a second opening of the library.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Velmaro::Platform::ConnectionProxy;
using Velmaro::Platform::ResolveVst3ModulePath;
using Velmaro::Platform::Vst3HostApplication;
using Velmaro::Platform::Vst3Module;
using Velmaro::Platform::Vst3PluginInstance;

namespace
{
std::string Bundle()
{
    return lumbra_test::EnvPath("LUMBRA_TINY_VST3_BUNDLE");
}

// Builds the shared object's path inside the bundle's Contents folder from this machine's
// architecture folder name, the same place the resolver is expected to land on.
std::string Library()
{
    return Bundle() + "/Contents/" + Velmaro::Platform::Vst3ArchitectureFolder() + "/tiny_synth.so";
}
// Parameter ids of the tiny synth. The tests expect gain to start at normalized 0.5, and the pong
// counter at id 3 to read 0.01 after one pong.
constexpr ParamID kGain = 0;
constexpr ParamID kPongs = 3;

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The size check comes first, so compare never gets a start offset past the end of s when tail
    // is longer.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Creates the folder inside the temporary folder and returns its path, so cases can point the
// resolver or loader at an empty or misnamed directory.
std::string MakeDir(const lumbra_test::TempFolder& inFolder, const char* name)
{
    const std::string dir = inFolder / name;
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// Plays one block with a note-on at sample 0 and answers the peak of the left output.
float PlayNote(IAudioProcessor* processor, HostProcessData& data, int32 samples = 256)
{
    // beginBlock must come before adding the event so the event lands in this block. The note is
    // pitch 69 on channel 0 at velocity 1, with no note id.
    data.beginBlock(samples);
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.noteOn = NoteOnEvent{0, 69, 0.f, 1.f, 0, -1};
    data.inEvents.addEvent(e);
    EXPECT_EQ(processor->process(data), kResultOk);
    float peak = 0;
    // The peak uses absolute values, so a negative swing counts as much as a positive one. Zero
    // means the block was silent.
    for (int32 s = 0; s < samples; ++s)
        peak = std::max(peak, std::fabs(data.outputChannel(0)[s]));
    return peak;
}

// Opens the library a second time and calls its exported entry counter. -1000 marks a missing
// library or symbol, so that failure can't be mistaken for a count of 0 or 1.
int ModuleEntries()
{
    Velmaro::Platform::DynamicLibrary lib;
    if (!lib.Open(Library()))
        return -1000;
    auto fn = reinterpret_cast<int (*)()>(lib.GetSymbol("TinyModuleEntries"));
    return fn != nullptr ? fn() : -1000;
}
}

TEST(ResolveVst3ModulePath, FindsTheModuleOfABundleOrTakesAFileAsItIs)
{
    const lumbra_test::TempFolder folder;
    const std::string noModule = MakeDir(folder, "empty.vst3");
    const std::string notBundle = MakeDir(folder, "plain_folder");
    // A link under another name resolves to the real bundle before its module is named.
    const std::string linked = folder / "Other Name.vst3";
    // The link has a different bundle name, which tests that the module name is taken from the
    // real bundle after resolving the link.
    ASSERT_EQ(::symlink(Bundle().c_str(), linked.c_str()), 0);
    struct Case
    {
        std::string path;
        bool ok;
        const char* errorPart;
    };
    // Successful cases cover the bundle path, a trailing slash, the shared object given directly,
    // and a symlink. Failing cases cover a bundle with no module for this architecture, a folder
    // that is not a bundle, a missing path and an empty path.
    const Case cases[] = {
        {Bundle(), true, ""},
        {Bundle() + "/", true, ""},
        {Library(), true, ""},
        {linked, true, ""},
        {noModule, false, "no module for this machine"},
        {notBundle, false, "not a VST3 bundle"},
        {Bundle() + "/missing", false, "no such"},
        {"", false, "no VST3 module path"},
    };
    for (const auto& c : cases)
    {
        std::string error;
        const std::string resolved = ResolveVst3ModulePath(c.path, error);
        EXPECT_EQ(!resolved.empty(), c.ok) << c.path;
        if (c.ok)
        {
            EXPECT_EQ(resolved.front(), '/');
            // A resolved path must be absolute and end in the synth's object, under either the
            // x86_64-linux folder or this machine's architecture folder.
            EXPECT_TRUE(
                EndsWith(resolved, "/x86_64-linux/tiny_synth.so") ||
                EndsWith(resolved, std::string("/") + Velmaro::Platform::Vst3ArchitectureFolder() + "/tiny_synth.so"))
                << resolved;
        }
        else
        {
            // Only a fragment of the error text is checked, so the message can carry the path or
            // other detail around it.
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.path << ": " << error;
        }
    }
}

TEST(Vst3Module, LoadsTheBundleEntersItAndListsItsClasses)
{
    Vst3Module module;
    ASSERT_TRUE(module.Load(Bundle())) << module.GetError();
    // One entry after Load shows that Load called the module's entry function exactly once.
    EXPECT_EQ(ModuleEntries(), 1);
    ASSERT_NE(module.GetFactory(), nullptr);

    const auto infos = module.GetClassInfos();
    // The factory lists the processor first and then the controller, and the tests index them in
    // that order.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_STREQ(infos[0].category, "Audio Module Class");
    EXPECT_STREQ(infos[0].subCategories, "Instrument|Synth");
    EXPECT_STREQ(infos[1].category, "Component Controller Class");
    EXPECT_STREQ(infos[1].version, "1.2.3.4");
    PClassInfo2 found;
    ASSERT_TRUE(module.FindClass("Component Controller Class", found));
    EXPECT_TRUE(FUID::fromTUID(found.cid) == FUID::fromTUID(infos[1].cid));
    EXPECT_FALSE(module.FindClass("No Such Category", found));

    module.Unload();
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_EQ(ModuleEntries(), 0); // ModuleExit was called

    ASSERT_TRUE(module.Load(Library())) << module.GetError(); // the shared object directly, again
    EXPECT_EQ(module.GetClassInfos().size(), 2u);
}

// The same Vst3Module is reused across several failed loads. GetFailure tells a module that loaded
// without a factory entry apart from one that never loaded, and a later successful Load resets it
// to kNone.
TEST(Vst3Module, RefusesWhatIsNotALoadableVst3Module)
{
    Vst3Module module;
    EXPECT_FALSE(module.Load(lumbra_test::EnvPath("LUMBRA_PLAIN_TEST_MODULE")));
    EXPECT_NE(module.GetError().find("exports no GetPluginFactory"), std::string::npos) << module.GetError();
    EXPECT_EQ(module.GetFailure(), Vst3Module::Failure::kNoFactoryEntry);
    EXPECT_FALSE(module.IsLoaded());

    const lumbra_test::TempFolder folder;
    // A text file with a .so name inside a .vst3 folder gets past path resolution but fails at the
    // dynamic loader.
    const std::string notElf = MakeDir(folder, "junk.vst3") + "/junk.so";
    FILE* f = std::fopen(notElf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a shared object", f);
    std::fclose(f);
    EXPECT_FALSE(module.Load(notElf));
    EXPECT_NE(module.GetError().find("cannot load VST3 module"), std::string::npos) << module.GetError();
    EXPECT_EQ(module.GetFailure(), Vst3Module::Failure::kNotLoaded);

    EXPECT_FALSE(module.Load("/nonexistent/thing.vst3"));
    EXPECT_NE(module.GetError().find("no such"), std::string::npos);
    EXPECT_EQ(module.GetFailure(), Vst3Module::Failure::kNotLoaded);

    ASSERT_TRUE(module.Load(Bundle())) << module.GetError();
    EXPECT_EQ(module.GetFailure(), Vst3Module::Failure::kNone);
}

class Vst3Instance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.Load(Bundle())) << module.GetError();
        ASSERT_TRUE(module.FindClass("Audio Module Class", processorClass));
    }
    void TearDown() override
    {
        instance.Destroy();
        module.Unload();
    }
    // Follows the host order of setupProcessing, then activating the output bus, then setActive.
    // The process data is prepared to match the 512-sample, 48 kHz setup.
    void Prepare()
    {
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(instance.Processor()->setupProcessing(setup), kResultOk);
        ASSERT_EQ(instance.Component()->activateBus(kAudio, kOutput, 0, true), kResultOk);
        ASSERT_EQ(instance.Component()->setActive(true), kResultOk);
        data.prepare(512, 0, 2, 48000.0);
    }

    Vst3Module module;
    PClassInfo2 processorClass;
    Vst3HostApplication hostApplication{"module loader test"};
    // The FUnknown view of the host application, handed to Create as the host context.
    FUnknown* host = &hostApplication;
    Vst3PluginInstance instance;
    HostProcessData data;
};

TEST_F(Vst3Instance, CreatesInitialisesAndTerminatesRepeatedlyInBothOrders)
{
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE(instance.Create(module.GetFactory(), processorClass.cid, host)) << instance.GetError();
        EXPECT_TRUE(instance.ControllerIsSeparate());
        EXPECT_TRUE(instance.Connection().IsConnected());
        EXPECT_EQ(instance.Controller()->getParameterCount(), 4);
        EXPECT_NEAR(instance.Controller()->getParamNormalized(kGain), 0.5, 1e-9); // from the processor's state
        // Alternates Destroy's argument each round, so over four rounds both teardown orders run
        // twice.
        instance.Destroy(round % 2 == 0);
        EXPECT_EQ(instance.Component(), nullptr);
    }
    TUID unknown = {0};
    EXPECT_FALSE(instance.Create(module.GetFactory(), unknown, host));
    // Create fails with a message about the processor when the factory cannot make the given
    // class.
    EXPECT_NE(instance.GetError().find("could not create the processor"), std::string::npos);
}

TEST_F(Vst3Instance, PlaysANoteFollowsAParameterAndRoundTripsItsState)
{
    ASSERT_TRUE(instance.Create(module.GetFactory(), processorClass.cid, host)) << instance.GetError();
    Prepare();
    EXPECT_GT(PlayNote(instance.Processor(), data), 0.3f);

    MemoryStream saved;
    ASSERT_EQ(instance.Component()->getState(&saved), kResultOk);

    // A 64-sample block automates gain to 0 at offset 0 and is processed, so the next note plays
    // at exactly zero.
    data.beginBlock(64);
    int32 index = 0;
    // index is an out-parameter. addParameterData sets it to the queue's slot and addPoint to the
    // point's slot.
    data.inChanges.addParameterData(kGain, index)->addPoint(0, 0.0, index);
    instance.Processor()->process(data);
    EXPECT_EQ(PlayNote(instance.Processor(), data), 0.f);

    // Restore from a non-zero stream position, as after a host's own header.
    MemoryStream withHeader;
    int32 written = 0;
    withHeader.write(const_cast<char*>("HDR!"), 4, &written);
    int64 size = 0;
    // Seeking to the end gives the saved state's size, which is needed to copy the whole state
    // behind the header.
    saved.seek(0, IBStream::kIBSeekEnd, &size);
    withHeader.write(saved.getData(), static_cast<int32>(size), &written);
    // The stream is left at offset 4, so setState has to read from the current position rather
    // than rewinding to 0.
    withHeader.seek(4, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(instance.Component()->setState(&withHeader), kResultOk);
    EXPECT_GT(PlayNote(instance.Processor(), data), 0.3f);

    // Deactivates before TearDown destroys the instance, mirroring the activation done in Prepare.
    instance.Component()->setActive(false);
}

TEST_F(Vst3Instance, MessagesPassThroughTheProxiesDirectOrQueued)
{
    for (auto mode : {ConnectionProxy::Mode::Direct, ConnectionProxy::Mode::Queued})
    {
        ASSERT_TRUE(instance.Create(module.GetFactory(), processorClass.cid, host, mode)) << instance.GetError();
        // The processor's connection point is queried from the component. Its notify goes through
        // the proxy set up by Create.
        FUnknownPtr<IConnectionPoint> processorPoint(instance.Component());
        ASSERT_TRUE(processorPoint);
        IPtr<HostMessage> ping = owned(new HostMessage);
        ping->setMessageID("ping");
        ping->getAttributes()->setInt("value", 41);
        // The processor answers a "ping" with a "pong" to the controller through its proxy.
        ASSERT_EQ(processorPoint->notify(ping), kResultOk);
        // In queued mode the pong waits in the proxy, so the counter still reads 0 until
        // DeliverQueued hands over exactly one message.
        if (mode == ConnectionProxy::Mode::Queued)
        {
            EXPECT_EQ(instance.Controller()->getParamNormalized(kPongs), 0.0);
            EXPECT_EQ(instance.Connection().DeliverQueued(), 1u);
        }
        EXPECT_NEAR(instance.Controller()->getParamNormalized(kPongs), 0.01, 1e-9);
        instance.Destroy(mode == ConnectionProxy::Mode::Direct);
    }
}
