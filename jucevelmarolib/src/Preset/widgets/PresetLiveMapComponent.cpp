/*
 * Builds an ordered map of preset slots from the items of the skin lists "<name>_List_1" to
 * "_List_n" and keeps it in a file in the user data folder. Create checks the skin attributes, and
 * the constructor registers named slots. UpdateAfterChildrenLoading then makes one LiveMapRow per
 * list item, wires the lists', preset loaders' and Previous/Next buttons' signals to those slots,
 * and reads the file. Activating a row, by click or by Next/Previous, goes through
 * OnRowBecomesActive: it sets the toggles and list index, may load the preset into the store,
 * refreshes the row's mode text and moves mCurrentIdx. The destructor writes mRows and mCurrentIdx
 * back to mFilePath.
 */
#include "jucevelmarolib/src/Preset/widgets/PresetLiveMapComponent.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/SCList.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/CTiming.h"
#include "log/Resources.h"
#include "platform/FileRead.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::SmartComponent;

constexpr const char* kLiveMapCategory = "gui";
// Method and file labels passed to CLogWhere by the error logs of the load and save.
constexpr const char* kLiveMapLoadMethod = "Velmaro::JuceVelmaroLib::PresetLiveMapComponent::LoadFromFile";
constexpr const char* kLiveMapSaveMethod = "Velmaro::JuceVelmaroLib::PresetLiveMapComponent::SaveToFile";
constexpr const char* kLiveMapFileLabel = "PresetLiveMapComponent";

// Rows, loaders and lists are matched by their component names, so every lookup goes through this;
// the pointer must not be null.
std::string LiveMapNameOf(const juce::Component* inComponent)
{
    return inComponent->getName().toStdString();
}

// "nb-items": an expression over the skin's constants; a count the map could never hold is a skin error.
int LiveMapRowCount(const xml_tools::Node* inNode, const std::string& inTitle,
                    const DeclarativeUI::UIBuilderContext& inContext)
{
    const xml_tools::Attribute* attribute = inNode->first_attribute("nb-items");
    XML_REQUIRED_ATTRIBUTE(attribute, "nb-items");
    const double value =
        DeclarativeUI::EvaluateExpression(DeclarativeUI::AttributeText(attribute), inContext.mNumericConstants);
    // The negated test also rejects NaN, which fails every comparison. A result at or above
    // INT_MAX is refused before the cast, which could not represent it.
    if (!(value >= 0.0) || value >= static_cast<double>(std::numeric_limits<int>::max()))
        throw CException("The LiveMap " + inTitle + " cannot have " + DeclarativeUI::AttributeText(attribute) +
                             " items",
                         __FILE__, __LINE__);
    // A fractional result is truncated, e.g. 32.7 gives 32 rows.
    return static_cast<int>(value);
}
} // namespace

PresetLiveMapComponent::PresetLiveMapComponent(const std::string& inName, IPresetManager* inStore, int inListCount,
                                               int inExpectedRows, bool inLoadOnActive)
    : SmartComponent(inName),
      mPresetManager(inStore),
      mLoadOnActive(inLoadOnActive),
      mListCount(inListCount),
      mExpectedRows(inExpectedRows)
{
    if (mPresetManager != nullptr)
        mPresetManager->AddListener(this);
    // Slots are registered by name so that Connect in UpdateAfterChildrenLoading can bind the
    // children's signals to them.
    RegisterSlot("SCList_LastActive", DeclarativeUI::kSignalStringInt,
                 DeclarativeUI::SlotStringInt(
                     [this](const std::string& inList, int inIndex) { OnRowBecomesActive(inList, inIndex); }));
    RegisterSlot(
        "SCList_CleanItem", DeclarativeUI::kSignalStringInt,
        DeclarativeUI::SlotStringInt([this](const std::string& inList, int inIndex) { OnRowClean(inList, inIndex); }));
    RegisterSlot("presetchanged", DeclarativeUI::kSignalString,
                 DeclarativeUI::SlotString([this](const std::string& inLoader) { OnPresetChanged(inLoader); }));
    RegisterSlot("PresetLoader_OpenPopup", DeclarativeUI::kSignalString,
                 DeclarativeUI::SlotString([this](const std::string& inLoader) { OnPresetLoaderOpenPopup(inLoader); }));
    RegisterSlot("PreviousLiveMap", DeclarativeUI::kSignalInt, DeclarativeUI::SlotInt([this](int inState) {
                     // Only a nonzero toggle state steps, so the button's switch back to off does
                     // not step a second time.
                     if (inState != 0)
                         SelectPrevious();
                 }));
    RegisterSlot("NextLiveMap", DeclarativeUI::kSignalInt, DeclarativeUI::SlotInt([this](int inState) {
                     if (inState != 0)
                         SelectNext();
                 }));
}

