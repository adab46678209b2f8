/*
 * Exercises the name-based signal and slot registries and the connector that joins them. Emitter
 * registers its signal members under names and type codes, and Receiver registers slots that write
 * "name:value" to a journal shared by the test. SignalConnector looks up the signal on one side
 * and the slot on the other, compares their codes, then connects by the code's signature. The
 * tests check each refusal's result and exact log lines, which of two same-named entries wins,
 * call order, duplicate refusal, all eight signatures, and how connections behave when a receiver
 * or a registry is destroyed.
 */
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;

namespace
{
// The qualified prefix that every logged function name carries, kept apart so the expected texts
// below stay readable.
const std::string kSignalsPrefix = "Velmaro::JuceVelmaroLib::DeclarativeUI::";

// Expected report on the "internal" category at the given level; registry warnings and the
// connector's cast and duplicate errors come out here.
Report Internal(const std::string& inLevel, const std::string& inMessage)
{
    return Report{"internal", inLevel, inMessage};
}

// Expected "description" error from SignalConnector::Connect: "Signals:", the given number, the
// qualified function in brackets, then the message, all matched as one exact string.
Report ConnectError(int inLine, const std::string& inMessage)
{
    return Report{"description", "error",
                  "Signals:" + std::to_string(inLine) + " [ " + kSignalsPrefix + "SignalConnector::Connect ] " +
                      inMessage};
}

// An object that emits, like a widget: its signals are members, registered under their names.
struct Emitter : Signals
{
    SignalVoid mClicked;
    SignalInt mChanged;
    SignalString mComponentChanged;
    // Never registered by the constructor; the tests register it under names that already exist or
    // under a wrong code to provoke refusals and mismatches.
    SignalInt mSecondChanged;

    Emitter()
    {
        RegisterSignal("Clicked", kSignalVoid, &mClicked);
        RegisterSignal("Changed", kSignalInt, &mChanged);
        RegisterSignal("ComponentChanged", kSignalString, &mComponentChanged);
    }
};

// An object that offers slots; every call is written to the shared journal with the receiver's name.
struct Receiver : Slots
{
    // Held by reference, so the journal must outlive every Receiver; sharing one journal between
    // receivers makes the order of calls across them visible.
    std::vector<std::string>& mJournal;
    std::string mName;

    Receiver(std::vector<std::string>& ioJournal, std::string inName) : mJournal(ioJournal), mName(std::move(inName))
    {
        // Each slot captures this, so a call after the receiver is destroyed would touch freed
        // memory; ADestroyedSlotOwnerIsNeverCalled depends on the connection being cut first.
        RegisterSlot("OpenComponentVoid", kSignalVoid, SlotVoid([this] { mJournal.push_back(mName + ":void"); }));
        RegisterSlot("Take", kSignalInt,
                     SlotInt([this](int inValue) { mJournal.push_back(mName + ":" + std::to_string(inValue)); }));
        RegisterSlot("SetText", kSignalString,
                     SlotString([this](const std::string& inText) { mJournal.push_back(mName + ":" + inText); }));
    }
};

// One refusal: mAct does a single operation on a fresh emitter and receiver, its bool is compared
// with mResult, and mReports must equal every captured line, no more and no less.
struct FailureCase
{
    const char* mName;
    std::function<bool(Emitter&, Receiver&)> mAct;
    bool mResult;
    std::vector<Report> mReports;
};
} // namespace

