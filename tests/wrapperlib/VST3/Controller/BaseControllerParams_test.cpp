// Every road a parameter change can take through the edit controller, chosen by its sender token.

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "wrapperlib/src/Params/InternalParam.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/Params/VstParam.h"

using namespace ControllerTest;

namespace
{
// The plugin-enabled id serves as the internal parameter in the token table and the refusal
// checks; the refusal log prints it in decimal as 2147483648.
constexpr uint32_t kPluginEnabled = Ids::kParamIdPluginEnabled;

// Collects each pause the controller asks for while pacing preset-load sends, so the sequence can
// be compared without any real waiting.
std::vector<int> sPauses;
void RecordPause(int milliseconds)
{
    sPauses.push_back(milliseconds);
}

// Each test gets a started controller connected to a RecordingPeer, so messages meant for the
// processor are recorded in mPeer, while mHandler from the base fixture records the edits passed
// to the host.
class ControllerParamsTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        mController = Started();
        mPeer = owned(new RecordingPeer());
        // Without this connection, internal changes would have no peer to reach and ProcessorGot
        // would always be false.
        ASSERT_EQ(mController->connect(mPeer), kResultOk);
        // sPauses is a global shared by every test, so it is emptied here and not only in the
        // pacing test.
        sPauses.clear();
    }
    void TearDown() override
    {
        mController->disconnect(mPeer);
        ControllerFixture::TearDown();
    }

    // Starts a row: no marks, nothing recorded.
    void Fresh()
    {
        // Re-selecting the current preset by its own id is how the modified mark is cleared
        // between rows.
        auto* store = mController->GetPresetManager();
        store->SetCurrentPreset(store->mCurrentPreset.mId);
        mHandler->Clear();
        mPeer->Clear();
    }

    // Matches on id and a 1e-6 tolerance, because the rows pass floats such as 0.15f and the
    // recorded edit may hold them widened.
    bool HostGot(uint32_t id, float value)
    {
        for (const auto& edit : mHandler->Edits())
            if (edit.id == id && std::fabs(edit.value - value) < 1e-6)
                return true;
        return false;
    }

    // Only the message id is compared, not its payload.
    bool ProcessorGot(uint32_t id)
    {
        for (const auto& message : mPeer->Messages())
            if (message.id == id)
                return true;
        return false;
    }

    BaseController* mController = nullptr;
    IPtr<RecordingPeer> mPeer;
};

