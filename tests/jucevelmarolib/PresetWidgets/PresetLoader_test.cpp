// The preset slot built from a skin over a real store: its kinds, a press with and without a choice, the
// modified mark, a reset and the veil of a disabled slot.

#include <any>

#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/PresetWidgets/PresetWidgetsTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::JuceVelmaroLib::PresetLoaderComponent;
using Velmaro::JuceVelmaroLib::DeclarativeUI::ISmartComponentListener;
using Velmaro::JuceVelmaroLib::DeclarativeUI::RegistryEntry;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SignalString;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

juce::MouseEvent LoaderPress(juce::Component& inComponent)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f}, juce::ModifierKeys(), 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &inComponent, &inComponent, now, {2.0f, 2.0f}, now, 1, false);
}

class LoaderClickListener : public ISmartComponentListener
{
public:
    explicit LoaderClickListener(std::vector<std::string>& ioEvents)
        : ISmartComponentListener("LoaderClicks"), mEvents(ioEvents)
    {
    }
    void onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/) override
    {
        mEvents.push_back("click " + inComponent->getName().toStdString());
    }

private:
    std::vector<std::string>& mEvents;
};

// Loaders "Single", "Linked", "Embedded", "All", "Capital" ("Single"), "Odd" (unknown) and "Plain" (no mode)
// over User/Kit: Bass and Lead (singles), Duo (multi-linked), Stack (multi-embedded).
class PresetLoaderTest : public PresetWidgetsTest::PresetWidgetsFixture
{
protected:
    void SetUp() override
    {
        PresetWidgetsFixture::SetUp();
        WritePreset("Kit", "Lead", "Lead");
        WritePreset("Kit", "Bass", "Bass");
        WritePreset("Kit", "Duo", "Multi", false, 1,
                    {PresetDataId("Lead", "Kit", "Lead"), PresetDataId("Bass", "Kit", "Bass")});
        WritePreset("Kit", "Stack", "Multi", false, 2);
        Refresh();
        mStore.SetCurrentPreset(PresetDataId("Lead", "Kit", "Lead"));
        std::string loaders;
        const std::pair<const char*, const char*> modes[] = {{"Single", " mode=\"single\""},
                                                             {"Linked", " mode=\"multi-linked\""},
                                                             {"Embedded", " mode=\"multi-embedded\""},
                                                             {"All", " mode=\"all\""},
                                                             {"Capital", " mode=\"Single\""},
                                                             {"Odd", " mode=\"every\""},
                                                             {"Plain", ""}};
        for (const auto& [title, mode] : modes)
            loaders += std::string("<presetloader title=\"") + title + "\" x=\"0\" y=\"0\" w=\"100\" h=\"20\"" + mode +
                       " disable-color=\"80112233\"/>";
        ASSERT_TRUE(
            BuildSkin(R"(<rootnode><components x="0" y="0" w="400" h="200">)" + loaders + "</components></rootnode>"))
            << Logged();
    }

    PresetLoaderComponent& Loader(const std::string& inName)
    {
        PresetLoaderComponent* loader = Built<PresetLoaderComponent>(inName);
        if (loader == nullptr)
            throw std::runtime_error("no loader " + inName);
        return *loader;
    }

    // Records the slot's text signals as "<signal> <argument>".
    void Record(PresetLoaderComponent& ioLoader)
    {
        for (const char* name : {"PresetLoader_OpenPopup", "ComponentChanged", "MouseDown"})
        {
            RegistryEntry entry;
            ASSERT_TRUE(ioLoader.GetSignal(name, entry));
            std::any_cast<SignalString*>(entry.mContent)->connect([this, name](const std::string& inText) {
                mEvents.push_back(std::string(name) + " " + inText);
            });
        }
        ioLoader.AddListeners(&mClicks);
    }

