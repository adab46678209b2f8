#pragma once
// The project's own AAX test host (a test tool, not shipped): loads an AAX module with dlopen, records the
// description it gives, makes effect instances through its factories, renders blocks through its render
// procedure with MIDI and a transport, moves parameters and chunks as an AAX host does, and opens the editor in
// an X window of its own.
//
// Lifetimes: an AaxModule outlives every AaxInstance made from it; an AaxEditor goes before its AaxInstance.
// Instances of one module may be made and destroyed in any order, each driven from one thread at a time (two
// instances may render on two threads). Everything here is for tests: it allocates and locks freely.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/aax/AaxTypes.h"
#include "platform/aax/Descriptions.h"
#include "platform/aax/EffectGUI.h"
#include "platform/aax/EffectParameters.h"
#include "tests/Tessel/support/AaxTestHost.h"

namespace AaxTest
{
// ---- The module and its description

// What GetEffectDescriptions told, as text lines in call order, e.g.
//   NewDescriptor
//   NewComponentDescriptor
//   AddName "Lumbra Q"
//   AddCategory 2048
//   AddAudioIn 5            AddAudioOut 6           AddAudioBufferLength 7
//   AddMIDINode 2 0 "Lumbra Q" 0xffff               (field, node type, name, channel mask)
//   AddSampleRate 1         AddDataInPort 0 4 1     (field, size, port type)
//   AddPrivateData 8 8 0    (field, size, options)
//   AddAuxOutputStem 0 0x10002 "OutputStem_0"       (field, stem format, name)
//   NewPropertyMap
//   AddProperty 11 0x56656c6d                       (id in decimal, value in hex)
//   AddProcessProc_Native proc=1 properties=1 init=0 background=0 selector=0   (1: given, 0: null)
//   AddComponent
//   AddProcPtr 0            AddProcPtr 1
//   AddEffect "com.velmaro.aax.Lumbra-Q"
//   SetManufacturerName "Velmaro"   AddPackageName "Lumbra Q"   SetPackageVersion 1
// A New... call the host was told to refuse shows as "<call> null".
struct Description
{
    Velmaro::Aax::Result result = Velmaro::Aax::kErrorNullObject;
    std::vector<std::string> lines;
    std::string effectID;                            // of the last AddEffect
    void* effectFactory = nullptr;                   // proc pointer 0: EffectParameters* (*)()
    void* guiFactory = nullptr;                      // proc pointer 1: EffectGUI* (*)()
    Velmaro::Aax::ProcessProc processProc = nullptr; // the last AddProcessProc_Native

    // The lines joined, one per line, each ending in '\n'.
    std::string Text() const;
};

// Which New... calls of the recording descriptors give null (to see the module's failure paths).
struct DescribeRefusals
{
    bool descriptor = false;
    bool componentDescriptor = false;
    bool propertyMap = false;
};

class AaxModule
{
public:
    // Loads the module (RTLD_NOW | RTLD_LOCAL), finds GetEffectDescriptions and runs it once. IsLoaded() says
    // whether the module and its entry were found; the description may still have failed (Describe().result).
    explicit AaxModule(const std::string& path);
    // Unloads the module. Every instance and editor made from it must be gone.
    ~AaxModule();
    AaxModule(const AaxModule&) = delete;
    AaxModule& operator=(const AaxModule&) = delete;

    bool IsLoaded() const { return mEntry != nullptr; }
    // Why loading failed (dlerror's text or the missing entry).
    const std::string& Error() const { return mError; }
    const std::string& Path() const { return mPath; }

    // The description made when loading.
    const Description& GetDescription() const { return mDescription; }
    // Runs GetEffectDescriptions again on fresh recording descriptors; the stored description is kept.
    Description DescribeAgain(const DescribeRefusals& refusals = {}) const;