PresetLiveMapComponent::~PresetLiveMapComponent()
{
    // An unreadable file is kept until the user changes the map: writing the empty map over it would lose it.
    if (!mFilePath.empty() && (mKeptUnreadable.empty() || MapContents() != mKeptUnreadable))
        SaveToFile(mFilePath);
    // Unregistering stops the store from calling OnPresetsChanged on this object once it is gone.
    if (mPresetManager != nullptr)
        mPresetManager->RemoveListener(this);
}

PresetLiveMapComponent* PresetLiveMapComponent::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                                       DeclarativeUI::UIBuilder& inBuilder)
{
    if (inBuilder.GetPresetStore() == nullptr)
        throw CException("presetlivemap " + inTitle + " needs a preset store", __FILE__, __LINE__);
    // The row count is checked here and nothing is built when the skin gives a bad count.
    const int rows = LiveMapRowCount(inNode, inTitle, inBuilder.GetContext());
    int lists = 1;
    // Without "nb-comp" the map has one list; ReadLeadingInt takes the leading integer of the
    // text.
    if (const xml_tools::Attribute* count = inNode->first_attribute("nb-comp"))
        lists = DeclarativeUI::ReadLeadingInt(DeclarativeUI::AttributeText(count));
    bool loadOnActive = false;
    if (const xml_tools::Attribute* load = inNode->first_attribute("load-on-active"))
        loadOnActive = xml_tools::GetBoolAttribute(load, inTitle);
    // The returned raw pointer hands ownership to the caller.
    return std::make_unique<PresetLiveMapComponent>(inTitle, inBuilder.GetPresetStore(), lists, rows, loadOnActive)
        .release();
}

void PresetLiveMapComponent::Connect(DeclarativeUI::Signals& inSource, const std::string& inSignal,
                                     const std::string& inSlot, const std::string& inError)
{
    // A wiring failure throws, so a skin that names a signal or slot wrongly stops the build.
    if (!DeclarativeUI::SignalConnector(inSource, *this).Connect(inSignal, inSlot))
        throw CException(inError, __FILE__, __LINE__);
}

