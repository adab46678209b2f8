#pragma once

// Parameter controllers over in-memory values, for widget and skin tests that need no plug-in behind them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterControllerGenerator.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"

namespace lumbra_test
{
// What a fake parameter is: a list when it has items (its value then picks item round(value * (n - 1))).
struct FakeParameter
{
    std::string mName;
    std::vector<std::string> mItems;
    float mResetValue = 0.0f;
    float mValue = 0.0f;
};

// What every controller of one generator shares: the calls made ("SetValue 7 0.5 notify", "BeginEdit 7",
// "EndEdit 7") and how many controllers are alive.
struct FakeControllerJournal
{
    std::vector<std::string> mCalls;
    int mAlive = 0;
};

// One parameter held in memory; a notifying SetValue runs the widget's UpdateView at once.
class FakeParameterController : public Velmaro::JuceVelmaroLib::IParameterController
{
public:
    FakeParameterController(std::uint32_t inId, FakeParameter inParameter,
                            Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget,
                            std::shared_ptr<FakeControllerJournal> inJournal)
        : mId(inId), mParameter(std::move(inParameter)), mWidget(inWidget), mJournal(std::move(inJournal))
    {
        ++mJournal->mAlive;
    }
    ~FakeParameterController() override { --mJournal->mAlive; }
    FakeParameterController(const FakeParameterController&) = delete;
    FakeParameterController& operator=(const FakeParameterController&) = delete;

    float GetValue() override { return mParameter.mValue; }
    std::string GetDataValue() override { return mData; }
    bool IsValid() override { return !mParameter.mName.empty(); }
    bool IsList() override { return !mParameter.mItems.empty(); }
    int GetItemCount() override { return static_cast<int>(mParameter.mItems.size()); }
    bool IsResetable() override { return true; }
    float GetResetValue() override { return mParameter.mResetValue; }
    std::string GetName() override { return mParameter.mName; }
    std::string GetValueText() override
    {
        if (!mParameter.mItems.empty())
        {
            const int last = static_cast<int>(mParameter.mItems.size()) - 1;
            const int index = static_cast<int>(std::lround(std::clamp(mParameter.mValue, 0.0f, 1.0f) * last));
            return mParameter.mItems[static_cast<std::size_t>(index)];
        }
        char text[32];
        std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(mParameter.mValue));
        return text;
    }
    std::string GetUnitName() override { return {}; }
    std::vector<std::string> GetItems() override { return mParameter.mItems; }
    Velmaro::MappingTools::Mapping GetMapping() override { return {}; }
    bool IsData() override { return false; }
    int GetDataSize() override { return static_cast<int>(mData.size()); }
    bool BeginEdit() override
    {
        mJournal->mCalls.push_back("BeginEdit " + std::to_string(mId));
        return true;
    }
    bool EndEdit() override
    {
        mJournal->mCalls.push_back("EndEdit " + std::to_string(mId));
        return true;
    }
    bool SelectForMidiLearn(bool /*inUnassign*/) override { return false; }
    bool PaintMidiLearn(juce::Graphics& /*ioGraphics*/) override { return false; }
    void SetValue(float inValue, bool inNotify) override
    {
        char value[32];
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(inValue));
        mJournal->mCalls.push_back("SetValue " + std::to_string(mId) + " " + value + (inNotify ? " notify" : ""));
        mParameter.mValue = inValue;
        if (inNotify && mWidget != nullptr)
            mWidget->UpdateView(mId);
    }
    void SetDataValue(const std::string& inData, int /*inFlags*/) override { mData = inData; }

    std::uint32_t GetId() const { return mId; }

private:
    std::uint32_t mId;
    FakeParameter mParameter;
    Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* mWidget;
    std::shared_ptr<FakeControllerJournal> mJournal;
    std::string mData;
};

// Creates fake controllers from a table id → parameter (an id not in it gets the name "param <id>") and
// records the ids asked for, in order.
class FakeControllerGenerator : public Velmaro::JuceVelmaroLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    FakeControllerGenerator() = default;
    explicit FakeControllerGenerator(std::map<std::uint32_t, FakeParameter> inParameters)
        : mParameters(std::move(inParameters))
    {
    }

    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget) override
    {
        mCreated.push_back(inParamId);
        const auto found = mParameters.find(inParamId);
        FakeParameter parameter;
        if (found != mParameters.end())
            parameter = found->second;
        else
            parameter.mName = "param " + std::to_string(inParamId);
        return new FakeParameterController(inParamId, std::move(parameter), inWidget, mJournal);
    }

    // The ids of the controllers created so far, in order.
    const std::vector<std::uint32_t>& Created() const { return mCreated; }
    std::vector<std::string>& Calls() { return mJournal->mCalls; }
    int Alive() const { return mJournal->mAlive; }

private:
    std::map<std::uint32_t, FakeParameter> mParameters;
    std::vector<std::uint32_t> mCreated;
    std::shared_ptr<FakeControllerJournal> mJournal = std::make_shared<FakeControllerJournal>();
};
} // namespace lumbra_test