    // The next menu is recorded as "menu" and answered with the item at the path (none: dismissed).
    void AnswerMenu(const std::string& inPath)
    {
        mSteps.QueueMenu([this, inPath](juce::PopupMenu& ioMenu) {
            mEvents.push_back("menu");
            return inPath.empty() ? 0 : PresetWidgetsTest::FindMenuId(ioMenu, inPath);
        });
    }

    // The presets the slot's menu lists under "ALL BANKS/ALL TYPES".
    std::vector<std::string> Listed(PresetLoaderComponent& ioLoader)
    {
        const int shown = mSteps.mMenusShown;
        ioLoader.mouseDown(LoaderPress(ioLoader));
        EXPECT_EQ(mSteps.mMenusShown, shown + 1);
        std::vector<std::string> names;
        const std::string prefix = "ALL BANKS/ALL TYPES/";
        for (const std::string& line : mSteps.mLastMenu)
        {
            if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size())
                names.push_back(line.substr(prefix.size(), line.find(" #") - prefix.size()));
        }
        return names;
    }

    std::vector<std::string> mEvents;
    LoaderClickListener mClicks{mEvents};
};
} // namespace

// The attribute names the kind exactly; anything else lists every kind.
TEST_F(PresetLoaderTest, ModeSelectsTheKindListed)
{
    const std::vector<std::string> all{"Bass", "Duo", "Lead", "Stack"};
    const struct
    {
        const char* mLoader;
        int mMode;
        std::vector<std::string> mListed;
    } cases[] = {
        {"Single", 0, {"Bass", "Lead"}},
        {"Linked", 1, {"Duo"}},
        {"Embedded", 2, {"Stack"}},
        {"All", 3, all},
        {"Capital", 3, all},
        {"Odd", 3, all},
        {"Plain", 3, all},
    };
    for (const auto& c : cases)
    {
        PresetLoaderComponent& loader = Loader(c.mLoader);
        EXPECT_EQ(loader.GetMode(), c.mMode) << c.mLoader;
        EXPECT_EQ(Listed(loader), c.mListed) << c.mLoader;
        // Built showing the store's current preset.
        EXPECT_EQ(loader.GetPreset(), PresetDataId("Lead", "Kit", "Lead")) << c.mLoader;
        EXPECT_EQ(loader.GetText(), "Lead") << c.mLoader;
    }
}

// Enabled presses: "PresetLoader_OpenPopup" and the base's press before the menu; "ComponentChanged" only
// after a choice. A disabled slot ignores the press entirely.
TEST_F(PresetLoaderTest, PressEmitsByOutcome)
{
    PresetLoaderComponent& loader = Loader("All");
    Record(loader);

    AnswerMenu("");
    loader.mouseDown(LoaderPress(loader));
    EXPECT_EQ(mEvents, (std::vector<std::string>{"PresetLoader_OpenPopup All", "MouseDown All", "click All", "menu"}));
    EXPECT_EQ(mSteps.mMenusShown, 1);
    EXPECT_EQ(loader.GetPreset(), PresetDataId("Lead", "Kit", "Lead"));

    mEvents.clear();
    AnswerMenu("Kit/Multi/Duo");
    loader.mouseDown(LoaderPress(loader));
    EXPECT_EQ(mEvents, (std::vector<std::string>{"PresetLoader_OpenPopup All", "MouseDown All", "click All", "menu",
                                                 "ComponentChanged All"}));
    EXPECT_EQ(loader.GetPreset(), PresetDataId("Duo", "Kit", "Multi"));
    EXPECT_EQ(loader.GetBankName(), "Kit");
    EXPECT_EQ(loader.GetPresetName(), "Duo");
    EXPECT_EQ(loader.GetText(), "Duo");
    // Choosing is not loading.
    EXPECT_EQ(mStore.GetCurrentPresetCopy().mId.mPresetName, "Lead");

    mEvents.clear();
    loader.setEnabled(false);
    loader.mouseDown(LoaderPress(loader));
    EXPECT_TRUE(mEvents.empty());
    EXPECT_EQ(mSteps.mMenusShown, 2);
}