    // The factories and the render procedure of the stored description (null when it gave none).
    Velmaro::Aax::EffectParameters* CreateEffect() const;
    Velmaro::Aax::EffectGUI* CreateGUI() const;
    Velmaro::Aax::ProcessProc Process() const { return mDescription.processProc; }

private:
    std::string mPath;
    std::string mError;
    void* mHandle = nullptr;
    Velmaro::Aax::GetEffectDescriptionsProc mEntry = nullptr;
    Description mDescription;
};

// ---- Rendering input and output

// One MIDI message at an absolute sample position of the render (from its first block).
struct MidiEvent
{
    int64_t sample = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// A note from onSample for lengthSamples: note on and note off on channel 1.
void AddNote(std::vector<MidiEvent>& events, int64_t onSample, int64_t lengthSamples, uint8_t pitch,
             uint8_t velocity = 100);
// The default phrase: a few notes (a C major arpeggio, then a chord) over about two seconds at the rate.
std::vector<MidiEvent> DefaultPhrase(float sampleRate);
// Reads "pitch:start:length[:velocity]" items, comma separated, times in milliseconds (e.g. "60:0:500,64:500:500");
// false on any malformed item.
bool ParseNotes(const std::string& text, float sampleRate, std::vector<MidiEvent>& events);

// What a render wrote: every output channel (34), all blocks one after another.
struct Recording
{
    float sampleRate = 48000.f;
    std::vector<std::vector<float>> channels;

    // Root mean square of a channel (0 for an empty or missing one).
    double Rms(size_t channel) const;
    double Peak(size_t channel) const;
    // No NaN or infinity anywhere.
    bool AllFinite() const;
};

enum class WavFormat
{
    kFloat32,
    kPcm16
};
// Writes the first `channelCount` channels (0: all) as a RIFF WAVE file; false with `error` on failure (a file
// that could not be written whole is removed).
bool WriteWav(const std::string& path, const Recording& recording, size_t channelCount, WavFormat format,
              std::string& error);

// ---- An instance

// The host's controller of one instance: the sample rate; packets posted for data-in ports (the latest per
// field); set-value requests echoed at once as UpdateParameterNormalizedValue(id, value, kHost) on the effect.
// Every call is journaled as a text line:
//   PostPacket <field> <size> <first 4 bytes as a signed decimal, or "-">
//   PostSetValueRequest <id> <value %.9g>      PostTouchRequest <id>      PostReleaseRequest <id>
class HostController : public Velmaro::Aax::IController
{
public:
    explicit HostController(float sampleRate) : mSampleRate(sampleRate) {}
    void SetEffect(Velmaro::Aax::EffectParameters* effect) { mEffect = effect; }

    Velmaro::Aax::Result GetSampleRate(float* sampleRate) const override;
    Velmaro::Aax::Result PostPacket(Velmaro::Aax::FieldIndex field, const void* payload, uint32_t size) override;
    Velmaro::Aax::Result PostSetValueRequest(Velmaro::Aax::ParamID id, double normalized) override;
    Velmaro::Aax::Result PostTouchRequest(Velmaro::Aax::ParamID id) override;
    Velmaro::Aax::Result PostReleaseRequest(Velmaro::Aax::ParamID id) override;

    // The latest packet of a field as a 32-bit integer (its first bytes; 0 when none was posted).
    int32_t PacketValue(Velmaro::Aax::FieldIndex field) const;
    bool HasPacket(Velmaro::Aax::FieldIndex field) const;
    std::vector<std::string> Journal() const;
    void ClearJournal();

private:
    void Note(std::string line);