TEST_F(ControllerParamsTest, EachSenderTokenFollowsItsRoad)
{
    RecordingListener listener;
    // The token returned for the cutoff registration becomes the editor token for both editor
    // rows, including the one on kPluginEnabled; the second registration's token is not kept.
    const int32_t editorToken = static_cast<int32_t>(mController->RegisterListener(kFilterCutoff, &listener));
    mController->RegisterListener(kPluginEnabled, &listener);

    // Expected outcome of one road: internal picks kPluginEnabled and SetInternalValue over
    // kFilterCutoff and SendValueToHost; host, processor and modified say whether the handler got
    // the edit, the peer got a message, and the preset became marked.
    struct Row
    {
        const char* source;
        int32_t token;
        bool internal;
        bool host;
        bool processor;
        bool modified;
    };
    // Read across: host, editor and MIDI controller changes mark the preset edited and the others
    // never do; for host-visible values every token but host (0) and store only (3) reaches the
    // handler; internal values reach the processor for editor, state restore and preset load but
    // not for store only.
    const Row rows[] = {
        {"host", 0, false, false, false, true},
        {"editor", editorToken, false, true, false, true},
        {"editor internal", editorToken, true, false, true, true},
        {"state restore", 1, false, true, false, false},
        {"state restore internal", 1, true, false, true, false},
        {"bookkeeping", 2, false, true, false, false},
        {"store only", 3, false, false, false, false},
        {"store only internal", 3, true, false, false, false},
        {"preset load", 4, false, true, false, false},
        {"preset load internal", 4, true, false, true, false},
        {"midi controller", 5, false, true, false, true},
    };
    float value = 0.1f;
    for (const Row& row : rows)
    {
        Fresh();
        listener.Clear();
        // Each row writes a new value (0.15f first, about 0.65f for the eleventh row), since a
        // host write that leaves the value unchanged would not mark an edit.
        value += 0.05f;
        const uint32_t id = row.internal ? kPluginEnabled : kFilterCutoff;
        // Token 0 has no token argument to pass: a host change goes through setParamNormalized,
        // the host's own entry point.
        if (row.token == 0)
        {
            ASSERT_EQ(mController->setParamNormalized(id, value), kResultOk);
        }
        else if (row.token == 5)
        {
            // CC 74 on channel 0 drives the filter cutoff in the factory configuration.
            ASSERT_EQ(mController->setParamNormalized(kFirstHelper + 74, value), kResultOk);
        }
        else if (row.internal)
        {
            // The float's 4 bytes are handed over as they are.
            EXPECT_TRUE(mController->SetInternalValue(id, 4, &value, row.token)) << row.source;
        }
        else
        {
            EXPECT_TRUE(mController->SendValueToHost(row.token, id, Float(value), false)) << row.source;
        }

        // For the MIDI controller row the checks use the cutoff id, not the helper: the helper's
        // write reaches the cutoff with the same normalized value and token 5.
        EXPECT_EQ(HostGot(id, value), row.host) << row.source;
        EXPECT_EQ(ProcessorGot(id), row.processor) << row.source;
        EXPECT_EQ(mController->GetPresetManager()->IsModified(), row.modified) << row.source;
        const auto heard = listener.HeardList();
        // Exactly one notification per row, whatever the road, carrying the row's own token.
        ASSERT_EQ(heard.size(), 1u) << row.source;
        EXPECT_EQ(heard[0].token, row.token) << row.source;
        EXPECT_NEAR(FloatOf(heard[0].value), value, 1e-6) << row.source;
        // Internal values are read back through the parameter interface, host-visible ones through
        // getParamNormalized.
        EXPECT_NEAR(row.internal ? FloatOf(mController->GetParamInterface(id).GetValue())
                                 : mController->getParamNormalized(id),
                    value, 1e-6)
            << row.source;
    }
    // The listener lives on the stack, so both registrations are undone before it goes out of
    // scope.
    mController->UnregisterListener(kFilterCutoff, &listener);
    mController->UnregisterListener(kPluginEnabled, &listener);
}

TEST_F(ControllerParamsTest, APresetLoadThroughTheStoreReachesTheHostWithoutMarkingAnEdit)
{
    Fresh();
    Velmaro::JuceVelmaroLib::PresetData bright;
    bright.mId = Velmaro::JuceVelmaroLib::PresetDataId("Bright", "Demo", "Unknown", true);
    // Loading the factory preset by id alone passes its values to the host (Volume 0.75, cutoff
    // 1.0) yet leaves the preset unmarked and makes it current.
    ASSERT_TRUE(mController->GetPresetManager()->Load(bright));
    EXPECT_TRUE(HostGot(kVolume, 0.75f));
    EXPECT_TRUE(HostGot(kFilterCutoff, 1.0f));
    EXPECT_FALSE(mController->GetPresetManager()->IsModified());
    EXPECT_EQ(mController->GetPresetManager()->mCurrentPreset.mId.mPresetName, "Bright");
}

TEST_F(ControllerParamsTest, AHostChangeMarksAnEditOnlyWhenTheValueChanges)
{
    // Info level on the parameters channel logs every host receive, which the last check of the
    // first half reads.
    ConfigureLog({{"parameters", "info"}});
    // Writing back exactly the value already held must not count as an edit.
    const float current = static_cast<float>(mController->getParamNormalized(kVolume));
    Fresh();
    EXPECT_EQ(mController->setParamNormalized(kVolume, current), kResultOk);
    EXPECT_FALSE(mController->GetPresetManager()->IsModified());
    EXPECT_EQ(mController->setParamNormalized(kVolume, 0.9), kResultOk);
    EXPECT_TRUE(mController->GetPresetManager()->IsModified());
    // The host's own change is not echoed back to the handler.
    EXPECT_TRUE(mHandler->Edits().empty());
    EXPECT_TRUE(WasLogged("] receive id : 14 - value : 0.9"));

    // A parameter flagged not to mark edits.
    Fresh();
    mController->SendValueToHost(6, Ids::kParamIdMidiAssign, Float(1.0f), false);
    EXPECT_FALSE(mController->GetPresetManager()->IsModified());
}

