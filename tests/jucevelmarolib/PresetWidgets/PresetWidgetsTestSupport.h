#pragma once

// Shared by the preset widget tests: a real preset store over a temporary preset tree and a small parameter
// table, modal steps answered from queues, a skin builder that hands the store to the widgets, and helpers
// that walk a popup menu.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "log/Resources.h"
#include "tests/support/DialogAnswer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetParamWrapper.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace PresetWidgetsTest
{
using Velmaro::JuceVelmaroLib::IModalSteps;
using Velmaro::JuceVelmaroLib::IPresetManager;
using Velmaro::JuceVelmaroLib::IPresetParamWrapper;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;
using Velmaro::JuceVelmaroLib::VelmaroDialog;

constexpr float kDefaultValue = 0.5f;

// Shared "Volume"; part 0 "A_Cut"; part 1 "B_Cut". Values live in memory.
class TestParamWrapper : public IPresetParamWrapper
{
public:
    struct Param
    {
        std::string mName;
        int mPart;
        float mValue;
    };

    explicit TestParamWrapper(IPresetManager* inManager) : IPresetParamWrapper(inManager) {}

    void SetParamFromPreset(const PresetData& inRecord, uint32_t inId) override
    {
        Param& param = mParams.at(inId);
        if (mManager->IsSingleMode() && param.mPart >= 1)
            return;
        const auto found = inRecord.mVstValues.find(param.mName);
        param.mValue = found != inRecord.mVstValues.end() ? found->second : kDefaultValue;
    }
    void GetParamIntoPreset(PresetData& ioRecord, uint32_t inId) override
    {
        const Param& param = mParams.at(inId);
        if (mManager->IsSingleMode() && param.mPart >= 1)
            return;
        ioRecord.mVstValues[param.mName] = param.mValue;
    }
    void GetParamDefaultIntoPreset(PresetData& ioRecord, uint32_t inId) override
    {
        ioRecord.mVstValues[mParams.at(inId).mName] = kDefaultValue;
    }
    std::string GetParamName(uint32_t inId) override { return mParams.at(inId).mName; }
    int GetParamPart(uint32_t inId) override { return mParams.at(inId).mPart; }
    std::vector<uint32_t> GetParamIds() override { return {0, 1, 2}; }

    float& Value(const std::string& inName)
    {
        for (Param& param : mParams)
            if (param.mName == inName)
                return param.mValue;
        throw std::out_of_range(inName);
    }

    std::vector<Param> mParams{{"Volume", -1, kDefaultValue}, {"A_Cut", 0, kDefaultValue}, {"B_Cut", 1, kDefaultValue}};
};

// The landed store with the test parameters; the mode flags are plain members.
class TestPresetStore : public IPresetManager
{
public:
    TestPresetStore() { mPresetParamWrapper = mWrapper = new TestParamWrapper(this); }
    IPresetParamWrapper* GetParamWrapper() override { return mWrapper; }
    bool IsSoundDesignMode() const override { return mSoundDesign; }
    bool IsLoading() const override { return mLoading; }
    void SetLoading(bool inLoading) override { mLoading = inLoading; }
    bool IsSingleMode() const override { return mSingle; }
    void SetSingleMode(bool inSingle) override { mSingle = inSingle; }

    // Owned by the base.
    TestParamWrapper* mWrapper;
    bool mSoundDesign = false;
    bool mLoading = false;
    bool mSingle = false;
};

// "A/B/C": the id of the item C in the submenu B of the submenu A; 0 when there is none.
inline int FindMenuId(const juce::PopupMenu& inMenu, const std::string& inPath)
{
    const std::size_t slash = inPath.find('/');
    const juce::String head = juce::String::fromUTF8(inPath.substr(0, slash).c_str());
    for (juce::PopupMenu::MenuItemIterator it(inMenu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        if (item.text != head)
            continue;
        if (slash == std::string::npos)
        {
            if (item.subMenu == nullptr && item.itemID != 0)
                return item.itemID;
        }
        else if (item.subMenu != nullptr)
        {
            const int id = FindMenuId(*item.subMenu, inPath.substr(slash + 1));
            if (id != 0)
                return id;
        }
    }
    return 0;
}

// One line per item, submenu items under their parent's path: "path" for a plain item, "path #id" with " v"
// when ticked and " (off)" when disabled; "---" for a separator, "[text]" for a section header.
inline std::vector<std::string> DescribeMenu(const juce::PopupMenu& inMenu, const std::string& inPrefix = "")
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it(inMenu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        const std::string text = item.text.toStdString();
        if (item.isSeparator)
            lines.push_back(inPrefix + "---");
        else if (item.isSectionHeader)
            lines.push_back(inPrefix + "[" + text + "]");
        else if (item.subMenu != nullptr)
        {
            lines.push_back(inPrefix + text + "/" + (item.isTicked ? " v" : ""));
            for (const std::string& line : DescribeMenu(*item.subMenu, inPrefix + text + "/"))
                lines.push_back(line);
        }
        else
            lines.push_back(inPrefix + text + " #" + std::to_string(item.itemID) + (item.isTicked ? " v" : "") +
                            (item.isEnabled ? "" : " (off)"));
    }
    return lines;
}

// Every item id of the menu and its submenus (submenu entries and headers excluded).
inline std::vector<int> MenuIds(const juce::PopupMenu& inMenu)
{
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it(inMenu, true); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        if (item.subMenu == nullptr && item.itemID != 0)
            ids.push_back(item.itemID);
    }
    return ids;
}

