// View links: parameters kept in step in notified and increasing mode, the notify slot, the pause while a
// preset loads, and the action's reading.
#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/support/FakeParameterController.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::LogCapture;
using lumbra_test::XmlText;

using lumbra_test::ExceptionText;

namespace
{
// A store that only answers whether a preset is loading.
class LoadingStore : public IPresetManager
{
public:
    IPresetParamWrapper* GetParamWrapper() override { return nullptr; }
    bool IsLoading() const override { return mLoading; }
    // SetLoading is the switch the preset-load test flips after the link is built; IsLoading
    // reports the last value set and is false until then.
    void SetLoading(bool inLoading) override { mLoading = inLoading; }

private:
    bool mLoading = false;
};

// Drives a slot of the link, as a skin's "connect" would.
struct NotifyEmitter : Signals
{
    // The tests call this signal with a pair of ints; registering it under "Notify" in the
    // constructor is what lets SignalConnector find it by that name.
    SignalIntInt mSignal;
    NotifyEmitter() { RegisterSignal("Notify", kSignalIntInt, &mSignal); }
};

// Makes one fake parameter per id, named "param <id>" and holding the value given for that id, so
// every test starts from known values.
std::map<std::uint32_t, FakeParameter> Parameters(const std::map<std::uint32_t, float>& inValues)
{
    std::map<std::uint32_t, FakeParameter> parameters;
    for (const auto& [id, value] : inValues)
        parameters[id] = FakeParameter{"param " + std::to_string(id), {}, 0.0f, value};
    return parameters;
}

class ViewLinkedTest : public ::testing::Test
{
protected:
    // A link over the ids, in skin order, with the values by id.
    std::unique_ptr<ViewLinked> Link(const std::vector<std::uint32_t>& inIds,
                                     const std::map<std::uint32_t, float>& inValues, bool inIncreasing,
                                     IPresetManager* inStore = nullptr)
    {
        // The generator is replaced on each call, so Calls() and WritesAfter see only the writes
        // made for the newest link's parameters.
        mGenerator = std::make_unique<FakeControllerGenerator>(Parameters(inValues));
        // The store may be null; only the preset-load test passes one.
        return std::make_unique<ViewLinked>("link", inStore, mGenerator.get(), inIds, inIncreasing);
    }

    // Reads the values in the link's index order, which is by rising id (10 before 30 even when
    // the skin lists 30 first), so the expected vectors are written by id rather than in skin
    // order.
    static std::vector<float> Values(ViewLinked& inLink)
    {
        std::vector<float> values;
        values.reserve(inLink.GetParamCount());
        for (int i = 0; i < static_cast<int>(inLink.GetParamCount()); ++i)
            values.push_back(inLink.GetParamId(inLink.GetParamIdByIndex(i))->GetValue());
        return values;
    }

    // The values the link wrote (notifying writes other than the test's own).
    std::vector<std::string> WritesAfter(std::size_t inFirst) const
    {
        // Calls() holds the generator's record of writes as text such as "SetValue 8 0.6 notify";
        // inFirst is a size taken earlier, so only later entries are returned.
        const auto& calls = mGenerator->Calls();
        return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(inFirst), calls.end());
    }

    // Captures the "gui" log channel so tests can count the link's "Update view for param" lines.
    LogCapture mLog{{"gui"}};
    std::unique_ptr<FakeControllerGenerator> mGenerator;
};

