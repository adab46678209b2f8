// The destination panel built from skins over matrices of 10 slots (source, destination, amount, quantize):
// rows per destination, the surplus and stale slots, claiming a slot with a click, MIDI learn, the matrix
// choice, the destination signals, the rulings without an active matrix, and the skin errors.
#include "jucevelmarolib/src/modulations/ModulationsDestPanel.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/modulations/ModulationsCache.h"
#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"
#include "jucevelmarolib/src/widgets/ButtonControlled.h"
#include "jucevelmarolib/src/widgets/Combobox.h"
#include "jucevelmarolib/src/widgets/Slider.h"
#include "tests/jucevelmarolib/DeclarativeUI/SkinBuildTestSupport.h"
#include "tests/jucevelmarolib/modulations/ModulationsTestSupport.h"
#include "tests/support/TempDir.h"

namespace
{
using Velmaro::JuceVelmaroLib::ModulationsCache;
using Velmaro::JuceVelmaroLib::ModulationsDestPanel;
using Velmaro::JuceVelmaroLib::ModulationSourceRow;
using Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled;
using Velmaro::JuceVelmaroLib::DeclarativeUI::RegistryEntry;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SignalConnector;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SlotInt;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SlotIntInt;
using Velmaro::JuceVelmaroLib::DeclarativeUI::Slots;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

// Matrix m (1, 2, ...) starts at id m * 100: slot s's source is m * 100 + 4 s, then destination, amount and
// quantize. Sources: 4 names (None, LFO, Velocity, Envelope); destinations: 6 (None, Pitch, Level, Cutoff,
// Pan, Width). Row i's widgets start on the skin's own parameters 900 + i (source), 910 + i (amount), 920 + i
// (quantize).
constexpr int kDestPanelSources = 4;
constexpr int kDestPanelDestinations = 6;
constexpr std::uint32_t kDestPanelSkinSource = 900;

std::uint32_t DestPanelId(int inMatrix, int inSlot, int inK)
{
    return static_cast<std::uint32_t>(inMatrix * 100 + inSlot * 4 + inK);
}

// The skin builder over the modulation bus.
class DestPanelBuilder : public Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder
{
public:
    DestPanelBuilder(juce::Component* inRoot, lumbra_test::ModulationBus& ioBus,
                     Velmaro::JuceVelmaroLib::IPresetManager* inStore)
        : UIBuilder(inStore, inRoot), mBus(ioBus)
    {
    }
    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* inOwner, IViewControlled* inWidget) override
    {
        return mBus.CreateParameterController(inParamId, inOwner, inWidget);
    }

private:
    lumbra_test::ModulationBus& mBus;
};

// What the panel's skin holds.
struct DestPanelSkin
{
    int mMatrices = 1;
    int mSlots = 10;
    bool mQuantize = true;
    std::string mRowCount = "4";
    int mRows = 4;
    bool mShared = true;
    // Replaces the rows' widgets when set.
    std::string mChildren;
};

// Records what the destination signals carry: (destination, value) in emission order.
class DestPanelSignalLog : public Slots
{
public:
    void Listen(ModulationsDestPanel& ioPanel, int inDestinations)
    {
        for (int d = 0; d < inDestinations; ++d)
        {
            const std::string name = "d" + std::to_string(d);
            RegisterSlot(name, 1, SlotInt([this, d](int inValue) { mEmitted.emplace_back(d, inValue); }));
            ASSERT_TRUE(
                SignalConnector(ioPanel, *this).Connect("IsModulationOnDestination_" + std::to_string(d), name));
        }
    }
    std::vector<std::pair<int, int>> mEmitted;
};

class ModulationsDestPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int m = 1; m <= 3; ++m)
        {
            for (int s = 0; s < 10; ++s)
            {
                mBus.SetItemCount(DestPanelId(m, s, 0), kDestPanelSources);
                mBus.SetItemCount(DestPanelId(m, s, 1), kDestPanelDestinations);
            }
        }
        for (int i = 1; i <= 4; ++i)
            mBus.SetItemCount(kDestPanelSkinSource + static_cast<std::uint32_t>(i), kDestPanelSources);
    }

    static std::string SkinText(const DestPanelSkin& inSkin)
    {
        std::string children = inSkin.mChildren;
        if (children.empty())
        {
            for (int i = 1; i <= inSkin.mRows; ++i)
            {
                const std::string n = std::to_string(i);
                const std::string box = R"(" x="0" y=")" + std::to_string(i * 20) + R"(" w="40" h="16")";
                children += R"(<combobox title="P_Src)" + n + R"(" param=")" + std::to_string(900 + i) + box + "/>";
                children += R"(<knob title="P_Amount)" + n + R"(" param=")" + std::to_string(910 + i) + box + "/>";
                children += R"(<knob title="P_Amount)" + n + R"(_Bis" param=")" + std::to_string(910 + i) + box + "/>";
                children += R"(<buttoncontrolled title="P_Quantize)" + n + R"(" param=")" + std::to_string(920 + i) +
                            box + "/>";
            }
        }
        std::string shared;
        if (inSkin.mShared)
        {
            shared = R"(<sharedcomponents><multimodulations><array><replace src="#I" from="1" to=")" +
                     std::to_string(inSkin.mMatrices) + R"("/><modulations nb-slots=")" +
                     std::to_string(inSkin.mSlots) + R"(" quantize=")" + (inSkin.mQuantize ? "1" : "0") +
                     R"(" param="#I00"/></array></multimodulations></sharedcomponents>)";
        }
        const std::string count = inSkin.mRowCount.empty() ? "" : R"( nb-src-max=")" + inSkin.mRowCount + R"(")";
        return R"(<rootnode><constants><string name="#I" value=""/></constants>)" + shared +
               R"(<components x="0" y="0" w="400" h="200"><modulations-dest-panel title="P")" + count +
               R"( x="0" y="0" w="400" h="200">)" + children + "</modulations-dest-panel></components></rootnode>";
    }

    // Builds the skin; the panel, or null (the build error in mError).
    ModulationsDestPanel* Build(const DestPanelSkin& inSkin)
    {
        mBuilder.reset();
        mRoot = std::make_unique<SmartComponent>("root");
        mRoot->setSize(400, 200);
        mBuilder = std::make_unique<DestPanelBuilder>(mRoot.get(), mBus, &mStore);
        const std::string path = mFolder / "panel.xml";
        lumbra_test::WriteFile(path, SkinText(inSkin));
        mLog.Clear();
        mBuilder->BuildUI(path);
        mError = lumbra_test::BuildError(mLog);
        mBus.Deliver();
        return dynamic_cast<ModulationsDestPanel*>(mBuilder->GetComponent("P"));
    }

    ModulationsCache& Matrix(int inIndex)
    {
        return *mBuilder->GetContext().mMultiModulationsCache->GetCaches().at(static_cast<std::size_t>(inIndex));
    }

    // A routing set from outside the editor (host, another widget): source and destination by index.
    void Route(int inMatrix, int inSlot, int inSource, int inDestination)
    {
        mBus.HostSet(DestPanelId(inMatrix, inSlot, 0), static_cast<float>(inSource) / (kDestPanelSources - 1));
        mBus.HostSet(DestPanelId(inMatrix, inSlot, 1),
                     static_cast<float>(inDestination) / (kDestPanelDestinations - 1));
        ASSERT_GE(mBus.Deliver(), 0);
    }

    // Per row: the slot shown and which widgets show ("S" source box, "A" amount, "B" second amount enabled,
    // "Q" quantize), e.g. "6 SABQ" or "-1 S---".
    static std::vector<std::string> Rows(const ModulationsDestPanel& inPanel)
    {
        std::vector<std::string> rows;
        for (const ModulationSourceRow& row : inPanel.GetRows())
        {
            std::string text = std::to_string(row.mSlotIdx) + " ";
            text += row.mSrc->isVisible() ? "S" : "-";
            text += row.mAmount->isVisible() ? "A" : "-";
            text += row.mAmountBis != nullptr && row.mAmountBis->isEnabled() ? "B" : "-";
            text += row.mQuantize != nullptr && row.mQuantize->isVisible() ? "Q" : "-";
            rows.push_back(text);
        }
        return rows;
    }

    static void CallSlot(ModulationsDestPanel& ioPanel, const std::string& inSlot, int inValue)
    {
        RegistryEntry entry;
        ASSERT_TRUE(static_cast<Slots&>(ioPanel).GetSlot(inSlot, entry));
        std::any_cast<SlotInt>(entry.mContent)(inValue);
    }

    static void CallSlot(ModulationsDestPanel& ioPanel, const std::string& inSlot, int inFirst, int inSecond)
    {
        RegistryEntry entry;
        ASSERT_TRUE(static_cast<Slots&>(ioPanel).GetSlot(inSlot, entry));
        std::any_cast<SlotIntInt>(entry.mContent)(inFirst, inSecond);
    }

    // A real press on the row's source box (no menu opens without a screen).
    static void Press(const ModulationSourceRow& inRow)
    {
        const juce::Time now = juce::Time::getCurrentTime();
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f},
                                     juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, inRow.mSrc, inRow.mSrc, now,
                                     {2.0f, 2.0f}, now, 1, false);
        inRow.mSrc->mouseDown(event);
    }

    float Value(int inMatrix, int inSlot, int inK) const { return mBus.Value(DestPanelId(inMatrix, inSlot, inK)); }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::LogCapture mLog{{"gui"}};
    lumbra_test::TempFolder mFolder;
    lumbra_test::ModulationBus mBus;
    lumbra_test::ModulationsLoadingStore mStore;
    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<DestPanelBuilder> mBuilder;
    std::string mError;
};