// Every refusal of the registries and the connector: its result and exactly the lines it logs.
TEST(SignalsTest, EachFailureReportsItsTextAndCategory)
{
    // Registering does not report a result here, so these two acts return true by hand and only
    // the warning lines are checked.
    const std::string secondSignal = "Signals:136 [ " + kSignalsPrefix +
                                     "Signals::RegisterSignal ] signal is registered for the second time : Changed";
    const std::string secondSlot =
        "Slots:93 [ " + kSignalsPrefix + "Slots::RegisterSlot ] slot is registered for the second time : Take";
    const std::string unknownSignal =
        "Signals:159 [ " + kSignalsPrefix + "Signals::GetSignal ] this signal is not registered: Nope";
    const std::string unknownSlot =
        "Slots:110 [ " + kSignalsPrefix + "Slots::GetSlot ] this slot is not registered: Nope";

    // The connect cases show a lookup order: a missing signal logs only its own warning and the
    // slot is not looked up, while a missing slot logs the slot warning; both then log the same
    // connect error.
    const std::vector<FailureCase> cases = {
        {"signal registered twice",
         [](Emitter& e, Receiver&) {
             e.RegisterSignal("Changed", kSignalInt, &e.mSecondChanged);
             return true;
         },
         true,
         {Internal("warning", secondSignal)}},
        {"slot registered twice",
         [](Emitter&, Receiver& r) {
             r.RegisterSlot("Take", kSignalInt, SlotInt([](int) {}));
             return true;
         },
         true,
         {Internal("warning", secondSlot)}},
        {"unknown signal looked up",
         [](Emitter& e, Receiver&) {
             RegistryEntry entry;
             return e.GetSignal("Nope", entry);
         },
         false,
         {Internal("warning", unknownSignal)}},
        {"unknown slot looked up",
         [](Emitter&, Receiver& r) {
             RegistryEntry entry;
             return r.GetSlot("Nope", entry);
         },
         false,
         {Internal("warning", unknownSlot)}},
        {"unknown slot asked without logging", [](Emitter&, Receiver& r) { return r.HasSlot("Nope"); }, false, {}},
        {"connect: signal missing, slot never looked up",
         [](Emitter& e, Receiver& r) { return SignalConnector(e, r).Connect("Nope", "Nope"); },
         false,
         {Internal("warning", unknownSignal),
          ConnectError(185, "This signal or slot does not exist in this component")}},
        {"connect: slot missing",
         [](Emitter& e, Receiver& r) { return SignalConnector(e, r).Connect("Changed", "Nope"); },
         false,
         {Internal("warning", unknownSlot), ConnectError(185, "This signal or slot does not exist in this component")}},
        {"connect: codes differ",
         [](Emitter& e, Receiver& r) { return SignalConnector(e, r).Connect("ComponentChanged", "OpenComponentVoid"); },
         false,
         {ConnectError(190, "This signal type is not compatible with this slot type")}},
        {"connect: code outside 0 to 7",
         [](Emitter& e, Receiver& r) {
             // Code 9 lies outside the eight known codes. Both sides use it, so the codes match
             // and Connect reaches its dispatch on the code, which refuses it.
             e.RegisterSignal("Odd", 9, &e.mSecondChanged);
             r.RegisterSlot("Odd", 9, SlotInt([](int) {}));
             return SignalConnector(e, r).Connect("Odd", "Odd");
         },
         false,
         {ConnectError(232, "This signal type does not exist")}},
        {"connect: null signal pointer",
         [](Emitter& e, Receiver& r) {
             // A null pointer of the right type passes registration; Connect logs a cast failure
             // at error level and returns false rather than throwing.
             e.RegisterSignal("Null", kSignalInt, static_cast<SignalInt*>(nullptr));
             return SignalConnector(e, r).Connect("Null", "Take");
         },
         false,
         {Internal("error", "any_cast<boost::signals2::signal<??? *> failed ")}},
        {"connect: empty callable",
         [](Emitter& e, Receiver& r) {
             // A default-constructed SlotInt holds no callable; Connect refuses it in the same way
             // as the null signal.
             r.RegisterSlot("Empty", kSignalInt, SlotInt());
             return SignalConnector(e, r).Connect("Changed", "Empty");
         },
         false,
         {Internal("error", "any_cast<boost::signals2::slot<??? *> failed ")}},
        {"connect: pair already connected",
         [](Emitter& e, Receiver& r) {
             // The first connection's result is ignored; only the second attempt is expected to
             // fail.
             SignalConnector(e, r).Connect("Changed", "Take");
             return SignalConnector(e, r).Connect("Changed", "Take");
         },
         false,
         {Internal("error", "connection already exists")}},
    };

    // Each case gets a new emitter, receiver and capture, so registrations and log lines from one
    // case never reach the next.
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::vector<std::string> journal;
        Emitter emitter;
        Receiver receiver(journal, "r");
        // Created after the objects are built, so only what the act logs is captured, and only on
        // these two categories.
        LogCapture log({"internal", "description"});
        EXPECT_EQ(c.mAct(emitter, receiver), c.mResult);
        EXPECT_EQ(Reports(log), c.mReports);
    }
}

