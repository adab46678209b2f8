/*
 * Tests the listener lists kept by parameters, the token sequence, and how GuiParamController
 * routes notifications. FakeParamManager owns four InternalParam objects and hands out tokens from
 * NextListenerToken in registration order. SendValueToHost stores the value and notifies the
 * parameter's listeners with the sender's token. A controller registers in its constructor and
 * unregisters when destroyed. It drops notifications carrying its own token, and turns changes to
 * the MIDI-assign and learn-selection ids into mode and selection callbacks. The recording classes
 * turn each call into an entry, so the order and content of callbacks can be compared as a whole.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ParamValues.h"
#include "tests/wrapperlib/Params/ParamsTestLog.h"
#include "wrapperlib/src/Params/GuiParamController.h"
#include "wrapperlib/src/Params/IParamManager.h"
#include "wrapperlib/src/Params/InternalParam.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/OwnableGuiParamController.h"

using namespace Velmaro::WrapperLib;
using lumbra_test::Float;

namespace
{
// One recorded notification; learn requests reuse it, with value holding the unassign flag and
// token holding the context.
struct Call
{
    uint32 id;
    float value;
    int32 token;
};

class RecordingListener : public IParamListener
{
public:
    void OnParamChanged(uint32 id, const ParamValue& value, int32 token) override
    {
        calls.push_back({id, value.GetFloat(), token});
    }
    std::vector<Call> calls;
};

// A parameter manager over a few internal parameters, handing out tokens as the controller does.
class FakeParamManager : public IParamManager
{
public:
    FakeParamManager()
    {
        // Ids 12 and 13 for ordinary controllers, plus the two internal ids a controller reads for
        // assign mode and learn selection; each starts at 0.25.
        for (uint32 id : {12u, 13u, InternalParamIds::kParamIdMidiAssign,
                          InternalParamIds::kParamIdCurrentParamIdSelectedForMidiCCAssignment})
            params[id] = std::make_unique<InternalParam>(id, false, std::vector<std::string>{}, "p", Float(0.25f));
    }

    IMidiAssignmentManager* GetMidiAssignmentManager() override { return nullptr; }
    Steinberg::tresult BeginEdit(int32 token, uint32 id) override
    {
        edits.push_back("begin " + std::to_string(token) + " " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult EndEdit(int32 token, uint32 id) override
    {
        edits.push_back("end " + std::to_string(token) + " " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    bool SendValueToHost(int32 token, uint32 id, const ParamValue& value, bool) override
    {
        // Storing and notifying with the sender's token lets the sending controller skip its own
        // change while the others on the same id see it.
        params.at(id)->SetValueAndNotify(value, token);
        return true;
    }
    void ViewNotification1(uint32, juce::Component*) override {}
    void ViewNotification2(uint32, juce::Component*) override {}
    void ViewNotification3(uint32, juce::Component*) override {}
    // A token is handed out even for an unknown id (as for 0xFFFFFFFF below); only known ids get
    // the listener attached.
    uint32 RegisterListener(uint32 id, IParamListener* listener) override
    {
        const auto found = params.find(id);
        if (found != params.end())
            found->second->AttachListener(listener);
        const uint32 token = nextToken;
        nextToken = NextListenerToken(nextToken);
        return token;
    }
    void UnregisterListener(uint32 id, IParamListener* listener) override
    {
        const auto found = params.find(id);
        if (found != params.end())
            found->second->DetachListener(listener);
    }
    BaseParameter& GetParamInterface(uint32 id) override
    {
        const auto found = params.find(id);
        if (found == params.end())
            throw std::out_of_range(std::to_string(id) + " not found");
        return *found->second;
    }
    void SelectParameterForMidiLearn(uint32 id, bool unassign, void* context) override
    {
        // Packs the unassign flag into 1 or 0 and the context pointer into the token, so the test
        // can check both.
        learnRequests.push_back({id, unassign ? 1.0f : 0.0f, static_cast<int32>(reinterpret_cast<intptr_t>(context))});
    }

    std::map<uint32, std::unique_ptr<InternalParam>> params;
    uint32 nextToken = kFirstListenerToken;
    std::vector<std::string> edits;
    std::vector<Call> learnRequests;
};

class RecordingController : public GuiParamController
{
public:
    using GuiParamController::GuiParamController;
    // Each callback is recorded as text, e.g. a value of 0.75 becomes "value 0.750000".
    void OnValueChanged(const ParamValue& value) override
    {
        events.push_back("value " + std::to_string(value.GetFloat()));
    }
    void OnMidiAssignModeChanged(bool on) override { events.push_back(on ? "mode on" : "mode off"); }
    void OnMidiLearnSelectionChanged(bool selected) override
    {
        events.push_back(selected ? "selected" : "not selected");
    }
    void OnMidiAssignmentChanged(int32, int32, bool) override { events.push_back("assignment"); }
    std::vector<std::string> events;
};

class ParamListenersTest : public ParamsTest::LoggedTest
{
};

TEST_F(ParamListenersTest, ListenersAreAddedRemovedAndCalledInOrder)
{
    LogCategories({"internal"});
    InternalParam param(0x80000003, true, {"All", "1"}, "MIDI Channel", Float(0.5f));
    RecordingListener a;
    RecordingListener b;

    // Removing a listener that was never added answers false and logs, with the function name in
    // the entry.
    EXPECT_FALSE(param.RemoveListener(&a));
    EXPECT_TRUE(WasLogged("could not find listener to remove ")) << Logged();
    EXPECT_TRUE(WasLogged(" [ Velmaro::WrapperLib::BaseParameter::RemoveListener ] "));

    // a is added twice and b attached once, so one notification makes three calls: two to a and
    // one to b.
    param.AddListener(&a);
    param.AttachListener(&b);
    param.AddListener(&a);
    EXPECT_EQ(param.NotifyListeners(7), 3);
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(a.calls[0].id, 0x80000003u);
    EXPECT_EQ(a.calls[0].value, 0.5f);
    EXPECT_EQ(a.calls[0].token, 7);
    EXPECT_EQ(b.calls.size(), 1u);

    // Each removal takes out one copy of a: true, true, then false once both are gone.
    EXPECT_TRUE(param.RemoveListener(&a));
    EXPECT_TRUE(param.RemoveListener(&a));
    EXPECT_FALSE(param.RemoveListener(&a));
    param.DetachListener(&b);
    EXPECT_EQ(param.NotifyListeners(7), 0);
    EXPECT_EQ(param.GetListenerCount(), 0u);
    EXPECT_EQ(param.GetName(), "MIDI Channel");
    EXPECT_EQ(param.GetItems().size(), 2u);
}

TEST_F(ParamListenersTest, AListenerMayRemoveItselfWhileBeingNotified)
{
    InternalParam param(0x80000000, false, {}, "PluginEnabled", Float(1.0f));
    // Removing itself during notification must not make the list skip the second listener; both
    // are called once.
    struct SelfRemoving : IParamListener
    {
        BaseParameter* param = nullptr;
        int calls = 0;
        void OnParamChanged(uint32, const ParamValue&, int32) override
        {
            ++calls;
            param->RemoveListener(this);
        }
    } first, second;
    first.param = &param;
    second.param = &param;
    param.AddListener(&first);
    param.AddListener(&second);

    EXPECT_EQ(param.NotifyListeners(2), 2);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(param.GetListenerCount(), 0u);
}

TEST_F(ParamListenersTest, SetValueAndNotifyStoresThenTellsEveryListener)
{
    InternalParam param(0x80000002, false, {}, "sel", Float(-1.0f));
    RecordingListener listener;
    param.AddListener(&listener);
    // The value is stored before listeners run, and token 2 is passed through to them unchanged.
    param.SetValueAndNotify(Float(12.0f), 2);
    EXPECT_EQ(param.GetValue().GetFloat(), 12.0f);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].value, 12.0f);
    EXPECT_EQ(listener.calls[0].token, 2);
}

TEST(ListenerTokensTest, FixedSendersAndListenerTokens)
{
    EXPECT_EQ(kTokenHost, 0);
    EXPECT_EQ(kTokenStateRestore, 1);
    EXPECT_EQ(kTokenInternal, 2);
    EXPECT_EQ(kTokenStoreOnly, 3);
    EXPECT_EQ(kTokenPresetLoad, 4);
    EXPECT_EQ(kTokenMidiController, 5);

    // Listener tokens start at 6 and step by 2 (6, 8, 10, 12), above the fixed senders 0 to 5.
    uint32 token = kFirstListenerToken;
    std::vector<uint32> first;
    for (int i = 0; i < 4; ++i)
    {
        first.push_back(token);
        token = NextListenerToken(token);
    }
    EXPECT_EQ(first, std::vector<uint32>({6, 8, 10, 12}));

    // After the largest values the sequence wraps into 7 .. 4294967295, never onto a fixed sender.
    const std::pair<uint32, uint32> wraps[] = {
        {4294967291u, 4294967293u}, {4294967293u, 4294967295u}, {4294967294u, 7u}, {4294967295u, 8u}};
    for (const auto& [from, to] : wraps)
        EXPECT_EQ(NextListenerToken(from), to) << from;
}

TEST_F(ParamListenersTest, ControllerRegistersWithItsTokenAndUnregisters)
{
    FakeParamManager manager;
    {
        // Construction order decides the tokens: 6, 8, 10. Two controllers on id 12 give that
        // parameter two listeners.
        RecordingController first(&manager, 12, nullptr);
        RecordingController second(&manager, 12, nullptr);
        RecordingController third(&manager, 13, nullptr);
        EXPECT_EQ(first.GetToken(), 6);
        EXPECT_EQ(second.GetToken(), 8);
        EXPECT_EQ(third.GetToken(), 10);
        EXPECT_EQ(manager.params.at(12)->GetListenerCount(), 2u);

        // A change made by the first widget reaches the second, not itself.
        EXPECT_TRUE(first.SetParamValue(Float(0.75f)));
        EXPECT_TRUE(first.events.empty());
        EXPECT_EQ(second.events, std::vector<std::string>({"value 0.750000"}));
        // Begin and end edits carry the controller's own token and id, giving "begin 6 12" and
        // "end 6 12".
        EXPECT_EQ(first.BeginEdit(), Steinberg::kResultOk);
        EXPECT_EQ(first.EndEdit(), Steinberg::kResultOk);
        EXPECT_EQ(manager.edits, std::vector<std::string>({"begin 6 12", "end 6 12"}));
    }
    // Leaving the scope destroys the controllers, and each one unregisters from its parameter.
    EXPECT_EQ(manager.params.at(12)->GetListenerCount(), 0u);
    EXPECT_EQ(manager.params.at(13)->GetListenerCount(), 0u);
}

TEST_F(ParamListenersTest, ControllerSortsNotifications)
{
    FakeParamManager manager;
    RecordingController on12(&manager, 12, nullptr);
    RecordingController on13(&manager, 13, nullptr);
    // Id 0xFFFFFFFF is unknown to the manager, so this controller is never attached to anything.
    RecordingController onNone(&manager, 0xFFFFFFFFu, nullptr);
    const int32 own = on12.GetToken();

    struct Case
    {
        uint32 id;
        float value;
        int32 token;
        std::vector<std::string> on12;
        std::vector<std::string> on13;
    };
    const uint32 mode = InternalParamIds::kParamIdMidiAssign;
    const uint32 selection = InternalParamIds::kParamIdCurrentParamIdSelectedForMidiCCAssignment;
    // The own token is filtered even for mode changes (on13 still hears them). Host token 0 and
    // unknown token 99 both pass. Mode 0 reads as off and 0.5 as on. Selection 12.7 selects id 12
    // and 13.0 selects 13. Ids the controllers are not bound to produce nothing.
    const Case cases[] = {
        {12, 0.3f, own, {}, {}},
        {12, 0.3f, 0, {"value 0.300000"}, {}},
        {12, 0.3f, 99, {"value 0.300000"}, {}},
        {mode, 0.0f, 2, {"mode off"}, {"mode off"}},
        {mode, 0.5f, 2, {"mode on"}, {"mode on"}},
        {mode, 0.5f, own, {}, {"mode on"}},
        {selection, 12.7f, 2, {"selected"}, {"not selected"}},
        {selection, 13.0f, 2, {"not selected"}, {"selected"}},
        {0x80000004, 1.0f, 2, {}, {}},
        {14, 1.0f, 2, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value) + " " + std::to_string(c.token));
        on12.events.clear();
        on13.events.clear();
        // Calling OnParamChanged directly bypasses the manager, so ids a controller is not
        // attached to can still be delivered.
        on12.OnParamChanged(c.id, Float(c.value), c.token);
        on13.OnParamChanged(c.id, Float(c.value), c.token);
        EXPECT_EQ(on12.events, c.on12);
        EXPECT_EQ(on13.events, c.on13);
    }

    // "No parameter selected" (-1) does not select the id 0xFFFFFFFF.
    onNone.OnParamChanged(selection, Float(-1.0f), 2);
    EXPECT_EQ(onNone.events, std::vector<std::string>({"not selected"}));
}

TEST_F(ParamListenersTest, RebindingShowsTheNewValueAndSurvivesUnknownIds)
{
    LogCategories({"internal"});
    FakeParamManager manager;
    // Sets id 13's value without notifying, so the only way the controller can report 0.6 is by
    // reading it on rebind.
    manager.params.at(13)->GetValue().SetFloat(0.6f);
    // Context 42 comes back as the token of the learn request checked below.
    RecordingController controller(&manager, 12, reinterpret_cast<void*>(intptr_t(42)));

    // Rebinding detaches from id 12, takes the manager's next token (8), and reports the new
    // parameter's current value once.
    controller.SetParamId(13);
    EXPECT_EQ(controller.GetParamId(), 13u);
    EXPECT_EQ(controller.GetToken(), 8);
    EXPECT_EQ(controller.events, std::vector<std::string>({"value 0.600000"}));
    EXPECT_EQ(manager.params.at(12)->GetListenerCount(), 0u);
    EXPECT_EQ(manager.params.at(13)->GetListenerCount(), 1u);

    // For an unknown id the manager throws; the controller logs the message and reports no value,
    // so events stay at one.
    controller.SetParamId(777);
    EXPECT_EQ(controller.events.size(), 1u);
    EXPECT_TRUE(WasLogged("777 not found")) << Logged();

    controller.SelectForMidiLearn(13, true);
    ASSERT_EQ(manager.learnRequests.size(), 1u);
    EXPECT_EQ(manager.learnRequests[0].id, 13u);
    EXPECT_EQ(manager.learnRequests[0].value, 1.0f);
    EXPECT_EQ(manager.learnRequests[0].token, 42);
}

TEST_F(ParamListenersTest, OwnableControllerCallsItsOwner)
{
    struct Toolbar
    {
        std::vector<Call> seen;
        void OnAssignmentChanged(uint32 id, const ParamValue& value) { seen.push_back({id, value.GetFloat(), 0}); }
    } toolbar;
    FakeParamManager manager;
    OwnableGuiParamController<Toolbar> controller(&manager, 12, nullptr);
    // With no owner set, a change reaches nobody.
    controller.OnParamChanged(12, Float(0.1f), 2);
    EXPECT_TRUE(toolbar.seen.empty());

    controller.SetOwner(&toolbar, &Toolbar::OnAssignmentChanged);
    // Reading the current value hands the owner 0.25. The mode change at 703 is not passed on, so
    // only two entries are recorded.
    EXPECT_TRUE(controller.ReadCurrentValue());
    controller.OnParamChanged(12, Float(-1.0f), 2);
    controller.OnParamChanged(InternalParamIds::kParamIdMidiAssign, Float(1.0f), 2);
    ASSERT_EQ(toolbar.seen.size(), 2u);
    EXPECT_EQ(toolbar.seen[0].value, 0.25f);
    EXPECT_EQ(toolbar.seen[1].id, 12u);
    EXPECT_EQ(toolbar.seen[1].value, -1.0f);
}
}