TEST_F(ModulationsDestPanelTest, RowsFollowTheSlotsOfTheShownDestination)
{
    ModulationsDestPanel* panel = Build({});
    ASSERT_NE(panel, nullptr) << mError;
    // The first reload shows destination 1, where nothing is routed: only the first free source box shows.
    EXPECT_EQ(panel->GetCurrentDestIdx(), 1);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"-1 S---", "-1 ----", "-1 ----", "-1 ----"}));
    ASSERT_EQ(panel->GetNbDestinationSignals(), static_cast<std::size_t>(kDestPanelDestinations));

    Route(1, 1, 2, 3);
    Route(1, 6, 0, 3);
    Route(1, 9, 0, 3);
    DestPanelSignalLog signals;
    signals.Listen(*panel, kDestPanelDestinations);
    CallSlot(*panel, "ReloadFromDestIdx", 3);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"1 SABQ", "6 SABQ", "9 SABQ", "-1 S---"}));
    const std::vector<ModulationSourceRow>& rows = panel->GetRows();
    // Each shown row is bound to its slot; the free one to its skin parameter.
    for (std::size_t i = 0; i < 3; ++i)
    {
        const int slot = rows[i].mSlotIdx;
        EXPECT_EQ(rows[i].mSrc->GetParamIdByIndex(0), DestPanelId(1, slot, 0));
        EXPECT_EQ(rows[i].mAmount->GetParamIdByIndex(0), DestPanelId(1, slot, 2));
        EXPECT_EQ(rows[i].mAmountBis->GetParamIdByIndex(0), DestPanelId(1, slot, 2));
        EXPECT_EQ(rows[i].mQuantize->GetParamIdByIndex(0), DestPanelId(1, slot, 3));
    }
    EXPECT_EQ(rows[3].mSrc->GetParamIdByIndex(0), kDestPanelSkinSource + 4);
    // Only slot 1 has a source: destination 3 is modulated, every destination is told.
    EXPECT_EQ(signals.mEmitted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}}));

    // Slot 6 moves away from outside: its row is freed at the matrix's signal, the others close up.
    mLog.Clear();
    Route(1, 6, 0, 5);
    EXPECT_EQ(lumbra_test::GuiLines(mLog, "is no more affected"),
              std::vector<std::string>{"Slot idx 6 is no more affected to the current destination - clean it"});
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"1 SABQ", "9 SABQ", "-1 S---", "-1 ----"}));
    EXPECT_EQ(rows[1].mSrc->GetParamIdByIndex(0), DestPanelId(1, 9, 0));
    EXPECT_EQ(rows[2].mSrc->GetParamIdByIndex(0), kDestPanelSkinSource + 3);

    // Every refresh emits every destination, changed or not.
    signals.mEmitted.clear();
    CallSlot(*panel, "ReloadFromDestIdx", 3);
    EXPECT_EQ(signals.mEmitted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}}));
}