    float mSampleRate;
    Velmaro::Aax::EffectParameters* mEffect = nullptr;
    mutable std::mutex mGuard;
    std::vector<std::pair<Velmaro::Aax::FieldIndex, std::vector<uint8_t>>> mPackets;
    std::vector<std::string> mJournal;
};

struct InstanceSettings
{
    float sampleRate = 48000.f;
    int32_t blockSize = 256;
    // How far the constructor goes: the effect made (kCreated), Initialize run (kInitialized: EffectInit), the
    // private data field reset (kReady: ResetFieldData(8, slot, 8), which stores the effect's address).
    enum class Stage
    {
        kCreated,
        kInitialized,
        kReady
    } stage = Stage::kReady;
};

class AaxInstance
{
public:
    // Makes the effect through proc pointer 0 and takes it as far as settings.stage says. IsValid() is false when
    // the module gave no factory or the factory no effect; Error() tells why.
    AaxInstance(const AaxModule& module, const InstanceSettings& settings = {});
    // Uninitialize, then delete the effect.
    ~AaxInstance();
    AaxInstance(const AaxInstance&) = delete;
    AaxInstance& operator=(const AaxInstance&) = delete;

    bool IsValid() const { return mEffect != nullptr; }
    const std::string& Error() const { return mError; }
    Velmaro::Aax::EffectParameters* Effect() const { return mEffect; }
    HostController& Controller() { return mController; }
    const InstanceSettings& Settings() const { return mSettings; }

    // The steps the constructor may have left out; each runs once (a second call gives the first's result).
    Velmaro::Aax::Result Initialize();
    Velmaro::Aax::Result ResetPrivateData();

    // ---- Parameters
    // The identifiers in the order the effect added them.
    std::vector<std::string> ParameterIDs() const;
    // As the host moves a parameter: UpdateParameterNormalizedValue(id, value, kHost).
    Velmaro::Aax::Result SetParameter(const std::string& id, double normalized);
    // -1 for an unknown identifier.
    double GetParameter(const std::string& id) const;
    // The master bypass through its parameter ("MasterBypassID").
    Velmaro::Aax::Result SetBypass(bool bypassed) { return SetParameter("MasterBypassID", bypassed ? 1.0 : 0.0); }

    // ---- Rendering
    // The context record and its buffers (2 inputs, 34 outputs of blockSize samples); tests may fill the inputs,
    // preset the outputs or disconnect fields (e.g. context.privateData = nullptr) before a block.
    Block& GetBlock() { return *mBlock; }
    // Before a block as the host does it: GenerateCoefficients, then the bypass field from the latest packet of
    // field 0, the MIDI events of `events` that fall in this block (timestamps made relative), the transport at
    // the block's position. Advances the position after the block.
    void PrepareBlock(const std::vector<MidiEvent>& events = {});
    void FinishBlock();
    // PrepareBlock, the render procedure on this instance's record alone, FinishBlock. False (Error() set) when
    // the module has no render procedure.
    bool RenderBlock(const std::vector<MidiEvent>& events = {});
    // Renders `blocks` blocks with the events (positions from the start of this render), the transport playing,
    // and appends the outputs to `out` (its rate set, its channels made when empty).
    bool Render(int blocks, const std::vector<MidiEvent>& events, Recording& out);
    // The render procedure once over the records of several instances of one module, in the order given (each
    // prepared and finished as RenderBlock does); `events` for every instance alike.
    static bool RenderTogether(const std::vector<AaxInstance*>& instances, const std::vector<MidiEvent>& events = {});
    // Samples rendered since the instance was made; the transport plays while `playing` (default true).
    int64_t Position() const { return mPosition; }
    void SetPlaying(bool playing) { mPlaying = playing; }