TEST_F(ViewLinkedTest, IncreasingModeKeepsTheOrderOfRisingIds)
{
    // Listed out of order in the skin: positions follow the ids 10, 20, 30.
    struct Case
    {
        std::uint32_t changed;
        float value;
        std::vector<float> expected;
    };
    // Start values are 0.2, 0.5 and 0.8 for ids 10, 20 and 30. Setting 20 to 0.9 breaks 0.9 <=
    // 0.8, so 30 is raised to 0.9, while 10 stays because 0.2 <= 0.9. Setting 10 to 0.95 pushes
    // both higher ids up, and setting 30 to 0.0 pulls both lower ids down.
    const Case cases[] = {
        {20, 0.9f, {0.2f, 0.9f, 0.9f}}, // raising the middle raises the last, leaves the first
        {20, 0.1f, {0.1f, 0.1f, 0.8f}}, // lowering it lowers the first, leaves the last
        {20, 0.5f, {0.2f, 0.5f, 0.8f}}, // already in order: nothing moves
        {10, 0.95f, {0.95f, 0.95f, 0.95f}}, {30, 0.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        // A fresh link for each case, so every case starts from the same ordered values instead of
        // the previous case's result.
        auto link = Link({30, 10, 20}, {{10, 0.2f}, {20, 0.5f}, {30, 0.8f}}, true);
        // The skin lists 30 first, yet index 0 is id 10: positions follow the ids, not the list.
        ASSERT_EQ(link->GetParamIdByIndex(0), 10u);
        link->SetValue(c.changed, c.value, true);
        EXPECT_EQ(Values(*link), c.expected) << c.changed << " to " << c.value;
    }
}

TEST_F(ViewLinkedTest, NotifiedModeSetsEveryFollowerOnceAndIgnoresTheEchoes)
{
    auto link = Link({7, 8, 9}, {{7, 0.1f}, {8, 0.2f}, {9, 0.3f}}, false);
    link->SetValue(8, 0.6f, true);
    EXPECT_EQ(Values(*link), (std::vector<float>{0.6f, 0.6f, 0.6f}));
    // The changed parameter is written first and the others follow in index order (7, then 9).
    // Each of those writes notifies, and the link's handling of those echoes must not write again,
    // so exactly three entries appear.
    EXPECT_EQ(WritesAfter(0),
              (std::vector<std::string>{"SetValue 8 0.6 notify", "SetValue 7 0.6 notify", "SetValue 9 0.6 notify"}));
    // Only the change itself is handled: the followers' echoes return before logging.
    EXPECT_EQ(mLog.Count("Update view for param"), 1u);
    // idx:1 is the position of id 8 among 7, 8 and 9.
    EXPECT_EQ(mLog.Count("Update view for param 8, (idx:1) on component link"), 1u);

    // A follower already at the value is not written again.
    const std::size_t before = mGenerator->Calls().size();
    // Only id 7 is written: 8 and 9 already hold 0.6, so the link skips them.
    link->SetValue(7, 0.6f, true);
    EXPECT_EQ(WritesAfter(before), (std::vector<std::string>{"SetValue 7 0.6 notify"}));
}

TEST_F(ViewLinkedTest, TheNotifySlotTakesAParameterOutOfTheLinkAndBack)
{
    auto link = Link({1, 2}, {{1, 0.0f}, {2, 0.0f}}, false);
    NotifyEmitter emitter;
    // Binds the emitter's "Notify" signal to the link's "Parameter_NotifyIdx" slot by name, as a
    // skin's connect does; the assertion stops the test if the connection is refused.
    ASSERT_TRUE(SignalConnector(emitter, *link).Connect("Notify", "Parameter_NotifyIdx"));

    // A second argument of 0 takes the parameter out of the link; IsNotified is then asked with
    // the same first argument.
    emitter.mSignal(1, 0);
    EXPECT_FALSE(link->IsNotified(1));
    link->SetValue(1, 0.4f, true); // no longer follows
    EXPECT_EQ(Values(*link), (std::vector<float>{0.4f, 0.0f}));
    link->SetValue(2, 0.7f, true); // nor leads
    EXPECT_EQ(Values(*link), (std::vector<float>{0.4f, 0.7f}));

    // A second argument of 1 puts it back, so the change of id 2 below reaches id 1 again.
    emitter.mSignal(1, 1);
    link->SetValue(2, 0.9f, true);
    EXPECT_EQ(Values(*link), (std::vector<float>{0.9f, 0.9f}));
}

TEST_F(ViewLinkedTest, APresetLoadPausesTheLink)
{
    LoadingStore store;
    auto link = Link({1, 2}, {{1, 0.0f}, {2, 0.0f}}, false, &store);
    // Loading is switched on only after the link exists, so the link has to consult the store on
    // each change rather than once when it is built.
    store.SetLoading(true);
    link->SetValue(1, 0.5f, true);
    // Only the written parameter moves and nothing is logged: while the store is loading, the link
    // neither propagates nor updates.
    EXPECT_EQ(Values(*link), (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(mLog.Count("Update view for param"), 0u);

    store.SetLoading(false);
    // Once loading ends, the same link propagates again.
    link->SetValue(2, 0.25f, true);
    EXPECT_EQ(Values(*link), (std::vector<float>{0.25f, 0.25f}));
}

// A controller whose value cannot be read while the switch is on.
class FailingController : public lumbra_test::FakeParameterController
{
public:
    using FakeParameterController::FakeParameterController;
    // Throws while the shared switch is on, so any read of the value through the link fails at a
    // moment the test chooses.
    float GetValue() override
    {
        if (*mFail)
            throw std::runtime_error("controller gone");
        return FakeParameterController::GetValue();
    }
    // The flag is shared with the generator, so flipping the generator's flag reaches every
    // controller it has made.
    std::shared_ptr<bool> mFail;
};

class FailingGenerator : public IParameterControllerGenerator
{
public:
    IParameterController* CreateParameterController(std::uint32_t inParamId, juce::Component* /*inOwner*/,
                                                    IViewControlled* inWidget) override
    {
        // Every controller starts at 0.0 and writes to the generator's journal; the generator's
        // flag is handed on to it next.
        auto* controller = new FailingController(inParamId, FakeParameter{"p", {}, 0.0f, 0.0f}, inWidget, mJournal);
        controller->mFail = mFail;
        return controller;
    }
    std::shared_ptr<bool> mFail = std::make_shared<bool>(false);
    std::shared_ptr<lumbra_test::FakeControllerJournal> mJournal =
        std::make_shared<lumbra_test::FakeControllerJournal>();
};

TEST_F(ViewLinkedTest, AThrowingControllerDoesNotMuteTheLink)
{
    FailingGenerator generator;
    // Built directly instead of through the fixture's Link, so that its controllers come from the
    // failing generator.
    ViewLinked link("link", nullptr, &generator, {1, 2}, false);
    *generator.mFail = true;
    // UpdateView for id 1 reads the value, which throws; the exception reaches the test unchanged.
    EXPECT_THROW(link.UpdateView(1), std::runtime_error);
    *generator.mFail = false;
    // A later change still reaches id 2, so the earlier throw left the link active.
    link.SetValue(1, 0.5f, true);
    EXPECT_EQ(link.GetParamId(2)->GetValue(), 0.5f);
}

TEST_F(ViewLinkedTest, CreateReadsTheParametersAndTheMode)
{
    FakeControllerGenerator generator;
    UIBuilderContext context;
    context.mGenerator = &generator;
    struct Case
    {
        const char* mode; // attribute text, null for none
        bool increasing;
        std::string error;
    };
    // Only the lower-case words are accepted: "Increasing" and an empty attribute both throw, with
    // the mode text in the message, while a missing attribute means notified mode.
    const Case cases[] = {
        {nullptr, false, ""},
        {"notified", false, ""},
        {"increasing", true, ""},
        {"Increasing", false,
         "Unknown mode Increasing for ViewLinked(Velmaro::JuceVelmaroLib::ViewLinked::Create::Line 124)"},
        {"", false, "Unknown mode  for ViewLinked(Velmaro::JuceVelmaroLib::ViewLinked::Create::Line 124)"},
    };
    for (const Case& c : cases)
    {
        // Adds the mode attribute only when the case has one, so the null case tests the default.
        const std::string mode = c.mode != nullptr ? std::string(" mode=\"") + c.mode + "\"" : std::string();
        XmlText xml("<view_linked title=\"link\"" + mode +
                    "><multiple_params param=\"30\"/><multiple_params param=\"10\"/></view_linked>");
        std::unique_ptr<ViewLinked> link;
        // ExceptionText runs the lambda and returns the text of the exception it threw; the cases
        // expect an empty string when nothing is thrown.
        const std::string error =
            ExceptionText([&] { link.reset(ViewLinked::Create(xml.Root(), "link", nullptr, context)); });
        EXPECT_EQ(error, c.error) << (c.mode != nullptr ? c.mode : "(none)");
        if (!c.error.empty())
            continue;
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->IsIncreasing(), c.increasing);
        EXPECT_EQ(link->GetName(), "link");
        ASSERT_EQ(link->GetParamCount(), 2u);
        // The params are listed as 30 then 10, and 10 comes out at index 0.
        EXPECT_EQ(link->GetParamIdByIndex(0), 10u);
        // After Create, every parameter starts inside the link.
        EXPECT_TRUE(link->IsNotified(0) && link->IsNotified(1));
    }
    // No parameter list: the binding refuses it.
    XmlText bare(R"(<view_linked title="link" param="3"/>)");
    // A single param attribute, with no multiple_params children, is refused; the check only looks
    // for the phrase anywhere in the text.
    EXPECT_NE(ExceptionText([&] {
                  delete ViewLinked::Create(bare.Root(), "link", nullptr, context);
              }).find("no param id defined"),
              std::string::npos);
}
} // namespace