TEST_F(ModulationsDestPanelTest, SlotsBeyondTheRowsAreClearedInTheMatrix)
{
    struct Case
    {
        const char* mRows;
        std::vector<std::string> mShown;
        std::vector<int> mCleared;
    };
    const Case cases[] = {
        {"4", {"0 SABQ", "2 SABQ", "4 SABQ", "6 SABQ"}, {8}},
        {"0", {}, {0, 2, 4, 6, 8}},
        {"-2", {}, {0, 2, 4, 6, 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mRows);
        for (int s = 0; s < 10; ++s)
            Route(1, s, 0, 0);
        DestPanelSkin skin;
        skin.mRowCount = c.mRows;
        ModulationsDestPanel* panel = Build(skin);
        ASSERT_NE(panel, nullptr) << mError;
        for (const int s : {0, 2, 4, 6, 8})
            Route(1, s, 1, 2);
        Route(1, 5, 1, 3);
        mLog.Clear();
        CallSlot(*panel, "ReloadFromDestIdx", 2);
        mBus.Deliver();
        EXPECT_EQ(Rows(*panel), c.mShown);
        EXPECT_EQ(lumbra_test::GuiLines(mLog, "Cannot add another").size(), c.mCleared.size());
        for (int s = 0; s < 10; ++s)
        {
            const bool cleared = std::find(c.mCleared.begin(), c.mCleared.end(), s) != c.mCleared.end();
            const bool untouched = s % 2 == 1 && s != 5;
            if (untouched)
                continue;
            EXPECT_EQ(Value(1, s, 1) == 0.0f, cleared) << "slot " << s;
            EXPECT_EQ(Value(1, s, 0) == 0.0f, cleared) << "slot " << s;
        }
        // Slot 5, on another destination, is never touched.
        EXPECT_FLOAT_EQ(Value(1, 5, 1), 3.0f / 5.0f);
    }
}

TEST_F(ModulationsDestPanelTest, AClickOnTheFirstFreeRowClaimsASlotForTheShownDestination)
{
    ModulationsDestPanel* panel = Build({});
    ASSERT_NE(panel, nullptr) << mError;
    Route(1, 1, 1, 4); // elsewhere: slot 0 stays the first empty one
    CallSlot(*panel, "ReloadFromDestIdx", 2);
    const std::vector<ModulationSourceRow>& rows = panel->GetRows();

    Press(rows[0]);
    mBus.Deliver();
    EXPECT_FLOAT_EQ(Value(1, 0, 1), 2.0f / 5.0f);
    EXPECT_EQ(Value(1, 0, 0), 0.0f);
    // The pressed box now edits the claimed slot: what its menu picks routes that slot.
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"0 SABQ", "-1 S---", "-1 ----", "-1 ----"}));
    ASSERT_EQ(rows[0].mSrc->GetParamIdByIndex(0), DestPanelId(1, 0, 0));
    rows[0].mSrc->SelectIndex(3);
    mBus.Deliver();
    EXPECT_EQ(Matrix(0).GetSourceIndex(0), 3);
    EXPECT_EQ(Matrix(0).GetDestinationIndex(0), 2);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"0 SABQ", "-1 S---", "-1 ----", "-1 ----"}));

    // A press on a used row's box changes nothing and warns once per free row.
    mLog.Clear();
    const std::size_t before = mBus.mJournal.size();
    Press(rows[0]);
    mBus.Deliver();
    EXPECT_EQ(lumbra_test::GuiLines(mLog, "You should not be able to click").size(), 3u);
    EXPECT_TRUE(mBus.SetsFrom(before).empty());
}