void PresetLiveMapComponent::UpdateAfterChildrenLoading()
{
    const std::string name = LiveMapNameOf(this);
    // Lists are numbered from 1. With nb-comp 2 and the name "Map", the code looks for
    // "Map_List_1" and "Map_List_2".
    for (int i = 1; i <= mListCount; ++i)
    {
        const std::string listName = name + "_List_" + std::to_string(i);
        auto* list = dynamic_cast<SCList*>(FindChild(listName, true));
        if (list == nullptr)
            throw CException("The List container has not been defined, " + name + " should have a child called " +
                                 listName,
                             __FILE__, __LINE__);
        for (const char* signal : {"SCList_LastActive", "SCList_CleanItem"})
            Connect(*list, signal, signal,
                    std::string("Cannot connect signal ") + signal + " from SCList to slot " + signal +
                        " from PresetLiveMapComponent");

        // Rows take their map index in walk order across the lists, e.g. two lists of 4 items give
        // rows 0–3 to list 1 and rows 4–7 to list 2. Null items are skipped and take no index.
        for (int j = 0; j < list->GetItemCount(); ++j)
        {
            SmartComponent* item = list->GetItem(j);
            if (item == nullptr)
                continue;
            const std::string itemName = LiveMapNameOf(item);
            LiveMapRow row;
            row.mLiveMapIdx = static_cast<std::uint32_t>(mRows.size());
            row.mList = list;
            row.mIndexInList = j;
            row.mItemButton = dynamic_cast<Button*>(item);
            // An item's parts are found by name suffix. Only "<item>_Preset" is required; the mode
            // and id components may be absent.
            row.mModeComponent = list->FindChild(itemName + "_Mode", true);
            row.mIdComponent = list->FindChild(itemName + "_Id", true);
            row.mPresetLoader = dynamic_cast<PresetLoaderComponent*>(list->FindChild(itemName + "_Preset", true));
            if (row.mPresetLoader == nullptr)
                throw CException("The ComponentList " + listName + " should have a child called ..._Preset", __FILE__,
                                 __LINE__);
            Connect(*row.mPresetLoader, "ComponentChanged", "presetchanged",
                    "Cannot connect signal ComponentChanged from PresetLoaderComponent to slot presetchanged from "
                    "PresetLiveMapComponent");
            Connect(*row.mPresetLoader, "PresetLoader_OpenPopup", "PresetLoader_OpenPopup",
                    "Cannot connect signal PresetLoader_OpenPopup from PresetLoaderComponent to slot "
                    "PresetLoader_OpenPopup from PresetLoaderComponent");
            // The loader's constructor shows the store's current preset, so the slot is cleared
            // here; only the file fills it afterwards.
            row.mPresetLoader->Reset();
            if (row.mIdComponent != nullptr)
                row.mIdComponent->SetText(std::to_string(row.mLiveMapIdx + 1));
            mRows.push_back(row);
        }
    }

    // The Previous and Next buttons are optional and are connected only when found.
    mPreviousButton = dynamic_cast<Button*>(FindChild(name + "_Previous", true));
    if (mPreviousButton != nullptr)
        Connect(*mPreviousButton, "ToggleStateChanged", "PreviousLiveMap",
                "Cannot connect signal ToggleStateChanged to Previous button on LiveMap");
    mNextButton = dynamic_cast<Button*>(FindChild(name + "_Next", true));
    if (mNextButton != nullptr)
        Connect(*mNextButton, "ToggleStateChanged", "NextLiveMap",
                "Cannot connect signal ToggleStateChanged to Next button on LiveMap");

    // The count is checked after all lists are walked, e.g. nb-items 8 with 7 items throws.
    // mFilePath then stays empty, so the destructor saves nothing.
    if (static_cast<int>(mRows.size()) != mExpectedRows)
        throw CException("The LiveMap " + name + " should have " + std::to_string(mExpectedRows) + " items, but only " +
                             std::to_string(mRows.size()) + " has been defined",
                         __FILE__, __LINE__);

    // With no user data folder the map is neither read nor, since mFilePath stays empty, saved.
    const std::string path = DefaultFilePath();
    if (path.empty())
    {
        Resources::GetInstance()->ReportNoUserDataFolder(kLiveMapCategory);
        return;
    }
    // The probe runs before the load so that a missing file, as on the first run, is not treated
    // as unreadable, although LoadFromFile also returns false for it.
    const bool missing = Platform::ProbeRegularFile(path) == Platform::FileReadStatus::kMissing;
    if (!LoadFromFile(path) && !missing)
    {
        CLog::LogError(kLiveMapCategory, "PresetLiveMapComponent : the live map file ", path,
                       " cannot be read; it is left as it is until the map changes");
        // Snapshot of the map after the failed read. The destructor skips the save while the map
        // still equals it.
        mKeptUnreadable = MapContents();
    }
    // Set also after a failed or missing read, which enables the save in the destructor.
    mFilePath = path;
}

std::string PresetLiveMapComponent::DefaultFilePath()
{
    std::string folder;
    if (!Resources::GetInstance()->CreateUserDataFolder("tmp", folder, kLiveMapCategory))
        return {};
    return folder + kFileName;
}

LiveMapRow* PresetLiveMapComponent::FindRow(const std::string& inListName, int inIndex)
{
    for (LiveMapRow& row : mRows)
        if (row.mIndexInList == inIndex && LiveMapNameOf(row.mList) == inListName)
            return &row;
    return nullptr;
}