TEST_F(ControllerParamsTest, HostValuesOutsideTheRangeChangeNothing)
{
    const double before = mController->getParamNormalized(kVolume);
    // -1.0 returns kResultOk where -0.5 returns kResultFalse, but the final comparison shows
    // neither changes the value.
    EXPECT_EQ(mController->setParamNormalized(kVolume, -1.0), kResultOk);
    EXPECT_EQ(mController->setParamNormalized(kVolume, 1.5), kResultFalse);
    EXPECT_EQ(mController->setParamNormalized(kVolume, -0.5), kResultFalse);
    EXPECT_EQ(mController->setParamNormalized(kVolume, std::numeric_limits<double>::quiet_NaN()), kResultFalse);
    EXPECT_EQ(mController->setParamNormalized(99999, 0.5), kResultFalse);
    EXPECT_EQ(mController->getParamNormalized(kVolume), before);
    // The MIDI-assign parameter reads 0.0 through the host interface.
    EXPECT_EQ(mController->getParamNormalized(Ids::kParamIdMidiAssign), 0.0);
}

TEST_F(ControllerParamsTest, ListenerTokensRunInStepsOfTwo)
{
    // A controller that is not started shows where token numbering begins.
    BaseController* controller = NewController();
    RecordingListener a;
    // Tokens start at 6 and grow by 2, so they never meet the fixed tokens 0 to 5 used in the
    // token table; the same listener on the same parameter gets a new token each time.
    EXPECT_EQ(controller->RegisterListener(kVolume, &a), 6u);
    EXPECT_EQ(controller->RegisterListener(kVolume, &a), 8u);
    EXPECT_EQ(controller->RegisterListener(kVolume, &a), 10u);
}

TEST_F(ControllerParamsTest, BeforeInitializeChangesReachOnlyTheListeners)
{
    // Parameters and a handler exist, but initialize has not run.
    BaseController* controller = NewController();
    controller->CreateParameters();
    controller->setComponentHandler(mHandler);
    RecordingListener listener;
    controller->RegisterListener(kVolume, &listener);
    mHandler->Clear();
    // Accepted and heard by the listener, but nothing is passed to the handler.
    EXPECT_TRUE(controller->SendValueToHost(2, kVolume, Float(0.3f), false));
    EXPECT_TRUE(mHandler->Edits().empty());
    EXPECT_EQ(listener.HeardList().size(), 1u);
    controller->UnregisterListener(kVolume, &listener);
}

TEST_F(ControllerParamsTest, PresetLoadSendsArePaced)
{
    // The pause function is static, shared by every controller.
    BaseController::SetPresetLoadPause(&RecordPause);
    for (int i = 0; i < 60; ++i)
        mController->SetVstValue(kVolume, (i % 10) / 10.0f, 4);
    EXPECT_EQ(sPauses, std::vector<int>{10});

    // The count starts again here, so the second run does not carry over the first run's 60 sends.
    BaseController::ResetPresetLoadPacing();
    sPauses.clear();
    for (int i = 0; i < 202; ++i)
        mController->SetVstValue(kVolume, (i % 10) / 10.0f, 4);
    // 202 sends lead to three 10 ms pauses followed by one of 50 ms.
    EXPECT_EQ(sPauses, (std::vector<int>{10, 10, 10, 50}));

    // Other tokens are never paced.
    sPauses.clear();
    for (int i = 0; i < 300; ++i)
        mController->SetVstValue(kVolume, (i % 10) / 10.0f, 1);
    EXPECT_TRUE(sPauses.empty());
}