// The first registration of a name is the one kept, for signals and for slots.
TEST(SignalsTest, RepeatedNamesKeepTheFirstEntry)
{
    std::vector<std::string> journal;
    Emitter emitter;
    Receiver receiver(journal, "r");
    // The second registration of "Changed" is dropped with a warning, so the lookup still returns
    // mChanged and firing mSecondChanged reaches no slot.
    emitter.RegisterSignal("Changed", kSignalInt, &emitter.mSecondChanged);
    // Likewise the second "Take" is dropped, so the journal shows the first slot's "r:2" and never
    // "second slot".
    receiver.RegisterSlot("Take", kSignalInt, SlotInt([&](int) { journal.push_back("second slot"); }));
    ASSERT_TRUE(SignalConnector(emitter, receiver).Connect("Changed", "Take"));

    emitter.mSecondChanged(1);
    emitter.mChanged(2);
    EXPECT_EQ(journal, std::vector<std::string>({"r:2"}));
}

TEST(SignalsTest, SlotsAreCalledInConnectionOrder)
{
    std::vector<std::string> journal;
    Emitter emitter;
    Receiver first(journal, "first");
    Receiver second(journal, "second");
    // The second receiver is connected first, and the expected journal shows slots run in the
    // order they were connected, not in the order the receivers were created.
    ASSERT_TRUE(SignalConnector(emitter, second).Connect("Changed", "Take"));
    ASSERT_TRUE(SignalConnector(emitter, first).Connect("Changed", "Take"));
    // One connector object can serve several signal and slot pairs between the same two
    // registries.
    SignalConnector connector(emitter, first);
    ASSERT_TRUE(connector.Connect("Clicked", "OpenComponentVoid"));

    emitter.mChanged(7);
    emitter.mClicked();
    EXPECT_EQ(journal, std::vector<std::string>({"second:7", "first:7", "first:void"}));
}

TEST(SignalsTest, ADuplicateConnectionIsRefusedAndTheSlotCalledOnce)
{
    std::vector<std::string> journal;
    Emitter emitter;
    Receiver receiver(journal, "r");
    EXPECT_TRUE(SignalConnector(emitter, receiver).Connect("ComponentChanged", "SetText"));
    // A new connector still sees the earlier connection, so the duplicate check does not depend on
    // which connector object made it.
    EXPECT_FALSE(SignalConnector(emitter, receiver).Connect("ComponentChanged", "SetText"));

    emitter.mComponentChanged("knob");
    EXPECT_EQ(journal, std::vector<std::string>({"r:knob"}));
}

// Each code dispatches to its own signature and hands the arguments through.
TEST(SignalsTest, EverySignatureCarriesItsArguments)
{
    // Member index equals type code; the loop below relies on the names "s0" to "s7" matching
    // codes 0 to 7.
    struct AllSignals : Signals
    {
        SignalVoid s0;
        SignalInt s1;
        SignalIntInt s2;
        SignalString s3;
        SignalStringString s4;
        SignalStringInt s5;
        SignalDouble s6;
        SignalDoubleDouble s7;
        AllSignals()
        {
            RegisterSignal("s0", kSignalVoid, &s0);
            RegisterSignal("s1", kSignalInt, &s1);
            RegisterSignal("s2", kSignalIntInt, &s2);
            RegisterSignal("s3", kSignalString, &s3);
            RegisterSignal("s4", kSignalStringString, &s4);
            RegisterSignal("s5", kSignalStringInt, &s5);
            RegisterSignal("s6", kSignalDouble, &s6);
            RegisterSignal("s7", kSignalDoubleDouble, &s7);
        }
    } source;
    std::vector<std::string> calls;
    struct AllSlots : Slots
    {
        explicit AllSlots(std::vector<std::string>& c)
        {
            RegisterSlot("s0", kSignalVoid, SlotVoid([&c] { c.push_back("0"); }));
            RegisterSlot("s1", kSignalInt, SlotInt([&c](int a) { c.push_back("1:" + std::to_string(a)); }));
            RegisterSlot("s2", kSignalIntInt, SlotIntInt([&c](int a, int b) {
                             c.push_back("2:" + std::to_string(a) + "," + std::to_string(b));
                         }));
            RegisterSlot("s3", kSignalString, SlotString([&c](const std::string& a) { c.push_back("3:" + a); }));
            RegisterSlot("s4", kSignalStringString, SlotStringString([&c](const std::string& a, const std::string& b) {
                             c.push_back("4:" + a + "," + b);
                         }));
            RegisterSlot("s5", kSignalStringInt, SlotStringInt([&c](const std::string& a, int b) {
                             c.push_back("5:" + a + "," + std::to_string(b));
                         }));
            RegisterSlot("s6", kSignalDouble, SlotDouble([&c](double a) { c.push_back("6:" + std::to_string(a)); }));
            RegisterSlot("s7", kSignalDoubleDouble, SlotDoubleDouble([&c](double a, double b) {
                             c.push_back("7:" + std::to_string(a) + "," + std::to_string(b));
                         }));
        }
    } destination(calls);

    SignalConnector connector(source, destination);
    // Signal and slot share the name "s<code>", so each code is connected to the slot of the same
    // signature.
    for (int code = 0; code < 8; ++code)
        ASSERT_TRUE(connector.Connect("s" + std::to_string(code), "s" + std::to_string(code))) << code;
    source.s0();
    source.s1(-3);
    source.s2(4, 5);
    source.s3("a");
    source.s4("b", "c");
    source.s5("d", 6);
    // std::to_string prints doubles with six decimals, so 0.5 is recorded as "0.500000".
    source.s6(0.5);
    source.s7(1.5, -2.5);
    EXPECT_EQ(calls, std::vector<std::string>(
                         {"0", "1:-3", "2:4,5", "3:a", "4:b,c", "5:d,6", "6:0.500000", "7:1.500000,-2.500000"}));
}