void PresetLiveMapComponent::OnRowBecomesActive(const std::string& inListName, int inIndex)
{
    LiveMapRow* row = FindRow(inListName, inIndex);
    if (row == nullptr)
        return;
    const std::uint32_t liveMapIdx = row->mLiveMapIdx;
    CLog::Log(kLiveMapCategory, CLog::kNotice, "PresetLiveMapComponent : the row ", inIndex, " on component ",
              inListName, " becomes active (LiveMap Idx:", liveMapIdx, ")");
    const std::string loader = LiveMapNameOf(row->mPresetLoader);
    // The order matters. The popup handler first sets the toggles and list index, then the preset
    // handler may load the preset and refresh the mode text.
    OnPresetLoaderOpenPopup(loader);
    OnPresetChanged(loader);
    // The index is the row's map index, so SelectNext and SelectPrevious continue from it.
    mCurrentIdx = static_cast<int>(liveMapIdx);
    CLog::Log(kLiveMapCategory, CLog::kError, "PresetLiveMapComponent : active row change ", mCurrentIdx);
}

void PresetLiveMapComponent::OnRowClean(const std::string& inListName, int inIndex)
{
    LiveMapRow* row = FindRow(inListName, inIndex);
    if (row == nullptr)
        return;
    CLog::Log(kLiveMapCategory, CLog::kNotice, "PresetLiveMapComponent : the row ", inIndex, " on component ",
              inListName, " is clean (LiveMap Idx:", row->mLiveMapIdx, ")");
    // Clears the slot; UpdateRowMode then sees empty names and blanks the mode text.
    row->mPresetLoader->Reset();
    UpdateRowMode(row->mLiveMapIdx);
}

void PresetLiveMapComponent::OnPresetChanged(const std::string& inLoaderName)
{
    // Every row whose loader has this name is handled.
    for (const LiveMapRow& row : mRows)
    {
        if (LiveMapNameOf(row.mPresetLoader) != inLoaderName)
            continue;
        const std::string bank = row.mPresetLoader->GetBankName();
        const std::string preset = row.mPresetLoader->GetPresetName();
        // The store loads the preset only with both names set, load-on-active on and a store
        // present.
        if (!bank.empty() && !preset.empty() && mLoadOnActive && mPresetManager != nullptr)
        {
            PresetData record;
            const bool ret = mPresetManager->mPresets.Find(bank, preset, record);
            CLog::Check(ret, "ret", __LINE__, __FILE__, kLiveMapCategory,
                        "Preset not existing : " + record.mId.ToString());
            CLog::Log(kLiveMapCategory, CLog::kNotice, "PresetLiveMapComponent : update current preset to ",
                      record.mId.ToString());
            // A preset that fails to load is logged, so the exception never leaves the signal
            // handler and the row's mode is still refreshed.
            try
            {
                mPresetManager->Load(record);
            }
            catch (const std::exception& e)
            {
                CLog::LogError(kLiveMapCategory, "PresetLiveMapComponent : cannot load ", record.mId.ToString(), " : ",
                               e.what());
            }
        }
        // Runs whether or not a load was tried, so the mode text follows the slot's new preset.
        UpdateRowMode(row.mLiveMapIdx);
    }
}

void PresetLiveMapComponent::OnPresetLoaderOpenPopup(const std::string& inLoaderName)
{
    // Exclusive selection: the matching row's item button is switched on and its list's current
    // index moved; every other row's button is switched off.
    for (const LiveMapRow& row : mRows)
    {
        if (LiveMapNameOf(row.mPresetLoader) == inLoaderName)
        {
            if (row.mItemButton != nullptr)
                row.mItemButton->SetToggleState(true);
            row.mList->SetCurrentIndex(row.mIndexInList);
        }
        else if (row.mItemButton != nullptr)
        {
            row.mItemButton->SetToggleState(false);
        }
    }
}

void PresetLiveMapComponent::SelectNext()
{
    // Clamped to the row count. With 8 rows, index 7 becomes 8, past the last row, and nothing is
    // activated; at 8 it stays 8.
    mCurrentIdx = std::min(mCurrentIdx + 1, static_cast<int>(mRows.size()));
    if (mCurrentIdx < static_cast<int>(mRows.size()))
    {
        const LiveMapRow& row = mRows[static_cast<std::size_t>(mCurrentIdx)];
        OnRowBecomesActive(LiveMapNameOf(row.mList), row.mIndexInList);
    }
}