TEST_F(ControllerParamsTest, RefusedValuesAreLoggedAndChangeNothing)
{
    // Warnings on the internal channel and errors on the state channel are enabled, so the refusal
    // messages below are captured.
    ConfigureLog({{"internal", "warning"}, {"state", "error"}});
    const double eight = 0.0;
    // An 8-byte double offered to a 4-byte float descriptor is refused, and both sizes and the id
    // are logged.
    EXPECT_FALSE(mController->SetInternalValue(kPluginEnabled, 8, &eight, 6));
    EXPECT_TRUE(WasLogged(" desc size shorter than param size received "));
    EXPECT_TRUE(WasLogged("## inByteSize = 8"));
    EXPECT_TRUE(WasLogged("## desc.mData.GetDataSize() = 4"));
    EXPECT_TRUE(WasLogged("## inParamId = 2147483648"));

    // A float parameter without data.
    EXPECT_FALSE(mController->SetInternalValue(kPluginEnabled, 4, nullptr, 6));
    // The refused write left the value it had at start, 1.0.
    EXPECT_FLOAT_EQ(FloatOf(mController->GetParamInterface(kPluginEnabled).GetValue()), 1.0f);

    ClearLog();
    // An unknown id through SetVstValue logs the read error before the uninitialised local value.
    mController->SetVstValue(50000, 0.5f, 6);
    const std::string text = Logged();
    const auto read = text.find("Error on read parameters ");
    const auto local = text.find("local value not initialized");
    ASSERT_NE(read, std::string::npos) << text;
    ASSERT_NE(local, std::string::npos) << text;
    EXPECT_LT(read, local);

    // A data value for a float parameter, and one too large for its descriptor.
    ParamValue data;
    // A data value offered to the float parameter Volume is refused, even though its size of 4
    // matches a float.
    data.SetData(nullptr, 4);
    EXPECT_FALSE(mController->SendValueToHost(6, kVolume, data, false));
    ParamValue big;
    // 513 bytes is one over the 512 that the tuning table is given elsewhere.
    big.SetData(nullptr, 513);
    EXPECT_FALSE(mController->SendValueToHost(6, kNoteTuning, big, false));

    try
    {
        // Unknown ids throw rather than returning a default object; the message is the id in
        // decimal followed by " not found".
        mController->GetParamInterface(0x8000FFFFu);
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_EQ(std::string(e.what()), "2147549183 not found");
    }
}