// A preset the store no longer holds: the default identity, an empty text, and still "ComponentChanged".
TEST_F(PresetLoaderTest, ChoiceMissingFromStoreGivesDefault)
{
    PresetLoaderComponent& loader = Loader("Single");
    Record(loader);
    loader.SetPresets({PresetDataId("Lead", "Kit", "Lead"), PresetDataId("Gone", "Kit", "Lead")},
                      PresetDataId("Lead", "Kit", "Lead"));
    mSteps.QueueMenuPath("Kit/Lead/Gone");
    loader.mouseDown(LoaderPress(loader));
    EXPECT_EQ(loader.GetPreset(), PresetDataId());
    EXPECT_EQ(loader.GetText(), "");
    EXPECT_EQ(mEvents.back(), "ComponentChanged Single");
}

// The mark follows the store at each UpdateText; a reset empties the slot; disabling veils it.
TEST_F(PresetLoaderTest, TextMarkResetAndVeil)
{
    PresetLoaderComponent& loader = Loader("Single");
    mStore.OnParameterChanged(0);
    EXPECT_EQ(loader.GetText(), "Lead");
    loader.UpdateText();
    EXPECT_EQ(loader.GetText(), "Lead*");
    // Another preset of the slot carries no mark of the current one.
    loader.SetPreset(PresetDataId("Bass", "Kit", "Bass"));
    EXPECT_EQ(loader.GetText(), "Bass");
    loader.SetPreset(PresetDataId("Lead", "Kit", "Lead"));
    EXPECT_EQ(loader.GetText(), "Lead*");
    mStore.SetCurrentPreset(PresetDataId("Lead", "Kit", "Lead"));
    loader.UpdateText();
    EXPECT_EQ(loader.GetText(), "Lead");

    loader.Reset();
    EXPECT_EQ(loader.GetText(), "");
    EXPECT_EQ(loader.GetPreset().mType, "Unknown");
    EXPECT_EQ(loader.GetPreset(), PresetDataId());

    loader.setEnabled(false);
    EXPECT_EQ(loader.GetForegroundColour(), juce::Colour(0x80112233U));
    loader.setEnabled(true);
    EXPECT_EQ(loader.GetForegroundColour(), juce::Colour(0x00ffffffU));
}

// An editor without a preset store cannot build the slot.
TEST_F(PresetLoaderTest, NoStoreIsASkinError)
{
    SmartComponent root("root");
    PresetWidgetsTest::PresetSkinBuilder builder(nullptr, &root);
    const lumbra_test::XmlText node(R"(<presetloader title="L" mode="single"/>)");
    EXPECT_NE(lumbra_test::ExceptionText([&] {
                  delete PresetLoaderComponent::Create(node.Root(), "L", builder);
              }).find("presetloader L needs the preset store"),
              std::string::npos);
}

// A slot showing a part of the current multi preset carries that part's mark: "*" after an edit of the part,
// none for the other part, and none again once the store has made the multi current anew.
TEST_F(PresetLoaderTest, PartOfCurrentMultiShowsItsMark)
{
    PresetLoaderComponent& loader = Loader("Single");
    mStore.SetCurrentPreset(PresetDataId("Duo", "Kit", "Multi"));
    mStore.OnParameterChanged(1);
    const struct
    {
        PresetDataId mId;
        const char* mText;
    } cases[] = {{PresetDataId("Lead", "Kit", "Lead"), "Lead*"}, {PresetDataId("Bass", "Kit", "Bass"), "Bass"}};
    for (const auto& c : cases)
    {
        loader.SetPreset(c.mId);
        EXPECT_EQ(loader.GetText(), c.mText);
    }
    mStore.SetCurrentPreset(PresetDataId("Duo", "Kit", "Multi"));
    loader.SetPreset(PresetDataId("Lead", "Kit", "Lead"));
    EXPECT_EQ(loader.GetText(), "Lead");
}