TEST_F(ModulationsDestPanelTest, ClicksReloadsAndDeletionsWithoutAnActiveMatrixOrDestinationChangeNothing)
{
    ModulationsDestPanel* panel = Build({});
    ASSERT_NE(panel, nullptr) << mError;
    Route(1, 3, 1, 1);
    CallSlot(*panel, "ReloadFromDestIdx", 1);
    ASSERT_EQ(Rows(*panel), (std::vector<std::string>{"3 SABQ", "-1 S---", "-1 ----", "-1 ----"}));
    const std::vector<ModulationSourceRow>& rows = panel->GetRows();

    // No destination shown: the rows stay, the first free box shows, a press on it is ignored.
    CallSlot(*panel, "ReloadFromDestIdx", -1);
    EXPECT_EQ(panel->GetCurrentDestIdx(), -1);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"3 SABQ", "-1 S---", "-1 ----", "-1 ----"}));
    std::size_t before = mBus.mJournal.size();
    Press(rows[1]);
    mBus.Deliver();
    EXPECT_TRUE(mBus.SetsFrom(before).empty());

    // The only matrix deactivated: nothing is reloaded, claimed or deleted, and no signal is emitted.
    CallSlot(*panel, "ReloadFromDestIdx", 1);
    DestPanelSignalLog signals;
    signals.Listen(*panel, kDestPanelDestinations);
    CallSlot(*panel, "Parameter_NotifyIdx", 0, 0);
    ASSERT_EQ(mBuilder->GetContext().mMultiModulationsCache->GetActiveCache(), nullptr);
    EXPECT_TRUE(signals.mEmitted.empty());
    mLog.Clear();
    before = mBus.mJournal.size();
    Press(rows[1]);
    panel->DeleteSlot(3);
    CallSlot(*panel, "ReloadFromDestIdx", 4);
    mBus.Deliver();
    EXPECT_TRUE(mBus.SetsFrom(before).empty());
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"3 SABQ", "-1 S---", "-1 ----", "-1 ----"}));
    EXPECT_EQ(lumbra_test::GuiLines(mLog, "no modulation matrix is active").size(), 3u);
    EXPECT_TRUE(signals.mEmitted.empty());
}

TEST_F(ModulationsDestPanelTest, MidiLearnShowsEveryRowUntilItEnds)
{
    ModulationsDestPanel* panel = Build({});
    ASSERT_NE(panel, nullptr) << mError;
    Route(1, 7, 1, 1);
    CallSlot(*panel, "ReloadFromDestIdx", 1);
    CallSlot(*panel, "MIDILearn_ModeChange", 1);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"7 SABQ", "-1 SABQ", "-1 SABQ", "-1 SABQ"}));
    // Nothing was rebound.
    EXPECT_EQ(panel->GetRows()[1].mSrc->GetParamIdByIndex(0), kDestPanelSkinSource + 2);
    CallSlot(*panel, "MIDILearn_ModeChange", 0);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"7 SABQ", "-1 S---", "-1 ----", "-1 ----"}));
}

TEST_F(ModulationsDestPanelTest, TheMatrixChoiceSwitchesTheSignalsAndTheNextReloadTheRows)
{
    DestPanelSkin skin;
    skin.mMatrices = 3;
    ModulationsDestPanel* panel = Build(skin);
    ASSERT_NE(panel, nullptr) << mError;
    Route(1, 0, 1, 2); // copied into every matrix by the links
    // A preset routes slot 4 to destination 5 in matrix 2 (index 1) alone.
    mStore.SetLoading(true);
    mBus.HostSet(DestPanelId(2, 4, 0), 1.0f);
    mBus.HostSet(DestPanelId(2, 4, 1), 1.0f);
    mBus.Deliver();
    mStore.SetLoading(false);
    CallSlot(*panel, "ReloadFromDestIdx", 5);
    ASSERT_EQ(Rows(*panel), (std::vector<std::string>{"-1 S---", "-1 ----", "-1 ----", "-1 ----"}));

    DestPanelSignalLog signals;
    signals.Listen(*panel, kDestPanelDestinations);
    CallSlot(*panel, "Parameter_NotifyIdx", 1, 1);
    EXPECT_EQ(mBuilder->GetContext().mMultiModulationsCache->GetActiveCache(), &Matrix(1));
    EXPECT_EQ(signals.mEmitted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 1}}));
    // The rows wait for the next reload.
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"-1 S---", "-1 ----", "-1 ----", "-1 ----"}));
    CallSlot(*panel, "ReloadFromDestIdx", 5);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"4 SABQ", "-1 S---", "-1 ----", "-1 ----"}));
    EXPECT_EQ(panel->GetRows()[0].mSrc->GetParamIdByIndex(0), DestPanelId(2, 4, 0));

    // A matrix offering more destinations than the panel made signals for: only those are emitted.
    mBus.SetItemCount(DestPanelId(3, 0, 1), 9);
    CallSlot(*panel, "Parameter_NotifyIdx", 2, 1);
    signals.mEmitted.clear();
    CallSlot(*panel, "ReloadFromDestIdx", 5);
    EXPECT_EQ(signals.mEmitted.size(), static_cast<std::size_t>(kDestPanelDestinations));
}

