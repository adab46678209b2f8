#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/support/FakeParameterController.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using Ids = std::vector<std::uint32_t>;

namespace
{
// A bound widget that is its own owner, as the skin's widgets are; records the parameters it shows.
class Knob : public SmartComponent, public IViewControlled
{
public:
    Knob(IParameterControllerGenerator* inGenerator, const Ids& inIds, const std::string& inName = "knob")
        : SmartComponent(inName), IViewControlled(inGenerator, inIds, this)
    {
    }
    void UpdateView(std::uint32_t inParamId) override { mViews.push_back(inParamId); }
    void EmitValueChanged(double inValue) { mParameterValueChanged(inValue); }

    Ids Notified() const
    {
        Ids ids;
        for (int i = 0; i < static_cast<int>(GetParamCount()); ++i)
        {
            if (IsNotified(i))
                ids.push_back(GetParamIdByIndex(i));
        }
        return ids;
    }

    Ids mViews;
};

// Another widget's signals, wired to the knob's slots by name.
struct Remote : Signals
{
    SignalInt mPick;
    SignalString mReset;
    SignalVoid mAll;
    SignalVoid mFirst;
    SignalIntInt mNotifyIdx;

    explicit Remote(Knob& ioKnob)
    {
        RegisterSignal("Pick", kSignalInt, &mPick);
        RegisterSignal("Reset", kSignalString, &mReset);
        RegisterSignal("All", kSignalVoid, &mAll);
        RegisterSignal("First", kSignalVoid, &mFirst);
        RegisterSignal("NotifyIdx", kSignalIntInt, &mNotifyIdx);
        SignalConnector connector(*this, ioKnob);
        EXPECT_TRUE(connector.Connect("Pick", "SwitchParam"));
        EXPECT_TRUE(connector.Connect("Reset", "ResetParam"));
        EXPECT_TRUE(connector.Connect("All", "Parameter_NotifyAll"));
        EXPECT_TRUE(connector.Connect("First", "Parameter_NotifyFirst"));
        EXPECT_TRUE(connector.Connect("NotifyIdx", "Parameter_NotifyIdx"));
    }
};

std::map<std::uint32_t, FakeParameter> ResetToTenths()
{
    return {{10, {"p10", {}, 0.1f, 0.0f}}, {20, {"p20", {}, 0.2f, 0.0f}}, {30, {"p30", {}, 0.3f, 0.0f}}};
}

// The look's fixture: the UI framework started, the colours the owner reads, "gui" lines in mLog.
class ParameterSlotsTest : public lumbra_test::LookTest
{
protected:
    FakeControllerGenerator mGenerator{ResetToTenths()};
};
} // namespace

// The owner offers the signal and the five slots under their names and codes.
TEST_F(ParameterSlotsTest, RegistersSignalAndSlotsIntoTheOwner)
{
    Knob knob(&mGenerator, {10, 20, 30});
    RegistryEntry entry;
    ASSERT_TRUE(knob.GetSignal("ParameterValueChanged", entry));
    EXPECT_EQ(entry.mType, kSignalDouble);
    const std::vector<std::pair<std::string, int>> slots = {{"SwitchParam", kSignalInt},
                                                            {"ResetParam", kSignalString},
                                                            {"Parameter_NotifyAll", kSignalVoid},
                                                            {"Parameter_NotifyFirst", kSignalVoid},
                                                            {"Parameter_NotifyIdx", kSignalIntInt}};
    for (const auto& [name, type] : slots)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(knob.GetSlot(name, entry));
        EXPECT_EQ(entry.mType, type);
    }

    // The signal registered is the widget's own.
    struct Listener : Slots
    {
        std::vector<double> mValues;
        Listener()
        {
            RegisterSlot("Take", kSignalDouble, SlotDouble([this](double inValue) { mValues.push_back(inValue); }));
        }
    } listener;
    ASSERT_TRUE(SignalConnector(knob, listener).Connect("ParameterValueChanged", "Take"));
    knob.EmitValueChanged(0.25);
    EXPECT_EQ(listener.mValues, std::vector<double>({0.25}));
}