void PresetLiveMapComponent::SelectPrevious()
{
    // Clamped to 0. From 8 it goes to 7 and reactivates the last row; at 0 it reactivates row 0.
    // With no rows nothing happens.
    mCurrentIdx = std::max(mCurrentIdx - 1, 0);
    if (mCurrentIdx < static_cast<int>(mRows.size()))
    {
        const LiveMapRow& row = mRows[static_cast<std::size_t>(mCurrentIdx)];
        OnRowBecomesActive(LiveMapNameOf(row.mList), row.mIndexInList);
    }
}

void PresetLiveMapComponent::UpdateRowMode(std::size_t inIndex)
{
    // An index out of range or a row without a mode component is ignored.
    if (inIndex >= mRows.size() || mRows[inIndex].mModeComponent == nullptr)
        return;
    const LiveMapRow& row = mRows[inIndex];
    const std::string bank = row.mPresetLoader->GetBankName();
    const std::string preset = row.mPresetLoader->GetPresetName();
    if (bank.empty() || preset.empty())
    {
        row.mModeComponent->SetText("");
        return;
    }
    PresetData record;
    if (mPresetManager != nullptr && mPresetManager->mPresets.Find(bank, preset, record))
        row.mModeComponent->SetText(record.mMode != 0 ? "Multi" : "Single");
}

bool PresetLiveMapComponent::LoadFromFile(const std::string& inPath)
{
    try
    {
        xml_tools::Document document;
        std::string text;
        // A null root ends the load with false and leaves the rows untouched.
        const xml_tools::Node* root = xml_tools::GetRootNode(inPath, document, text);
        if (root == nullptr)
        {
            CLog::Log(kLiveMapCategory, CLog::kError, CLogWhere{kLiveMapFileLabel, __LINE__, kLiveMapLoadMethod},
                      " Error on opening LiveMap XML file : ", inPath);
            return false;
        }
        const int rowCount = static_cast<int>(mRows.size());
        for (const xml_tools::Node* item = root->first_node("item"); item != nullptr; item = item->next_sibling("item"))
        {
            const xml_tools::Attribute* idx = item->first_attribute("idx");
            XML_REQUIRED_ATTRIBUTE(idx, "idx");
            const xml_tools::Attribute* bank = item->first_attribute("bank");
            XML_REQUIRED_ATTRIBUTE(bank, "bank");
            const xml_tools::Attribute* preset = item->first_attribute("preset");
            XML_REQUIRED_ATTRIBUTE(preset, "preset");
            const int index = DeclarativeUI::ReadLeadingInt(DeclarativeUI::AttributeText(idx));
            // An idx outside the rows is skipped, e.g. idx 9 when there are 8 rows.
            if (index < 0 || index >= rowCount)
                continue;
            // PresetDataId takes the preset name first and the bank second, as in ReloadAllPopups.
            mRows[static_cast<std::size_t>(index)].mPresetLoader->SetPreset(
                PresetDataId(DeclarativeUI::AttributeText(preset), DeclarativeUI::AttributeText(bank), "", false));
            UpdateRowMode(static_cast<std::size_t>(index));
        }
        if (const xml_tools::Attribute* current = root->first_attribute("current-idx"))
            mCurrentIdx = std::clamp(DeclarativeUI::ReadLeadingInt(DeclarativeUI::AttributeText(current)), 0, rowCount);
        return true;
    }
    catch (const std::exception& e)
    {
        const std::string what = e.what();
        // An exception without a message is logged without the trailing " : ".
        if (what.empty())
            CLog::Log(kLiveMapCategory, CLog::kError, "[XML] Error on parse live map file ", inPath);
        else
            CLog::Log(kLiveMapCategory, CLog::kError, "[XML] Error on parse live map file ", inPath, " : ", what);
    }
    catch (...)
    {
        CLog::Log(kLiveMapCategory, CLog::kError, "[XML] Error on parse live map file ", inPath);
    }
    return false;
}

