#pragma once

// Shared by the modulation view tests: parameters that behave as in the plug-in (one value per id for every
// controller bound to it; a change is told to every other controller of the id, later, as a posted message
// would be), with the edits journaled.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterControllerGenerator.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace lumbra_test
{
class ModulationBus : public Velmaro::JuceVelmaroLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    class Controller : public Velmaro::JuceVelmaroLib::IParameterController
    {
    public:
        Controller(ModulationBus& ioBus, std::uint32_t inId,
                   Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inView)
            : mBus(ioBus), mId(inId), mView(inView)
        {
        }
        ~Controller() override
        {
            auto& live = mBus.mControllers;
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
        }
        Controller(const Controller&) = delete;
        Controller& operator=(const Controller&) = delete;

        float GetValue() override { return mBus.Value(mId); }
        std::string GetDataValue() override { return {}; }
        bool IsValid() override { return true; }
        bool IsList() override { return GetItemCount() > 0; }
        int GetItemCount() override
        {
            const auto found = mBus.mItemCounts.find(mId);
            return found != mBus.mItemCounts.end() ? found->second : 0;
        }
        bool IsResetable() override { return true; }
        float GetResetValue() override { return 0.0f; }
        std::string GetName() override { return "p" + std::to_string(mId); }
        std::string GetValueText() override { return std::to_string(GetValue()); }
        std::string GetUnitName() override { return {}; }
        std::vector<std::string> GetItems() override
        {
            return std::vector<std::string>(static_cast<std::size_t>(GetItemCount()), "item");
        }
        Velmaro::MappingTools::Mapping GetMapping() override { return {}; }
        bool IsData() override { return false; }
        int GetDataSize() override { return 0; }
        bool BeginEdit() override
        {
            mBus.mJournal.push_back("begin " + std::to_string(mId));
            return true;
        }
        bool EndEdit() override
        {
            mBus.mJournal.push_back("end " + std::to_string(mId));
            return true;
        }
        bool SelectForMidiLearn(bool /*inUnassign*/) override { return false; }
        bool PaintMidiLearn(juce::Graphics& /*ioGraphics*/) override { return false; }
        void SetValue(float inValue, bool inNotify) override
        {
            char value[32];
            std::snprintf(value, sizeof(value), "%g", static_cast<double>(inValue));
            mBus.mJournal.push_back("set " + std::to_string(mId) + " " + value);
            mBus.mValues[mId] = inValue;
            if (inNotify)
                mBus.mPending.emplace_back(mId, this);
        }
        void SetDataValue(const std::string& /*inData*/, int /*inFlags*/) override {}

    private:
        ModulationBus& mBus;

    public:
        std::uint32_t mId;
        Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* mView;
    };

    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inView) override
    {
        auto* controller = new Controller(*this, inParamId, inView);
        mControllers.push_back(controller);
        return controller;
    }

    float Value(std::uint32_t inId) const
    {
        const auto found = mValues.find(inId);
        return found != mValues.end() ? found->second : 0.0f;
    }
    void SetItemCount(std::uint32_t inId, int inCount) { mItemCounts[inId] = inCount; }
    // A change from outside the editor (host, preset): every bound view is told.
    void HostSet(std::uint32_t inId, float inValue)
    {
        mValues[inId] = inValue;
        mPending.emplace_back(inId, nullptr);
    }
    // Delivers the pending changes and those they cause; the number of deliveries, or -1 when they do not
    // settle.
    int Deliver()
    {
        int delivered = 0;
        while (!mPending.empty())
        {
            if (++delivered > 100000)
                return -1;
            const auto [id, source] = mPending.front();
            mPending.pop_front();
            const std::vector<Controller*> targets = mControllers;
            for (Controller* target : targets)
            {
                // A controller is not told of its own change; one destroyed meanwhile is skipped.
                if (target == source ||
                    std::find(mControllers.begin(), mControllers.end(), target) == mControllers.end() ||
                    target->mId != id || target->mView == nullptr)
                    continue;
                target->mView->UpdateView(id);
            }
        }
        return delivered;
    }
    // The "set" lines of the journal from that position on.
    std::vector<std::string> SetsFrom(std::size_t inFirst) const
    {
        std::vector<std::string> sets;
        for (std::size_t i = inFirst; i < mJournal.size(); ++i)
        {
            if (mJournal[i].rfind("set ", 0) == 0)
                sets.push_back(mJournal[i]);
        }
        return sets;
    }

    std::vector<std::string> mJournal;

private:
    std::map<std::uint32_t, float> mValues;
    std::map<std::uint32_t, int> mItemCounts;
    std::vector<Controller*> mControllers;
    std::deque<std::pair<std::uint32_t, Controller*>> mPending;
};

// A store that only answers whether a preset is loading.
class ModulationsLoadingStore : public Velmaro::JuceVelmaroLib::IPresetManager
{
public:
    Velmaro::JuceVelmaroLib::IPresetParamWrapper* GetParamWrapper() override { return nullptr; }
    bool IsLoading() const override { return mLoading; }
    void SetLoading(bool inLoading) override { mLoading = inLoading; }

private:
    bool mLoading = false;
};
} // namespace lumbra_test