// Modal steps answered from queues, in the order asked. An empty queue answers as a user who cancels: menu 0,
// dialog 0, no file. Messages are recorded.
class ScriptedModalSteps : public IModalSteps
{
public:
    using MenuAnswer = std::function<int(juce::PopupMenu&)>;
    using DialogAnswer = std::function<int(VelmaroDialog&)>;

    void QueueMenuId(int inId)
    {
        mMenus.push_back([inId](juce::PopupMenu&) { return inId; });
    }
    // The item at the path ("ALL BANKS/ALL TYPES/Lead"); a missing path fails the test and dismisses.
    void QueueMenuPath(const std::string& inPath)
    {
        mMenus.push_back([inPath](juce::PopupMenu& ioMenu) {
            const int id = FindMenuId(ioMenu, inPath);
            EXPECT_NE(id, 0) << "no menu item " << inPath;
            return id;
        });
    }
    void QueueMenu(MenuAnswer inAnswer) { mMenus.push_back(std::move(inAnswer)); }
    void QueueDialog(DialogAnswer inAnswer) { mDialogs.push_back(std::move(inAnswer)); }
    // Types the rows' texts (by control name), then clicks the button; a missing row or button, or a disabled
    // button, fails the test and answers 0.
    void QueueDialogAnswer(const std::vector<std::pair<std::string, std::string>>& inRows, int inButton)
    {
        mDialogs.push_back([inRows, inButton](VelmaroDialog& ioDialog) {
            std::string error;
            const int answer = lumbra_test::AnswerDialog(ioDialog, inRows, inButton, error);
            EXPECT_GE(answer, 0) << error;
            return answer < 0 ? 0 : answer;
        });
    }
    void QueueFileToOpen(const std::string& inPath) { mOpenFiles.push_back(inPath); }
    void QueueFileToSave(const std::string& inPath) { mSaveFiles.push_back(inPath); }

    int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* /*inTarget*/) override
    {
        ++mMenusShown;
        mLastMenu = DescribeMenu(ioMenu);
        if (mMenus.empty())
            return 0;
        MenuAnswer answer = std::move(mMenus.front());
        mMenus.pop_front();
        return answer(ioMenu);
    }
    int RunDialog(VelmaroDialog& ioDialog) override
    {
        ++mDialogsRun;
        if (mDialogs.empty())
            return 0;
        DialogAnswer answer = std::move(mDialogs.front());
        mDialogs.pop_front();
        return answer(ioDialog);
    }
    std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) override
    {
        mChooserCalls.push_back("open " + inTitle + " " + inPattern);
        return Pop(mOpenFiles);
    }
    std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                 const std::string& inFolder) override
    {
        mChooserCalls.push_back("save " + inTitle + " " + inPattern + " " + inFolder);
        return Pop(mSaveFiles);
    }
    void ShowMessage(const std::string& inTitle, const std::string& inText, juce::Component* /*inOwner*/) override
    {
        mMessages.emplace_back(inTitle, inText);
    }

    int mMenusShown = 0;
    int mDialogsRun = 0;
    // The last menu shown, as DescribeMenu gives it.
    std::vector<std::string> mLastMenu;
    std::vector<std::string> mChooserCalls;
    std::vector<std::pair<std::string, std::string>> mMessages;

