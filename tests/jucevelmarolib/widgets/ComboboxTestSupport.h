#pragma once

// Shared by the combo box tests: list parameters whose texts, validity and MIDI-learn answer a test can
// change after the widget is built, a combo box whose menu answers from a script, and menu reading.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterControllerGenerator.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/widgets/Combobox.h"

namespace lumbra_test
{
// One list parameter, shared by the test and the controllers bound to it.
struct ListParameter
{
    std::string mName;
    std::vector<std::string> mItems;
    float mValue = 0.0f;
    bool mValid = true;
    // MIDI learn takes every press (and records the right-button flag it was given).
    bool mLearnTakes = false;
    std::vector<bool> mLearnAsked;
    // Outside learn mode nothing is painted; in it the overlay colour is left set.
    bool mOverlay = false;
    juce::Colour mOverlayColour{0xffff0000U};
    // "BeginEdit", "SetValue <v>", "EndEdit" in order.
    std::vector<std::string> mCalls;
};

class ListController : public Velmaro::JuceVelmaroLib::IParameterController
{
public:
    ListController(std::shared_ptr<ListParameter> inParameter,
                   Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget, std::uint32_t inId)
        : mParameter(std::move(inParameter)), mWidget(inWidget), mId(inId)
    {
    }

    float GetValue() override { return mParameter->mValue; }
    std::string GetDataValue() override { return {}; }
    bool IsValid() override { return mParameter->mValid; }
    bool IsList() override { return !mParameter->mItems.empty(); }
    int GetItemCount() override { return static_cast<int>(mParameter->mItems.size()); }
    bool IsResetable() override { return false; }
    float GetResetValue() override { return 0.0f; }
    std::string GetName() override { return mParameter->mName; }
    std::string GetValueText() override { return {}; }
    std::string GetUnitName() override { return {}; }
    std::vector<std::string> GetItems() override { return mParameter->mItems; }
    Velmaro::MappingTools::Mapping GetMapping() override { return {}; }
    bool IsData() override { return false; }
    int GetDataSize() override { return 0; }
    bool BeginEdit() override
    {
        mParameter->mCalls.emplace_back("BeginEdit");
        return true;
    }
    bool EndEdit() override
    {
        mParameter->mCalls.emplace_back("EndEdit");
        return true;
    }
    bool SelectForMidiLearn(bool inUnassign) override
    {
        mParameter->mLearnAsked.push_back(inUnassign);
        return mParameter->mLearnTakes;
    }
    bool PaintMidiLearn(juce::Graphics& ioGraphics) override
    {
        if (mParameter->mOverlay)
            ioGraphics.setColour(mParameter->mOverlayColour);
        return mParameter->mOverlay;
    }
    void SetValue(float inValue, bool inNotify) override
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(inValue));
        mParameter->mCalls.push_back(std::string("SetValue ") + text);
        mParameter->mValue = inValue;
        if (inNotify && mWidget != nullptr)
            mWidget->UpdateView(mId);
    }
    void SetDataValue(const std::string& /*inData*/, int /*inFlags*/) override {}

private:
    std::shared_ptr<ListParameter> mParameter;
    Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* mWidget;
    std::uint32_t mId;
};

class ListGenerator : public Velmaro::JuceVelmaroLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    std::shared_ptr<ListParameter> Add(std::uint32_t inId, std::string inName, std::vector<std::string> inItems,
                                       float inValue = 0.0f)
    {
        auto parameter = std::make_shared<ListParameter>();
        parameter->mName = std::move(inName);
        parameter->mItems = std::move(inItems);
        parameter->mValue = inValue;
        mParameters[inId] = parameter;
        return parameter;
    }

    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget) override
    {
        auto found = mParameters.find(inParamId);
        if (found == mParameters.end())
            found = mParameters.emplace(inParamId, std::make_shared<ListParameter>()).first;
        return new ListController(found->second, inWidget, inParamId);
    }

private:
    std::map<std::uint32_t, std::shared_ptr<ListParameter>> mParameters;
};

// One menu entry as read back: "header <text>", or "<id> <text>" with " ticked" and " disabled" as they apply.
inline std::vector<std::string> MenuEntries(const juce::PopupMenu& inMenu)
{
    std::vector<std::string> entries;
    juce::PopupMenu::MenuItemIterator items(inMenu);
    while (items.next())
    {
        const juce::PopupMenu::Item& item = items.getItem();
        if (item.isSectionHeader)
        {
            entries.push_back("header " + item.text.toStdString());
            continue;
        }
        std::string entry = std::to_string(item.itemID) + " " + item.text.toStdString();
        entry += item.isTicked ? " ticked" : "";
        entry += item.isEnabled ? "" : " disabled";
        entries.push_back(entry);
    }
    return entries;
}

// A combo box whose menu is read and answered by the test instead of being shown.
template <typename Base = Velmaro::JuceVelmaroLib::Combobox>
class ScriptedPopup : public Base
{
public:
    using Base::Base;

    int ShowPopup(juce::PopupMenu& ioMenu) override
    {
        ++mShown;
        mEntries = MenuEntries(ioMenu);
        return mAnswer ? mAnswer() : 0;
    }

    int mShown = 0;
    std::vector<std::string> mEntries;
    std::function<int()> mAnswer;
};
} // namespace lumbra_test
