#pragma once
// Runs one audio module class of a VST3 plug-in module for the AAX adapter's VST3 host: creates processor and
// controller from the factory, initialises and connects them, sets up buses and processing, carries parameter
// changes between the AAX side, the processor and the controller, and answers the plug-in's host interfaces.
//
// Threads: Process and AssignBuffers on the AAX audio thread; AddInputParameterChange on the thread named by its
// producer argument (each producer thread owns its own transfers, so the three may run at once); onTimer on the
// timer's own thread (every 50 ms); the rest, and the component handler calls, on the GUI/main thread. The audio
// thread calls nothing on the controller: its changes reach the controller at the next timer tick. Nothing on
// the audio path allocates, locks or waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/aax/AlgorithmContext.h"
#include "platform/aax/EffectServices.h"
#include "platform/vst3/ComponentProcessData.h"
#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/HostTimer.h"
#include "platform/vst3/ParameterChangeTransfer.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

class CVST3Loader : public Steinberg::Vst::IHostApplication,
                    public Steinberg::Vst::IComponentHandler,
                    public Steinberg::Vst::IUnitHandler,
                    public Steinberg::ITimerCallback
{
public:
    // Samples handed to process at most per call; longer blocks go in slices.
    static constexpr Steinberg::int32 kMaxBlockSize = 256;
    static constexpr Steinberg::int32 kEventRoom = 2048;
    static constexpr Steinberg::uint32 kTimerPeriodMs = 50;
    static constexpr int kMidiChannels = 16;
    // Controller numbers 0..127, then aftertouch and pitch bend.
    static constexpr int kMidiMappingEntries = 130;
    static constexpr int kAftertouchEntry = 128;
    static constexpr int kPitchBendEntry = 129;

    // Who queues a parameter change: each has its own transfers.
    enum class Producer
    {
        kParameterThread, // AAX parameter thread
        kAudioThread,     // AAX audio thread (MIDI conversion)
        kGuiThread        // the plug-in's editor (performEdit)
    };

    // Creates processor and controller of the chosen class and runs Init. Gives back one reference on factory
    // (the one the caller took for this). owner may be null.
    CVST3Loader(Steinberg::IPluginFactory* factory, const Steinberg::PClassInfo& classInfo,
                Velmaro::Aax::IEffectServices* owner);
    // Stops only what was started, disconnects, terminates and releases.
    ~CVST3Loader() override;
    CVST3Loader(const CVST3Loader&) = delete;
    CVST3Loader& operator=(const CVST3Loader&) = delete;

    // Whether Init succeeded: set-up, processing and the editor need it.
    bool IsInitOk() const { return mInitOk; }
    // Set-up (real time, 32-bit, 256, the AAX rate or 44100), then setActive(true). False when not initialised
    // or the processor refuses.
    bool setupProcessing();
    // The AAX channel arrays (kInputChannels inputs, kOutputChannels outputs) for the next Process.
    void AssignBuffers(float* const* inputs, float* const* outputs);
    // Processes one block in slices of at most kMaxBlockSize; AAX outputs no active bus writes are zeroed, and
    // everything is zeroed when processing cannot run.
    void Process(Steinberg::int32 samples);
    // Queues a change for the processor (next block, at offset) and for the controller (next tick). False, and
    // queued for neither, when the producer's transfers are full.
    bool AddInputParameterChange(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Steinberg::int32 offset,
                                 Producer producer = Producer::kParameterThread);
    // Queues a change for the controller only (next tick).
    bool AddControllerChange(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Producer producer);

    // Read by the VST3 host and its MIDI conversion.
    Steinberg::Vst::IEditController* GetController() const { return mController; }
    Steinberg::Vst::IComponent* GetComponent() const { return mComponent; }
    Steinberg::Vst::IAudioProcessor* GetProcessor() const { return mProcessor; }
    Steinberg::Vst::ProcessContext& GetProcessContext() { return mContext; }
    // Null when the component has no event input bus. Filled on the audio thread before Process.
    Steinberg::Vst::EventList* GetInputEventList() { return mHasEventInput.load() ? mInputEvents.get() : nullptr; }
    // The changes of the coming block; filled on the audio thread before Process.
    Steinberg::Vst::ParameterChanges& GetInputParameterChanges() { return mInputChanges; }
    // Whether channel (0..15) has a MIDI-mapping table (the controller has IMidiMapping).
    bool HasMidiMapping(int channel) const;
    // The parameter mapped to entry (0..129) of channel; -1 when none or out of range.
    int64_t GetMidiMapping(int channel, int entry) const;
    // The program-change parameter of channel and its step count; -1 and 0 when none.
    int64_t GetProgramChangeParameter(int channel) const;
    Steinberg::int32 GetProgramChangeStepCount(int channel) const;
    // The timer's work (also what a test calls to tick by hand).
    void TickTimer() { onTimer(nullptr); }

    // IHostApplication
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    // IUnitHandler
    Steinberg::tresult PLUGIN_API notifyUnitSelection(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API notifyProgramListChange(Steinberg::Vst::ProgramListID listId,
                                                          Steinberg::int32 programIndex) override;
    // ITimerCallback
    void onTimer(Steinberg::Vst::HostTimer* timer) override;
    // FUnknown: the loader is owned by its host, so the counts count nothing.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    bool Init();
    void PrepareParameterQueues();
    void SetupBuses();
    uint64_t ActivateMainBuses(Steinberg::Vst::BusDirection direction);
    void BuildMidiMappingCache();
    // Rebuilds the buses once no block runs; blocks meanwhile render silence.
    void RebuildBuses();
    void ZeroOutputs(bool all, Steinberg::int32 samples);
    void ProcessSlice(Steinberg::int32 start, Steinberg::int32 length, bool last);
    void PointBuses(Steinberg::int32 start);
    void DrainToController(Steinberg::Vst::ParameterChangeTransfer& transfer);
    Steinberg::Vst::ParameterChangeTransfer& ToProcessor(Producer producer);
    Steinberg::Vst::ParameterChangeTransfer& ToController(Producer producer);

    Velmaro::Aax::IEffectServices* mOwner = nullptr;
    Steinberg::Vst::IAudioProcessor* mProcessor = nullptr;
    Steinberg::Vst::IComponent* mComponent = nullptr;
    Steinberg::Vst::IEditController* mController = nullptr;
    Steinberg::Vst::IUnitInfo* mUnitInfo = nullptr;
    Steinberg::Vst::IMidiMapping* mMidiMapping = nullptr;

    Steinberg::Vst::ComponentProcessData mProcessData;
    Steinberg::Vst::ProcessContext mContext{};
    Steinberg::Vst::ParameterChanges mInputChanges{0};
    Steinberg::Vst::ParameterChanges mOutputChanges{0};
    Steinberg::Vst::ParameterChanges mSliceChanges{0};
    std::unique_ptr<Steinberg::Vst::EventList> mInputEvents;
    std::unique_ptr<Steinberg::Vst::EventList> mOutputEvents;
    std::unique_ptr<Steinberg::Vst::EventList> mSliceEvents;
    std::atomic<bool> mHasEventInput{false};
    std::atomic<bool> mHasEventOutput{false};

    static constexpr int kProducers = 3;
    std::array<Steinberg::Vst::ParameterChangeTransfer, kProducers> mToProcessor;
    std::array<Steinberg::Vst::ParameterChangeTransfer, kProducers> mToController;
    Steinberg::Vst::ParameterChangeTransfer mFromProcessor;

    uint64_t mInputBusMask = 0;
    uint64_t mOutputBusMask = 0;
    // Per bus of each direction: its channel count and its first AAX channel (-1 for an inactive bus).
    struct BusRoute
    {
        Steinberg::int32 channels = 0;
        Steinberg::int32 firstAaxChannel = -1;
    };
    std::unique_ptr<BusRoute[]> mInputRoutes;
    std::unique_ptr<BusRoute[]> mOutputRoutes;
    Steinberg::int32 mInputRouteCount = 0;
    Steinberg::int32 mOutputRouteCount = 0;
    // AAX output channels some active bus writes.
    std::array<bool, Velmaro::Aax::kOutputChannels> mWrittenOutputs{};
    float* const* mAaxInputs = nullptr;
    float* const* mAaxOutputs = nullptr;

    bool mInitOk = false;
    bool mComponentInitialized = false;
    bool mControllerSeparate = false;
    bool mConnected = false;
    bool mActive = false;
    bool mProcessingStarted = false;

    // Bus rebuild against the audio thread: a block runs only while mInBlock is set and mBusesBusy is not.
    std::atomic<bool> mBusesBusy{false};
    std::atomic<bool> mInBlock{false};
    std::atomic<bool> mRebuildPending{false};
    std::atomic<std::thread::id> mAudioThread{};

    std::unique_ptr<std::atomic<int64_t>[]> mMidiMappingCache;
    std::array<int64_t, kMidiChannels> mProgramChangeParameter{};
    std::array<Steinberg::int32, kMidiChannels> mProgramChangeSteps{};

    // Last: stopped first.
    std::unique_ptr<Steinberg::Vst::HostTimer> mTimer;
};
