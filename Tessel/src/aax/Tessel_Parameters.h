#pragma once
// The AAX effect-parameters object of one instance: finds and loads the hosted plug-in module, checks its maker
// and product, publishes its parameters (plus the master bypass), forwards the host's changes to it, keeps its
// state in the 'Lumb' chunk and hands the render procedure its host object.
//
// Threads: construction, EffectInit, chunks and destruction on the host's main thread; parameter updates on the
// host's parameter thread; BeginRender/EndRender and GetHost on the audio thread (lock-free).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/src/IFakeHost.h"
#include "platform/aax/EffectParameters.h"

class Tessel_Parameters : public Velmaro::Aax::EffectParameters
{
public:
    // The host's factory (proc pointer 0).
    static Velmaro::Aax::EffectParameters* Create();

    // Loads with the module's VST_PLUGIN_KIND.
    Tessel_Parameters();
    ~Tessel_Parameters() override;
    Tessel_Parameters(const Tessel_Parameters&) = delete;
    Tessel_Parameters& operator=(const Tessel_Parameters&) = delete;

    Velmaro::Aax::Result EffectInit() override;
    Velmaro::Aax::Result UpdateParameterNormalizedValue(Velmaro::Aax::ParamID id, double value,
                                                        Velmaro::Aax::UpdateSource source) override;
    Velmaro::Aax::Result ResetFieldData(Velmaro::Aax::FieldIndex field, void* data, uint32_t size) override;
    Velmaro::Aax::Result GetNumberOfChunks(int32_t* count) override;
    Velmaro::Aax::Result GetChunkIDFromIndex(int32_t index, uint32_t* id) override;
    Velmaro::Aax::Result GetChunkSize(uint32_t id, uint32_t* size) override;
    Velmaro::Aax::Result GetChunk(uint32_t id, Velmaro::Aax::PlugInChunk* chunk) override;
    Velmaro::Aax::Result SetChunk(uint32_t id, const Velmaro::Aax::PlugInChunk* chunk) override;

    // A move the hosted plug-in reports (automation): remembered as its current value, then passed to the host.
    Velmaro::Aax::Result SetParameterNormalizedValue(Velmaro::Aax::ParamID id, double value) override;

    // Null when no hosted plug-in could be set up.
    IFakeHost* GetHost() const { return mHost.get(); }
    bool IsBusy() const { return mBusy.load(); }
    // A restore is waiting for blocks that are inside the plug-in (tests).
    bool IsWaitingForRender() const { return mWaitingForRender.load(); }

    // The render procedure brackets each call into the host object: BeginRender is false (and needs no
    // EndRender) while a state is being restored.
    bool BeginRender();
    void EndRender();

    // The candidate module paths for a file extension, in the order they are tried.
    static std::vector<std::string> CandidatePaths(const std::string& extension);
    // The first candidate that is a readable regular file or a VST3 bundle folder; each miss is logged. Empty
    // when none is.
    static std::string ChooseModule(const std::vector<std::string>& candidates);

    // Test seam: how the host object is made for a kind ("vst", "vst3"), an owner and a module path. Null
    // restores the default (CFakeHostVST2 / CFakeHostVST3; nothing for another kind).
    using HostFactory = std::unique_ptr<IFakeHost> (*)(const std::string& kind, Velmaro::Aax::IEffectServices* owner,
                                                       const std::string& path);
    static void SetHostFactory(HostFactory factory);

protected:
    // Loads with the given kind (tests).
    explicit Tessel_Parameters(const std::string& kind);

private:
    std::unique_ptr<IFakeHost> mHost;
    std::atomic<bool> mBusy{false};
    std::atomic<int32_t> mInRender{0};
    std::atomic<bool> mWaitingForRender{false};
    // Per hosted parameter, the value the plug-in has now: set in EffectInit, by forwarding and by automation.
    // NaN where the value is not known (after a state was restored): the next update then reaches the plug-in.
    // Published before the count, which is read (acquire) from the audio thread.
    std::unique_ptr<std::atomic<float>[]> mHostedValues;
    std::atomic<int32_t> mHostedCount{0};
    // The 'Lumb' chunk serialised by GetChunkSize (the whole data area), written by the following GetChunk.
    std::vector<uint8_t> mPendingState;
    bool mHasPendingState = false;
};