// SwitchParam through a connection clamps; NotifyAll, NotifyFirst and NotifyIdx set the flags, and NotifyIdx
// moves the selection only when there is one.
TEST_F(ParameterSlotsTest, SwitchAndNotifySlots)
{
    Knob knob(&mGenerator, {10, 20, 30});
    Remote remote(knob);

    remote.mAll();
    EXPECT_EQ(knob.Notified(), Ids({10, 20, 30}));
    remote.mNotifyIdx(1, 0);
    EXPECT_EQ(knob.Notified(), Ids({10, 30}));
    EXPECT_EQ(knob.GetCurrentIndex(), -1);
    EXPECT_TRUE(knob.mViews.empty());
    remote.mFirst();
    EXPECT_EQ(knob.Notified(), Ids({10}));
    EXPECT_TRUE(knob.mViews.empty());

    remote.mPick(99);
    EXPECT_EQ(knob.GetCurrentIndex(), 2);
    EXPECT_EQ(knob.Notified(), Ids({30}));
    remote.mPick(-5);
    EXPECT_EQ(knob.GetCurrentIndex(), 0);
    EXPECT_EQ(knob.Notified(), Ids({10}));
    EXPECT_EQ(knob.GetParamName(30), "p10");

    remote.mAll();
    knob.mViews.clear();
    remote.mNotifyIdx(0, 0);
    EXPECT_EQ(knob.GetCurrentIndex(), 1);
    EXPECT_EQ(knob.mViews, Ids({20}));
    EXPECT_EQ(knob.GetParamName(10), "p20");
}

// ResetParam ignores its text and sets the reset value of the answering parameter (the selected one, else
// the first) on every notified parameter, notifying.
TEST_F(ParameterSlotsTest, ResetParamResetsEveryNotifiedParameter)
{
    Knob knob(&mGenerator, {10, 20, 30});
    Remote remote(knob);
    remote.mAll();
    remote.mReset("whatever");
    EXPECT_EQ(mGenerator.Calls(),
              std::vector<std::string>({"SetValue 10 0.1 notify", "SetValue 20 0.1 notify", "SetValue 30 0.1 notify"}));
    EXPECT_EQ(knob.mViews, Ids({10, 20, 30}));

    mGenerator.Calls().clear();
    remote.mPick(2);
    remote.mNotifyIdx(1, 1);
    RegistryEntry entry;
    ASSERT_TRUE(knob.GetSlot("ResetParam", entry));
    std::any_cast<SlotString>(entry.mContent)("");
    EXPECT_EQ(mGenerator.Calls(), std::vector<std::string>({"SetValue 20 0.2 notify", "SetValue 30 0.2 notify"}));
}

// Init's errors name the owner.
TEST_F(ParameterSlotsTest, InitErrorsNameTheOwner)
{
    const auto thrown = [](const std::function<void()>& inAct) -> std::string {
        try
        {
            inAct();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return {};
    };
    EXPECT_EQ(thrown([] {
                  Knob knob(nullptr, {1});
              }).rfind("Init failed, ParameterController Generator is null for component knob(", 0),
              0U);
    EXPECT_EQ(
        thrown([&] { Knob knob(&mGenerator, {}); }).rfind("Init failed, no param id defined for componentknob(", 0),
        0U);
}

// A slot whose parameter cannot answer logs the error instead of throwing into the emitter, and an owner
// that outlives its bound part calls nothing.
TEST_F(ParameterSlotsTest, SlotsNeitherThrowNorOutliveTheWidget)
{
    struct NullGenerator : IParameterControllerGenerator
    {
        Velmaro::JuceVelmaroLib::IParameterController* CreateParameterController(std::uint32_t, juce::Component*,
                                                                                 IViewControlled*) override
        {
            return nullptr;
        }
    } none;
    Knob knob(&none, {5});
    Remote remote(knob);
    EXPECT_NO_THROW(remote.mReset(""));
    EXPECT_TRUE(mLog->Contains("An IViewControlled does not have its IParameterController param_id 5"));

    // The bound part and its owner as separate objects, the owner living longer.
    struct Part : IViewControlled
    {
        using IViewControlled::IViewControlled;
        void UpdateView(std::uint32_t inParamId) override { mShown.push_back(inParamId); }
        Ids mShown;
    };
    SmartComponent owner("owner");
    auto part = std::make_unique<Part>(&mGenerator, Ids{10, 20}, &owner);
    RegistryEntry entry;
    ASSERT_TRUE(owner.GetSlot("SwitchParam", entry));
    const SlotInt switchParam = std::any_cast<SlotInt>(entry.mContent);
    switchParam(1);
    EXPECT_EQ(part->mShown, Ids({20}));
    part.reset();
    switchParam(0);
    EXPECT_EQ(mGenerator.Alive(), 0);
}