// The processor's feedback arrives on its own thread in hosts that deliver messages directly; the editor
// reads the same values while it paints.
TEST_F(ControllerParamsTest, AValueReadWhileFeedbackArrivesOnAnotherThreadIsWhole)
{
    const uint8_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t second[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Seeded first, so even the first read finds 8 bytes.
    ASSERT_TRUE(mController->ApplyInternalParameter(first, 8, kStatus));
    std::atomic<bool> stop{false};
    // Alternates between the two patterns for as long as the reader runs.
    std::thread feedback([&] {
        for (int i = 0; !stop.load(); ++i)
            mController->ApplyInternalParameter(i % 2 == 0 ? second : first, 8, kStatus);
    });
    int torn = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Each copy must be wholly one pattern with size 8; a mix of the two, or any other size,
        // counts as torn.
        const ParamValue value = mController->CopyParamValue(kStatus);
        if (value.GetDataSize() != 8 || value.GetData() == nullptr ||
            (std::memcmp(value.GetData(), first, 8) != 0 && std::memcmp(value.GetData(), second, 8) != 0))
            ++torn;
    }
    // Stop is set before join, or the feedback loop would never end.
    stop = true;
    feedback.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(ControllerParamsTest, InternalValuesAreHandedOutByType)
{
    // Starts at 99 so the test can see GetInternalValue overwrite it.
    uint32 size = 99;
    const void* data = nullptr;
    mController->GetInternalValue(kPluginEnabled, size, data);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(*static_cast<const float*>(data), 1.0f);

    std::vector<uint8_t> tuning(512, 7);
    // Only 100 bytes of the 512-byte buffer are given: the stored size follows the size passed,
    // not the buffer.
    ASSERT_TRUE(mController->SetInternalValue(kNoteTuning, 100, tuning.data(), 6));
    mController->GetInternalValue(kNoteTuning, size, data);
    ASSERT_EQ(size, 100u);
    EXPECT_EQ(static_cast<const uint8_t*>(data)[99], 7);
    // The processor got the same bytes.
    ASSERT_FALSE(mPeer->Messages().empty());
    EXPECT_EQ(mPeer->Messages().back().bytes.size(), 100u);

    // Bytes handed out stay readable while the processor replaces the value.
    const uint8_t before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t after[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(mController->ApplyInternalParameter(before, 8, kStatus));
    // The pointer is taken before the value is replaced, and the check after the replacement reads
    // through it.
    mController->GetInternalValue(kStatus, size, data);
    ASSERT_TRUE(mController->ApplyInternalParameter(after, 8, kStatus));
    ASSERT_EQ(size, 8u);
    const auto* held = static_cast<const uint8_t*>(data);
    EXPECT_EQ(std::vector<uint8_t>(held, held + 8), std::vector<uint8_t>(before, before + 8));

    // An unknown internal id gives a size of 0 and a null pointer instead of throwing.
    mController->GetInternalValue(0x8000FFFFu, size, data);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
    // GetVstValue answers -1.0 for an unknown internal id and for an unknown host id alike.
    EXPECT_EQ(mController->GetVstValue(0x8000FFFFu), -1.0f);
    EXPECT_EQ(mController->GetVstValue(99999), -1.0f);
}

TEST_F(ControllerParamsTest, NotifyAllReachesEveryListenerWithTheBookkeepingToken)
{
    ConfigureLog({{"parameters", "notice"}});
    RecordingListener listener;
    mController->RegisterListener(kVolume, &listener);
    mController->RegisterListener(kActiveVoices, &listener);
    // Each call returns 1 and calls the listener once for its registered parameter, with token 2,
    // bookkeeping in the token table.
    EXPECT_EQ(mController->NotifyAllVstParameters(), 1);
    EXPECT_EQ(mController->NotifyAllInternalParameters(), 1);
    ASSERT_EQ(listener.HeardList().size(), 2u);
    EXPECT_EQ(listener.HeardList()[0].token, 2);
    EXPECT_TRUE(WasLogged("Notify all vst parameters (2070) - nb listeners = 1"));
    EXPECT_TRUE(WasLogged("Notify all internal parameters (102) - nb listeners = 1"));
    const std::string dump = mController->DumpVstParameters();
    // The dump lists one line per parameter: four spaces, then name, id and a value with six
    // decimals.
    EXPECT_NE(dump.find("    Name:Volume Id:14 Val:0.250000\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Id:22 "), std::string::npos);
    mController->UnregisterListener(kVolume, &listener);
    mController->UnregisterListener(kActiveVoices, &listener);
}

// The MIDI CC helpers are built only when something asks for one by id; before and after, every host
// question about a helper gets the answer its own parameter object gives.
TEST_F(ControllerParamsTest, HelpersAnswerLikeTheirOwnParameterObjects)
{
    using Velmaro::WrapperLib::ParameterDescriptors;
    using Velmaro::WrapperLib::VstParam;
    const auto& descriptors = ParameterDescriptors::GetInstance()->mVstParamDescriptors;
    // The count runs to kFirstHelper + 2047, so the last helper id is the last valid one.
    ASSERT_EQ(mController->getParameterCount(), static_cast<int32>(kFirstHelper + 2048));
    for (const uint32_t id : {kFirstHelper, kFirstHelper + 1, kFirstHelper + 5 * 128 + 64, kFirstHelper + 2047})
    {
        const auto& desc = descriptors[id];
        // Built from the same descriptor the controller uses, so every answer can be compared byte
        // for byte.
        IPtr<VstParam> reference =
            owned(new VstParam(id, desc.mIsList, desc.mName, desc.mUnitName, desc.mData.GetFloat(), desc.mVstFlags,
                               desc.mItems, desc.mVstUnitId, desc.mMapping));
        // The first pass checks the helper before its object exists; the listener registered at
        // the end of that pass builds it, so the second pass checks it built.
        for (const bool built : {false, true})
        {
            SCOPED_TRACE(desc.mName + (built ? " built" : " not built"));
            Vst::ParameterInfo info{};
            ASSERT_EQ(mController->getParameterInfo(static_cast<int32>(id), info), kResultOk);
            // Compared with memcmp, so every field, including the whole title and unit buffers,
            // must be the same.
            EXPECT_EQ(std::memcmp(&info, &reference->getInfo(), sizeof(info)), 0);
            EXPECT_EQ(mController->getParamNormalized(id), reference->getNormalized());
            Vst::String128 text{};
            Vst::String128 expected{};
            ASSERT_EQ(mController->getParamStringByValue(id, 0.25, text), kResultOk);
            reference->toString(0.25, expected);
            EXPECT_EQ(std::memcmp(text, expected, sizeof(text)), 0);
            Vst::ParamValue parsed = -1.0;
            ASSERT_EQ(mController->getParamValueByString(id, expected, parsed), kResultOk);
            EXPECT_DOUBLE_EQ(parsed, 0.25);
            EXPECT_DOUBLE_EQ(mController->normalizedParamToPlain(id, 0.75), reference->toPlain(0.75));
            EXPECT_DOUBLE_EQ(mController->plainParamToNormalized(id, 0.75), reference->toNormalized(0.75));
            // A listener makes the helper's own object.
            RecordingListener listener;
            mController->RegisterListener(id, &listener);
            // Once built, the parameter interface and GetParameter give the same object.
            EXPECT_EQ(&mController->GetParamInterface(id), mController->GetParameter(id));
            mController->UnregisterListener(id, &listener);
        }
    }
    Vst::ParameterInfo info{};
    // One past the last helper is an invalid argument.
    EXPECT_EQ(mController->getParameterInfo(static_cast<int32>(kFirstHelper + 2048), info), kInvalidArgument);
}

// An editor opening and closing while the processor's values arrive on another thread: once
// UnregisterListener has returned the listener is never called again, so it may be destroyed at once.
TEST_F(ControllerParamsTest, ListenersComeAndGoWhileValuesArrive)
{
    // Counts any call that arrives after the test has marked it dead.
    struct GuardedListener : Velmaro::WrapperLib::IParamListener
    {
        std::atomic<bool> alive{true};
        std::atomic<int>* misuse;
        void OnParamChanged(uint32_t, const ParamValue&, int32_t) override
        {
            if (!alive.load())
                misuse->fetch_add(1);
        }
    };
    std::atomic<int> misuse{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        // One attribute list is reused to build every message.
        IPtr<Vst::IAttributeList> staging = owned(new Vst::HostAttributeList());
        float value = 0.0f;
        while (!stop.load())
        {
            IPtr<Vst::IMessage> message = owned(new Vst::HostMessage());
            value += 1.0f;
            // The value rises by 1 each time, so every message carries a new value.
            Velmaro::WrapperLib::WriteVst3Message(kActiveVoices, &value, 4, message, staging);
            mController->notify(message);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        auto* listener = new GuardedListener();
        listener->misuse = &misuse;
        mController->RegisterListener(kActiveVoices, listener);
        mController->UnregisterListener(kActiveVoices, listener);
        // Marked dead only after UnregisterListener returns, so any call after that point counts
        // as misuse.
        listener->alive = false;
        delete listener;
    }
    stop = true;
    sender.join();
    EXPECT_EQ(misuse.load(), 0);
    // All 2000 registrations were undone, with no listener left behind.
    EXPECT_EQ(mController->GetInternalParameter(kActiveVoices)->GetListenerCount(), 0u);
}
}