private:
    static std::string Pop(std::deque<std::string>& ioQueue)
    {
        if (ioQueue.empty())
            return {};
        std::string front = ioQueue.front();
        ioQueue.pop_front();
        return front;
    }

    std::deque<MenuAnswer> mMenus;
    std::deque<DialogAnswer> mDialogs;
    std::deque<std::string> mOpenFiles;
    std::deque<std::string> mSaveFiles;
};

// A builder that gives the widgets the store. The skins of these tests bind no parameter.
class PresetSkinBuilder : public Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder
{
public:
    PresetSkinBuilder(IPresetManager* inStore, juce::Component* inRoot) : UIBuilder(inStore, inRoot) {}
    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t /*inParamId*/, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* /*inWidget*/) override
    {
        return nullptr;
    }
};

// Each test gets a GUI, a captured log ("gui" and "preset" at debug unless configured otherwise), its own
// preset tree under mRoot with the store reading it, and the scripted modal steps installed.
class PresetWidgetsFixture : public lumbra_test::LoggedTest
{
protected:
    void SetUp() override
    {
        ConfigureLogText("gui debug\npreset debug\n");
        lumbra_test::LoggedTest::SetUp();
        mRoot = mTemp.Path() + "/preset";
        std::filesystem::create_directories(mRoot);
        mStore.mPresetFolder = mRoot;
    }
    void TearDown() override
    {
        mBuilder.reset();
        mSkinRoot.reset();
        Velmaro::Resources::Kill();
        lumbra_test::LoggedTest::TearDown();
    }

    // Writes a preset file (values: Volume 0.5 unless given); call Refresh afterwards.
    PresetData WritePreset(const std::string& inBank, const std::string& inName, const std::string& inType = "Lead",
                           bool inFactory = false, int inMode = 0, const std::vector<PresetDataId>& inParts = {},
                           const std::map<std::string, float>& inValues = {{"Volume", kDefaultValue}})
    {
        PresetData record;
        record.mId = PresetDataId(inName, inBank, inType, inFactory);
        record.mMode = inMode;
        record.mParts = inParts;
        for (const auto& [name, value] : inValues)
            record.mVstValues[name] = value;
        EXPECT_TRUE(record.SaveToFile(mRoot)) << record.GetIdString();
        return record;
    }

    // The store reads the tree again (and makes its current id current again).
    void Refresh() { mStore.RefreshPresets(); }

    // Builds the skin text (a whole "rootnode" document) below a 400 x 200 root; the builder's result.
    bool BuildSkin(const std::string& inSkin)
    {
        mBuilder.reset();
        Velmaro::Resources::Kill();
        Velmaro::Resources* resources = Velmaro::Resources::GetInstance();
        std::filesystem::create_directories(mTemp / "bin/resources");
        if (!resources->InitSearchFolders(mTemp / "data", mTemp / "bin/lumbra_vst3.so"))
            return false;
        resources->SetResourcesFolder(mTemp / "bin/resources");
        mSkinRoot = std::make_unique<Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent>("root");
        mSkinRoot->setSize(400, 200);
        mBuilder = std::make_unique<PresetSkinBuilder>(&mStore, mSkinRoot.get());
        const std::string path = mTemp / "bin/resources/skin.xml";
        lumbra_test::WriteFile(path, inSkin);
        return mBuilder->BuildUI(path);
    }

    template <typename T>
    T* Built(const std::string& inName) const
    {
        return mBuilder != nullptr ? dynamic_cast<T*>(mBuilder->GetComponent(inName)) : nullptr;
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    lumbra_test::TempFolder mTemp;
    std::string mRoot;
    TestPresetStore mStore;
    ScriptedModalSteps mSteps;
    Velmaro::JuceVelmaroLib::ScopedModalSteps mStepsScope{mSteps};
    std::unique_ptr<Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent> mSkinRoot;
    std::unique_ptr<PresetSkinBuilder> mBuilder;
};
} // namespace PresetWidgetsTest