std::string PresetLiveMapComponent::MapContents() const
{
    // Rows are separated by '\n' and a row's fields by '\0', e.g. current row 2 with row 0 holding
    // bank "B" and preset "P" gives "2\n0\0B\0P".
    std::string contents = std::to_string(mCurrentIdx);
    for (const LiveMapRow& row : mRows)
    {
        if (row.mPresetLoader == nullptr)
            continue;
        contents += '\n' + std::to_string(row.mLiveMapIdx) + '\0' + row.mPresetLoader->GetBankName() + '\0' +
                    row.mPresetLoader->GetPresetName();
    }
    return contents;
}

bool PresetLiveMapComponent::SaveToFile(const std::string& inPath)
{
    try
    {
        xml_tools::Document document;
        xml_tools::Node* root = xml_tools::CreateDocument(&document);
        if (root == nullptr)
        {
            CLog::Log(kLiveMapCategory, CLog::kError, CLogWhere{kLiveMapFileLabel, __LINE__, kLiveMapSaveMethod},
                      " Error on opening XML document.");
            return false;
        }
        // The document keeps pointers to its texts: they are copied into its own memory.
        auto attribute = [&document](xml_tools::Node* ioNode, const char* inName, const std::string& inValue) {
            // allocate_string copies size+1 bytes, which keeps the terminator. A name size of 0
            // makes rapidxml measure the literal name itself, which needs no copy.
            ioNode->append_attribute(document.allocate_attribute(
                inName, document.allocate_string(inValue.c_str(), inValue.size() + 1), 0, inValue.size()));
        };
        attribute(root, "current-idx", std::to_string(mCurrentIdx));
        for (const LiveMapRow& row : mRows)
        {
            if (row.mPresetLoader == nullptr)
                continue;
            // The literal "item" lives for the whole program, so it is not copied.
            xml_tools::Node* item = document.allocate_node(rapidxml::node_element, "item");
            attribute(item, "idx", std::to_string(row.mLiveMapIdx));
            attribute(item, "bank", row.mPresetLoader->GetBankName());
            attribute(item, "preset", row.mPresetLoader->GetPresetName());
            // Rows are written in mRows order with their map index, which LoadFromFile reads back
            // as "idx".
            root->append_node(item);
        }
        // When the write fails, the error is logged and the method falls through to false.
        if (xml_tools::SaveDocumentToFile(inPath, &document))
            return true;
        CLog::Log(kLiveMapCategory, CLog::kError, CLogWhere{kLiveMapFileLabel, __LINE__, kLiveMapSaveMethod},
                  " Failed to save livemap on file ", inPath);
    }
    catch (const std::exception& e)
    {
        const std::string what = e.what();
        if (what.empty())
            CLog::Log(kLiveMapCategory, CLog::kError, "[XML] Error on write livemap file ", inPath);
        else
            CLog::Log(kLiveMapCategory, CLog::kError, "[XML] Error on write livemap file ", inPath, " : ", what);
    }
    catch (...)
    {
        CLog::Log(kLiveMapCategory, CLog::kError, "[XML] Error on write livemap file ", inPath);
    }
    return false;
}

// Called through OnPresetsChanged whenever the store's preset list changes.
void PresetLiveMapComponent::ReloadAllPopups()
{
    CTiming timing("PresetLiveMapComponent : Reload all popups", true);
    if (mPresetManager == nullptr)
        return;
    // All ids are fetched once and shared by every row.
    const std::vector<PresetDataId> ids = mPresetManager->mPresets.GetAllIds();
    for (const LiveMapRow& row : mRows)
    {
        PresetDataId id(row.mPresetLoader->GetPresetName(), row.mPresetLoader->GetBankName(), "", false);
        // Presets are matched on preset and bank names only. A row whose preset is no longer
        // stored gets an empty id and shows a blank slot.
        const bool stored = std::any_of(ids.begin(), ids.end(), [&id](const PresetDataId& inStored) {
            return inStored.mPresetName == id.mPresetName && inStored.mBankName == id.mBankName;
        });
        if (!stored)
            id = PresetDataId();
        // SetPresets replaces the menu entries and then sets the preset, which also refreshes the
        // shown text.
        row.mPresetLoader->SetPresets(ids, id);
        UpdateRowMode(row.mLiveMapIdx);
    }
}
} // namespace Velmaro::JuceVelmaroLib