// A content that does not match its code is a programming error, not a refusal.
TEST(SignalsTest, AMismatchedEntryThrowsBadAnyCast)
{
    std::vector<std::string> journal;
    Emitter emitter;
    Receiver receiver(journal, "r");
    // The member is a SignalInt registered under the void code. Both sides report void, so the
    // codes agree, and Connect's typed cast throws std::bad_any_cast instead of logging as the
    // null-pointer case does.
    emitter.RegisterSignal("Lying", kSignalVoid, &emitter.mSecondChanged);
    EXPECT_THROW(SignalConnector(emitter, receiver).Connect("Lying", "OpenComponentVoid"), std::bad_any_cast);
}

// A slot's owner that dies before the signal is never called again (under ASan a call would be a
// use-after-free); a registry that later takes the same address can be connected afresh.
TEST(SignalsTest, ADestroyedSlotOwnerIsNeverCalled)
{
    std::vector<std::string> journal;
    Emitter emitter;
    // std::optional lets the receiver be destroyed and rebuilt in the same storage, giving the new
    // registry the old address.
    std::optional<Receiver> receiver;
    receiver.emplace(journal, "old");
    // The heap receiver is destroyed first, against connection order, to show that cutting one
    // connection leaves the others working.
    auto destroyedFirst = std::make_unique<Receiver>(journal, "heap");
    ASSERT_TRUE(SignalConnector(emitter, *receiver).Connect("ComponentChanged", "SetText"));
    ASSERT_TRUE(SignalConnector(emitter, *destroyedFirst).Connect("ComponentChanged", "SetText"));
    emitter.mComponentChanged("a");

    // After this reset "heap:b" never appears; "old:b" still does.
    destroyedFirst.reset();
    emitter.mComponentChanged("b");
    receiver.reset();
    emitter.mComponentChanged("c");
    EXPECT_EQ(journal, std::vector<std::string>({"old:a", "heap:a", "old:b"}));

    // The new receiver sits at the dead one's address. Connect succeeds, so the dead connection is
    // not counted as a duplicate, and the size of four shows "new:d" is the only call added.
    receiver.emplace(journal, "new");
    EXPECT_TRUE(SignalConnector(emitter, *receiver).Connect("ComponentChanged", "SetText"));
    emitter.mComponentChanged("d");
    EXPECT_EQ(journal.back(), "new:d");
    EXPECT_EQ(journal.size(), 4u);
}

// The registries hold no connection: a signal that outlives its Signals registry still calls its slots.
TEST(SignalsTest, DestroyingTheSignalsRegistryCutsNoConnection)
{
    std::vector<std::string> journal;
    Receiver receiver(journal, "r");
    // Declared outside the registry's scope so that the signal outlives the registry.
    SignalInt signal;
    {
        // A plain Signals registry only points at the signal; when it is destroyed at the end of
        // the block, the connection stays on the signal.
        Signals registry;
        registry.RegisterSignal("Changed", kSignalInt, &signal);
        ASSERT_TRUE(SignalConnector(registry, receiver).Connect("Changed", "Take"));
    }
    signal(3);
    EXPECT_EQ(journal, std::vector<std::string>({"r:3"}));
}
