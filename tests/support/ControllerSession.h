#pragma once

// A real edit controller for editor tests and test tools (no test framework needed): initialised on a
// contents file with a host application and a component handler that records the gestures the host sees.
// The caller keeps the UI framework initialised and the user data folder pointed somewhere harmless.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "wrapperlib/src/VST3/BaseController.h"

namespace lumbra_test
{
// What the host heard: "begin", "perform" or "end", the id and the value (the parameter's own for begin and
// end, the new one for perform).
struct HostEdit
{
    std::string mKind;
    std::uint32_t mId = 0;
    double mValue = 0.0;
};

// The host's side of the edit controller: records begin, perform and end; tells an observer of each.
class RecordingComponentHandler : public Steinberg::Vst::IComponentHandler
{
public:
    using Observer = std::function<void(const HostEdit& inEdit)>;

    explicit RecordingComponentHandler(Steinberg::Vst::IEditController* inController) : mController(inController) {}
    virtual ~RecordingComponentHandler() = default;
    RecordingComponentHandler(const RecordingComponentHandler&) = delete;
    RecordingComponentHandler& operator=(const RecordingComponentHandler&) = delete;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID inId) override
    {
        Record({"begin", inId, Current(inId)});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID inId, Steinberg::Vst::ParamValue inValue) override
    {
        Record({"perform", inId, inValue});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID inId) override
    {
        Record({"end", inId, Current(inId)});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 /*inFlags*/) override
    {
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID inIid, void** outObject) override
    {
        QUERY_INTERFACE(inIid, outObject, Steinberg::FUnknown::iid, Steinberg::Vst::IComponentHandler)
        QUERY_INTERFACE(inIid, outObject, Steinberg::Vst::IComponentHandler::iid, Steinberg::Vst::IComponentHandler)
        *outObject = nullptr;
        return Steinberg::kNoInterface;
    }
    // Owned by the session, never by a reference count.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++mReferences; }
    Steinberg::uint32 PLUGIN_API release() override { return --mReferences; }

    std::vector<HostEdit> Edits() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEdits;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEdits.clear();
    }
    void SetObserver(Observer inObserver)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mObserver = std::move(inObserver);
    }

private:
    double Current(Steinberg::Vst::ParamID inId) const { return mController->getParamNormalized(inId); }

    void Record(const HostEdit& inEdit)
    {
        Observer observer;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEdits.push_back(inEdit);
            observer = mObserver;
        }
        if (observer)
            observer(inEdit);
    }

    Steinberg::Vst::IEditController* mController;
    mutable std::mutex mMutex;
    std::vector<HostEdit> mEdits;
    Observer mObserver;
    std::atomic<Steinberg::uint32> mReferences{1};
};

// One initialised controller; terminated and released when the session ends.
class ControllerSession
{
public:
    // inGuiPath is read for the default preset only.
    ControllerSession(const std::string& inContentsPath, const std::string& inGuiPath)
        : mController(new Velmaro::WrapperLib::BaseController(inContentsPath, inGuiPath)),
          mHandler(std::make_unique<RecordingComponentHandler>(mController))
    {
        mReady = mController->initialize(&mHost) == Steinberg::kResultOk;
        if (mReady)
            mController->setComponentHandler(mHandler.get());
    }
    ~ControllerSession()
    {
        mController->setComponentHandler(nullptr);
        mController->terminate();
        mController->release();
    }
    ControllerSession(const ControllerSession&) = delete;
    ControllerSession& operator=(const ControllerSession&) = delete;

    bool IsReady() const { return mReady; }
    Velmaro::WrapperLib::BaseController& Controller() { return *mController; }
    RecordingComponentHandler& Handler() { return *mHandler; }

private:
    Steinberg::Vst::HostApplication mHost;
    Velmaro::WrapperLib::BaseController* mController;
    std::unique_ptr<RecordingComponentHandler> mHandler;
    bool mReady = false;
};
} // namespace lumbra_test