TEST_F(ModulationsDestPanelTest, MatricesWithoutQuantizeOrSlots)
{
    // Without quantize the button keeps its own parameter and stays hidden.
    DestPanelSkin plain;
    plain.mQuantize = false;
    ModulationsDestPanel* panel = Build(plain);
    ASSERT_NE(panel, nullptr) << mError;
    // Three parameters per slot: slot s's source is 100 + 3 s.
    for (std::uint32_t s = 0; s < 10; ++s)
    {
        mBus.SetItemCount(100 + 3 * s, kDestPanelSources);
        mBus.SetItemCount(101 + 3 * s, kDestPanelDestinations);
    }
    mBus.HostSet(106, 1.0f);
    mBus.HostSet(107, 0.2f);
    mBus.Deliver();
    CallSlot(*panel, "ReloadFromDestIdx", 1);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"2 SAB-", "-1 S---", "-1 ----", "-1 ----"}));
    EXPECT_EQ(panel->GetRows()[0].mQuantize->GetParamIdByIndex(0), 921u);

    // Without slots: no destination signal, and reloads leave the rows as the skin made them.
    DestPanelSkin empty;
    empty.mSlots = 0;
    panel = Build(empty);
    ASSERT_NE(panel, nullptr) << mError;
    EXPECT_EQ(panel->GetNbDestinationSignals(), 0u);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"-1 SABQ", "-1 SABQ", "-1 SABQ", "-1 SABQ"}));
    const std::size_t before = mBus.mJournal.size();
    CallSlot(*panel, "ReloadFromDestIdx", 3);
    Press(panel->GetRows()[0]);
    EXPECT_EQ(Rows(*panel), (std::vector<std::string>{"-1 SABQ", "-1 SABQ", "-1 SABQ", "-1 SABQ"}));
    EXPECT_TRUE(mBus.SetsFrom(before).empty());
}

TEST_F(ModulationsDestPanelTest, SkinErrorsNameTheirCause)
{
    struct Case
    {
        const char* mName;
        DestPanelSkin mSkin;
        std::string mText;
    };
    DestPanelSkin noCount;
    noCount.mRowCount.clear();
    DestPanelSkin noShared;
    noShared.mShared = false;
    DestPanelSkin noSource;
    noSource.mRows = 1;
    noSource.mRowCount = "2";
    DestPanelSkin wrongClass;
    wrongClass.mRowCount = "1";
    wrongClass.mChildren = R"(<combobox title="P_Src1" param="901" x="0" y="0" w="10" h="10"/>)"
                           R"(<label title="P_Amount1" x="0" y="0" w="10" h="10"/>)";
    const Case cases[] = {
        {"no count", noCount, "Attribute (nb-src-max) required not defined"},
        {"no shared matrices", noShared,
         "Cannot use a ModulationsDestPanel widget P without defining a modulations on sharedcomponent"},
        {"missing source box", noSource, "The widget P should have a child called P_Src2"},
        {"amount of another class", wrongClass, "The widget P should have a child called P_Amount1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(Build(c.mSkin), nullptr);
        EXPECT_EQ(mError.substr(0, c.mText.size()), c.mText);
    }
}
} // namespace
