#pragma once

// A skin builder for tests and test tools (no test framework needed): parameter names, host-visible and
// internal, come from a processor contents file; values live in memory; user gestures are recorded.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "log/CException.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

namespace lumbra_test
{
// One BeginEdit or EndEdit of a controller.
struct Gesture
{
    std::uint32_t mId = 0;
    bool mBegin = false;

    bool operator==(const Gesture& inOther) const { return mId == inOther.mId && mBegin == inOther.mBegin; }
};

// The preset widgets of a skin need a preset store: this one is empty, in memory, and loads nothing.
class StandInPresetStore : public Velmaro::JuceVelmaroLib::IPresetManager
{
public:
    Velmaro::JuceVelmaroLib::IPresetParamWrapper* GetParamWrapper() override { return nullptr; }
};

// Made before the builder, which hands it to the widgets.
struct ContentsTestBuilderStore
{
    StandInPresetStore mStandInStore;
};

// The components of the root must go before the builder: the preset widgets leave the builder's store then.
class ContentsTestBuilder : private ContentsTestBuilderStore, public Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder
{
public:
    static constexpr std::uint32_t kUnknownId = 0xFFFFFFFFU;

    // Reads the contents file; IsLoaded tells whether it could be read. The process-wide parameter tables
    // are used for the read only and left empty afterwards.
    ContentsTestBuilder(juce::Component* inRoot, const std::string& inContentsPath) : UIBuilder(&mStandInStore, inRoot)
    {
        using Velmaro::WrapperLib::ParameterDescriptors;
        using Velmaro::WrapperLib::ProcessorDescriptors;
        ParameterDescriptors::Kill();
        ProcessorDescriptors::Kill();
        Reader reader;
        mLoaded = reader.Read(inContentsPath) == 0;
        const ParameterDescriptors* tables = ParameterDescriptors::GetInstance();
        for (const auto& [name, id] : tables->mParamNames)
        {
            mIds[name] = id;
            mDescriptors[id] = tables->GetDescriptor(id);
            const Velmaro::WrapperLib::ParamValue& value = mDescriptors[id].mData;
            mValues[id] = value.IsFloat() ? value.GetFloat() : 0.0f;
        }
        ParameterDescriptors::Kill();
        ProcessorDescriptors::Kill();
    }

    bool IsLoaded() const { return mLoaded; }

    // The id the name has in its table, or kUnknownId.
    std::uint32_t FindId(const std::string& inName, bool inInternal) const
    {
        const auto found = mIds.find(inName);
        if (found == mIds.end() || Velmaro::WrapperLib::InternalParamIds::IsInternalParam(found->second) != inInternal)
            return kUnknownId;
        return found->second;
    }

    // The editor's MIDI configuration toolbar needs an edit controller: a plain component of its name and
    // place stands in for it. Any other unknown element stays unknown.
    Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent* CreateCustomComponent(const xml_tools::Node* inNode,
                                                                                  const std::string& inTitle) override
    {
        if (std::string(inNode->name(), inNode->name_size()) == "toolbar_midiconfig")
            return new Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent(inTitle);
        return nullptr;
    }

    // With the strict option an unknown name throws the editor builder's error.
    // An unknown name answers -1 in both modes: with the strict option the parameter reader reports it.
    std::uint32_t ResolveParameterId(const std::string& /*inComponentName*/, const std::string& inText,
                                     bool inInternal) override
    {
        return FindId(inText, inInternal);
    }

    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget) override
    {
        ++mControllersCreated;
        return new Controller(*this, inParamId, inWidget);
    }

    float GetValue(std::uint32_t inId) const
    {
        const auto found = mValues.find(inId);
        return found != mValues.end() ? found->second : 0.0f;
    }
    // As the host would: stored, no view is told.
    void SetValue(std::uint32_t inId, float inValue) { mValues[inId] = inValue; }

    // Hears every BeginEdit ("begin"), SetValue ("set") and EndEdit ("end") of a widget, with the id and the
    // value: the new one for "set", the stored one otherwise.
    using EditObserver = std::function<void(const char* inKind, std::uint32_t inId, float inValue)>;
    void SetEditObserver(EditObserver inObserver) { mEditObserver = std::move(inObserver); }