    // ---- Chunks
    std::vector<uint32_t> ChunkIDs() const;
    // GetChunkSize, then a record of kChunkHeaderSize + size bytes (at least sizeof(PlugInChunk)) with its size
    // field set to size and the header filled ('Velm', 'Lumb', id), then GetChunk. The record is `record`;
    // the first failing result is returned.
    Velmaro::Aax::Result GetChunk(uint32_t id, std::vector<uint8_t>& record) const;
    // GetChunk alone, without asking the size first, into a record whose size field says `room`.
    Velmaro::Aax::Result GetChunkWithRoom(uint32_t id, uint32_t room, std::vector<uint8_t>& record) const;
    Velmaro::Aax::Result SetChunk(uint32_t id, const std::vector<uint8_t>& record) const;
    // A record's size field and its data area (size bytes, bounded by the record).
    static int32_t ChunkSize(const std::vector<uint8_t>& record);
    static std::vector<uint8_t> ChunkBytes(const std::vector<uint8_t>& record);

private:
    const AaxModule& mModule;
    InstanceSettings mSettings;
    HostController mController;
    Velmaro::Aax::EffectParameters* mEffect = nullptr;
    std::unique_ptr<Block> mBlock;
    std::string mError;
    bool mInitialized = false;
    bool mReset = false;
    Velmaro::Aax::Result mInitializeResult = Velmaro::Aax::kSuccess;
    Velmaro::Aax::Result mResetResult = Velmaro::Aax::kSuccess;
    int64_t mPosition = 0;
    bool mPlaying = true;
};

// The four-character code 'Lumb' of the hosted plug-in's chunk.
uint32_t LumbChunkID();

// ---- The editor

// An X window of the test host's own for an editor. Needs $DISPLAY (run under tests/support/xvfb_window.sh).
class HostWindow
{
public:
    // Opens the display and maps a window of that size; IsOpen() false (Error() tells why) without a display.
    HostWindow(int width = 1000, int height = 700);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool IsOpen() const { return mWindow != 0; }
    const std::string& Error() const { return mError; }
    unsigned long Id() const { return mWindow; }
    // Handles the X events waiting (none blocks).
    void PumpEvents();
    // The window's current pixels as 8-bit RGB rows (from the screen, children included); false off screen.
    bool Grab(int& width, int& height, std::vector<uint8_t>& rgb) const;
    // Grab written as a PNG file; false with `error`.
    bool SavePng(const std::string& path, std::string& error) const;

private:
    struct DisplayDeleter
    {
        void operator()(void* display) const;
    };
    std::unique_ptr<void, DisplayDeleter> mDisplay;
    unsigned long mWindow = 0;
    int mWidth;
    int mHeight;
    std::string mError;
};

// The editor of one instance: the GUI object made through proc pointer 1 and Initialize(effect); a view
// container of type kX11Window carrying the window id (the host window's, or a made-up id for headless use with
// a test module whose view draws nothing).
class AaxEditor
{
public:
    // window may be null: then the container carries `headlessId`.
    AaxEditor(const AaxModule& module, AaxInstance& instance, HostWindow* window = nullptr,
              uintptr_t headlessId = 0x5a5a5a);
    // Closes the view when open, Uninitialize, deletes the GUI object.
    ~AaxEditor();
    AaxEditor(const AaxEditor&) = delete;
    AaxEditor& operator=(const AaxEditor&) = delete;

    bool IsValid() const { return mGui != nullptr; }
    const std::string& Error() const { return mError; }
    Velmaro::Aax::EffectGUI* Gui() const { return mGui; }
    // The container given to the GUI: its SetViewSize calls are kept in `sizes`.
    FakeViewContainer& Container() { return mContainer; }

    // SetViewContainer(container) / SetViewContainer(nullptr).
    Velmaro::Aax::Result Open();
    Velmaro::Aax::Result Close();
    bool IsOpen() const { return mOpen; }
    // GetViewSize on a point preset to `size` (width in horizontal, height in vertical).
    Velmaro::Aax::Result GetViewSize(Velmaro::Aax::Point& size) const;
    // The GUI timer for `milliseconds`: TimerWakeup every `periodMs`, X events pumped between. At least one
    // wake-up.
    void RunTimer(int milliseconds, int periodMs = 20);

private:
    Velmaro::Aax::EffectGUI* mGui = nullptr;
    HostWindow* mWindow;
    FakeViewContainer mContainer;
    std::string mError;
    bool mOpen = false;
};
} // namespace AaxTest