    const std::vector<Gesture>& GetGestures() const { return mGestures; }
    int GetControllersCreated() const { return mControllersCreated; }
    const std::map<std::string, std::uint32_t>& GetParameterIds() const { return mIds; }

private:
    class Reader : public Velmaro::WrapperLib::ContentLoader
    {
    public:
        unsigned Read(const std::string& inPath)
        {
            mContentPath = inPath;
            return Parse();
        }
    };

    class Controller : public Velmaro::JuceVelmaroLib::IParameterController
    {
    public:
        Controller(ContentsTestBuilder& ioBuilder, std::uint32_t inId,
                   Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget)
            : mBuilder(ioBuilder), mId(inId), mWidget(inWidget)
        {
            const auto found = ioBuilder.mDescriptors.find(inId);
            if (found != ioBuilder.mDescriptors.end())
                mDescriptor = found->second;
        }

        float GetValue() override { return mBuilder.GetValue(mId); }
        std::string GetDataValue() override { return mData; }
        bool IsValid() override { return !mDescriptor.mName.empty(); }
        bool IsList() override { return mDescriptor.mIsList; }
        int GetItemCount() override { return static_cast<int>(mDescriptor.mItems.size()); }
        bool IsResetable() override { return mDescriptor.mResetable; }
        float GetResetValue() override { return mDescriptor.mResetValue; }
        std::string GetName() override { return mDescriptor.mName; }
        std::string GetValueText() override
        {
            const float value = GetValue();
            if (mDescriptor.mIsList && !mDescriptor.mItems.empty())
            {
                const std::size_t count = mDescriptor.mItems.size();
                const double position = static_cast<double>(value) * static_cast<double>(count);
                std::size_t index = 0;
                if (position >= static_cast<double>(count))
                    index = count - 1;
                else if (position > 0.0)
                    index = static_cast<std::size_t>(position);
                return mDescriptor.mItems[index];
            }
            return mDescriptor.mMapping.ToText(mDescriptor.mMapping.ToPlain(value));
        }
        std::string GetUnitName() override { return mDescriptor.mUnitName; }
        std::vector<std::string> GetItems() override { return mDescriptor.mItems; }
        Velmaro::MappingTools::Mapping GetMapping() override { return mDescriptor.mMapping; }
        bool IsData() override { return !mDescriptor.mData.IsFloat(); }
        int GetDataSize() override { return static_cast<int>(mDescriptor.mData.GetDataSize()); }
        bool BeginEdit() override
        {
            mBuilder.mGestures.push_back(Gesture{mId, true});
            mBuilder.Tell("begin", mId, GetValue());
            return true;
        }
        bool EndEdit() override
        {
            mBuilder.mGestures.push_back(Gesture{mId, false});
            mBuilder.Tell("end", mId, GetValue());
            return true;
        }
        bool SelectForMidiLearn(bool /*inUnassign*/) override { return false; }
        bool PaintMidiLearn(juce::Graphics& /*ioGraphics*/) override { return false; }
        void SetValue(float inValue, bool inNotify) override
        {
            mBuilder.SetValue(mId, inValue);
            mBuilder.Tell("set", mId, inValue);
            if (inNotify && mWidget != nullptr)
                mWidget->UpdateView(mId);
        }
        void SetDataValue(const std::string& inData, int /*inFlags*/) override { mData = inData; }

    private:
        ContentsTestBuilder& mBuilder;
        std::uint32_t mId;
        Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* mWidget;
        Velmaro::WrapperLib::ParameterDescriptor mDescriptor;
        std::string mData;
    };

    void Tell(const char* inKind, std::uint32_t inId, float inValue) const
    {
        if (mEditObserver)
            mEditObserver(inKind, inId, inValue);
    }

    bool mLoaded = false;
    EditObserver mEditObserver;
    std::map<std::string, std::uint32_t> mIds;
    std::map<std::uint32_t, Velmaro::WrapperLib::ParameterDescriptor> mDescriptors;
    std::map<std::uint32_t, float> mValues;
    std::vector<Gesture> mGestures;
    int mControllersCreated = 0;
};
} // namespace lumbra_test
