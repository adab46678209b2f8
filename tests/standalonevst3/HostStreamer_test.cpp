// The audio streamer over the recording plug-in: MIDI conversion, the command queue, connecting, the output
// buffers, a throwing plug-in and MIDI from several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "standalonevst3/src/HostStreamer.h"
#include "tests/standalonevst3/support/StreamerSession.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogLine.h"
#include "tests/support/TestEnv.h"

using RecordingFixture::JournalLine;
using streamer_test::DeviceOutputs;
using streamer_test::FakeInput;
using streamer_test::Record;
using Velmaro::Standalone::HostStreamer;

namespace
{
// The sample rate that Connect uses and that most cases connect at.
constexpr double kRate = 48000.0;
// 10 ms at 48 kHz: a message that arrived one block before the block starts lands on its first sample.
constexpr int kBlock = 480;
// One kBlock of 480 samples at 48 kHz lasts 480 / 48000 s = 10 ms. RunBlock moves the test clock
// on by this much before each block, so the clock and the blocks stay in step.
constexpr int64_t kBlockNanoseconds = 10'000'000;
// This is over the 32768-sample maximum the plug-in is set up with (see the setupProcessing
// lines), so a block this long is not processed. mOutputs is sized for it, so one buffer serves
// every block length.
constexpr int kLongBlock = 40000;

// Time in nanoseconds, as StreamerTestClock reports it. It is atomic because both MIDI calls and
// blocks read it. Tests move it by hand to stamp messages at chosen ages.
std::atomic<int64_t> gStreamerNow{0};
// Given to HostStreamer in place of a real clock, so a message's arrival stamp and a block's start
// both come from gStreamerNow.
int64_t StreamerTestClock()
{
    return gStreamerNow.load();
}

// The journal's form of a value the streamer computes in single precision.
std::string Shown(float inValue)
{
    char text[32];
    // Nine significant digits tell any two floats apart. So the expected string matches the
    // journal's only when the float the test computes equals the streamer's exactly.
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(inValue));
    return text;
}

// The tokens of a process line that start with the prefix ("ev=" or "pc="), in order.
std::vector<std::string> Tokens(const JournalLine& inLine, const std::string& inPrefix)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    const std::string& details = inLine.details;
    // Splits on single spaces. A run of spaces gives empty tokens, which never match a non-empty
    // prefix. Details without the prefix give an empty vector; for example, "samples=256 ins=0
    // outs=1 events=0 changes=0" with "ev=" gives none.
    while (start < details.size())
    {
        size_t end = details.find(' ', start);
        if (end == std::string::npos)
            end = details.size();
        // compare on a token shorter than the prefix sees fewer characters and never reports
        // equal, so only tokens that begin with the whole prefix are kept.
        if (details.compare(start, inPrefix.size(), inPrefix) == 0)
            tokens.push_back(details.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// Each test gets a fresh fixture: the loaded plug-in with its call journal, a log capture, one
// streamer on the test clock with MIDI input 0, and two device outputs. Tests that need other
// settings build their own streamer over the same plug-in.
class HostStreamerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts from the same clock time, so the ages and offsets it checks come out
        // the same on each run.
        gStreamerNow = 1'000'000'000;
        std::string error;
        // The plug-in bundle path comes from the environment variable. An ASSERT in SetUp ends the
        // test before its body if loading or adding the input fails.
        ASSERT_TRUE(mHost.Load(lumbra_test::EnvPath(streamer_test::kBundleVariable), error)) << error;
        ASSERT_TRUE(mStreamer.AddMidiInput(FakeInput(0)));
    }

    const RecordingFixture::RecordingModule& Recording() const { return mHost.Recording(); }

    // What a device manager does: the record, the plug-in, CONNECT; the command runs at the end of a block.
    void Connect(double inRate = kRate)
    {
        mStreamer.SetDeviceRecord(Record("Test Output", inRate, kBlock));
        mStreamer.SetPluginToConnect(mHost.Plugin());
        mStreamer.PostCommand(HostStreamer::kConnect);
        // A connect posted with no block running takes effect only after a block has run. The
        // clears that follow leave only what later blocks do in the journal and the log.
        RunBlock();
        ASSERT_TRUE(mStreamer.IsConnected());
        Recording().Clear();
        mLog.Clear();
    }

    void RunBlock(int inSamples = kBlock)
    {
        // The clock moves first. A message sent before this call is then exactly one block old at
        // the block's start, which places it on sample 0.
        gStreamerNow += kBlockNanoseconds;
        mOutputs.RunBlock(mStreamer, inSamples);
    }

    void Send(std::initializer_list<uint8_t> inBytes, int inInput = 0)
    {
        // The vector supplies the contiguous bytes that the raw-data MidiMessage constructor
        // reads. The default input 0 is the one SetUp added.
        const std::vector<uint8_t> bytes(inBytes);
        mStreamer.handleIncomingMidiMessage(FakeInput(inInput),
                                            juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
    }

    // One "Processor::process" line per block the plug-in processed since the last Clear.
    std::vector<JournalLine> Processes() const { return Recording().Calls("Processor::process"); }

    // Logged lines of the category (its padding aside) and level whose message starts with the text.
    size_t LinesOf(const std::string& inCategory, const std::string& inLevel, const std::string& inStart) const
    {
        size_t count = 0;
        // Lines that do not parse are skipped. rfind(inStart, 0) == 0 tests that the message
        // begins with inStart.
        for (const std::string& text : mLog.Lines())
        {
            lumbra_test::LogLine line;
            if (lumbra_test::ParseLogLine(text, line) && line.category == inCategory && line.level == inLevel &&
                line.message.rfind(inStart, 0) == 0)
                ++count;
        }
        return count;
    }

    // The setup calls the processor got, as "<method> <details>".
    std::vector<std::string> SetupCalls() const
    {
        std::vector<std::string> calls;
        // Lines are kept in journal order, so comparing with an expected vector checks the order
        // of setupProcessing, setActive and setProcessing as well as their details.
        for (const JournalLine& line : Recording().Lines())
            if (line.call == "Processor::setupProcessing" || line.call == "Processor::setActive" ||
                line.call == "Processor::setProcessing")
                calls.push_back(line.call + " " + line.details);
        return calls;
    }

    // Declared first, so JUCE is initialised before the other members are built and shut down
    // after they are gone.
    juce::ScopedJuceInitialiser_GUI mJuce;
    // Only lines of these categories are captured.
    lumbra_test::LogCapture mLog{{"fakehost", "init", "process", "midi"}};
    streamer_test::HostedPlugin mHost;
    HostStreamer mStreamer{&StreamerTestClock};
    // Two channels, each long enough for kLongBlock samples.
    DeviceOutputs mOutputs{2, kLongBlock};
};

TEST_F(HostStreamerTest, MidiBecomesNoteEventsAndControllersAsTheTableSays)
{
    // Channel 2: controller 1 (paired with 33) and controller 7; channel 5: pressure and pitch bend.
    Recording().SetMidiMapping(2, 1, 0);
    // The arguments read channel, controller, parameter. Channels count from 0: status 0xB2
    // reaches the channel 2 entries, and 0xB0 with controller 7 finds nothing.
    Recording().SetMidiMapping(2, 7, 1);
    Recording().SetMidiMapping(5, 128, 2);
    Recording().SetMidiMapping(5, 129, 3);
    mHost.Plugin()->RefreshMidiMapping();
    Connect();

    // Seven-bit values scale by 1/127, fourteen-bit ones by 1/16383. Controller 1 = 64 gives 64 *
    // 128 = 8192; its pair 33 = 127 adds 127, for 8319. Pitch bend with LSB 0 and MSB 64 is 8192
    // too.
    const float inv127 = 1.0f / 127.0f;
    const float inv16383 = 1.0f / 16383.0f;
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> messages;
        std::vector<std::string> events;
        std::vector<std::string> changes;
    };
    // An ev token reads kind:channel:pitch:value:offset; a pc token puts the parameter first and
    // the value last. Every message is sent a block before its block, so each event offset is 0.
    // Velocity 127 and pressure 127 show as 1.
    const std::vector<Case> cases = {
        {"note on", {{0x90, 60, 100}}, {"ev=noteOn:0:60:" + Shown(100 * inv127) + ":0"}, {}},
        {"note on with velocity 0 is a note off", {{0x91, 61, 0}}, {"ev=noteOff:1:61:0:0"}, {}},
        {"note off keeps its velocity", {{0x82, 62, 64}}, {"ev=noteOff:2:62:" + Shown(64 * inv127) + ":0"}, {}},
        {"poly pressure", {{0xA3, 63, 127}}, {"ev=polyPressure:3:63:1:0"}, {}},
        {"controller 1 = 64", {{0xB2, 1, 64}}, {}, {"pc=0:0:" + Shown(8192 * inv16383)}},
        {"then controller 33 = 0 keeps the high half", {{0xB2, 33, 0}}, {}, {"pc=0:0:" + Shown(8192 * inv16383)}},
        {"then controller 33 = 127", {{0xB2, 33, 127}}, {}, {"pc=0:0:" + Shown(8319 * inv16383)}},
        {"another controller", {{0xB2, 7, 64}}, {}, {"pc=1:0:" + Shown(64 * inv127)}},
        {"an unassigned controller", {{0xB0, 7, 64}}, {}, {}},
        {"channel pressure 127", {{0xD5, 127}}, {}, {"pc=2:0:1"}},
        {"pitch bend (0, 64)", {{0xE5, 0, 64}}, {}, {"pc=3:0:" + Shown(8192 * inv16383)}},
        {"program change", {{0xC5, 3}}, {}, {}},
        {"system messages", {{0xF2, 1, 2}, {0xF3, 4}, {0xF8}, {0xF0, 0x7D, 1, 0xF7}}, {}, {}},
        {"a data byte as status", {{0x40, 0x40}, {0x10, 1, 2}}, {}, {}},
    };
    // The cases share one streamer and run in order. The controller 33 cases rely on the high half
    // that controller 1 = 64 left behind.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared per case, so each case sees only its own block.
        Recording().Clear();
        for (const std::vector<uint8_t>& message : c.messages)
            mStreamer.handleIncomingMidiMessage(FakeInput(0),
                                                juce::MidiMessage(message.data(), static_cast<int>(message.size())));
        RunBlock();
        const std::vector<JournalLine> processes = Processes();
        ASSERT_EQ(processes.size(), 1u);
        EXPECT_EQ(Tokens(processes[0], "ev="), c.events);
        EXPECT_EQ(Tokens(processes[0], "pc="), c.changes);
    }

    // A block takes 50 events; the 51st is refused.
    Recording().Clear();
    // Pitches 0 to 50 with velocity 1 go into one block. Only the first 50 (pitches 0 to 49) are
    // passed on, so the last token is pitch 49 at 1/127.
    for (int pitch = 0; pitch < 51; ++pitch)
        Send({0x90, static_cast<uint8_t>(pitch), 1});
    RunBlock();
    const std::vector<JournalLine> processes = Processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].Value("events"), "50");
    EXPECT_EQ(Tokens(processes[0], "ev=").back(), "ev=noteOn:0:49:" + Shown(inv127) + ":0");
    // The next block starts with an empty list.
    Recording().Clear();
    // The refused 51st note is not carried into this block.
    RunBlock();
    EXPECT_EQ(Processes().at(0).Value("events"), "0");
}

TEST_F(HostStreamerTest, MessagesArePlacedOneBlockAfterTheirArrivalAtTheConnectedRate)
{
    // Each case connects its own streamer at the rate, sends a note, moves the clock by the age,
    // then runs a block. The block therefore starts that age after the note's arrival.
    struct Case
    {
        double rate;
        int64_t ageNanoseconds; // at the block's start
        int offset;
    };
    // Worked numbers: offset = 480 - age × rate, kept within the block. At 48 kHz, 5 ms gives 480
    // - 240 = 240; age 0 gives 480, kept at 479; 10 ms gives 0; 500 ms goes negative and lands on
    // 0. At 96 kHz, 2.5 ms is 240 samples, leaving 240.
    const std::vector<Case> cases = {
        {48000.0, 5'000'000, 240}, // half a block: at 44100 Hz it would be 259
        {48000.0, 0, kBlock - 1},  {48000.0, 10'000'000, 0},
        {48000.0, 500'000'000, 0}, // older than a block: first sample
        {96000.0, 2'500'000, 240},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, age " << c.ageNanoseconds);
        HostStreamer streamer(&StreamerTestClock);
        ASSERT_TRUE(streamer.AddMidiInput(FakeInput(1)));
        streamer.SetDeviceRecord(Record("Test Output", c.rate, kBlock));
        streamer.SetPluginToConnect(mHost.Plugin());
        streamer.PostCommand(HostStreamer::kConnect);
        // The connecting block runs straight on mOutputs without moving the clock; the clear drops
        // its journal lines.
        mOutputs.RunBlock(streamer, kBlock);
        Recording().Clear();

        streamer.handleIncomingMidiMessage(FakeInput(1), juce::MidiMessage(0x90, 64, 127));
        // No RunBlock step follows, so the block starts exactly ageNanoseconds after the arrival
        // stamp.
        gStreamerNow += c.ageNanoseconds;
        mOutputs.RunBlock(streamer, kBlock);
        const std::vector<JournalLine> processes = Processes();
        ASSERT_EQ(processes.size(), 1u);
        EXPECT_EQ(Tokens(processes[0], "ev="),
                  std::vector<std::string>{"ev=noteOn:0:64:1:" + std::to_string(c.offset)});
    }

    // A message stamped after the block's start waits for the next block.
    Connect();
    // Trace: the message is stamped 1 ms after the next block's start, so that block cannot place
    // it. The block after starts 2 ms later, finds the message 1 ms (48 samples) old, and puts it
    // at 480 - 48 = 432.
    gStreamerNow += 1'000'000;
    Send({0x90, 65, 127});
    gStreamerNow -= 1'000'000;
    mOutputs.RunBlock(mStreamer, kBlock);
    gStreamerNow += 2'000'000;
    mOutputs.RunBlock(mStreamer, kBlock);
    const std::vector<JournalLine> processes = Processes();
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_TRUE(Tokens(processes[0], "ev=").empty());
    EXPECT_EQ(Tokens(processes[1], "ev="), std::vector<std::string>{"ev=noteOn:0:65:1:" + std::to_string(kBlock - 48)});
}

TEST_F(HostStreamerTest, ConnectSetsThePluginUpBetweenBlocksInOrder)
{
    // A 512-sample record rather than kBlock. The connect log line can be checked for 512 while
    // setupProcessing still reports max=32768.
    mStreamer.SetDeviceRecord(Record("Test Output", 48000.0, 512));
    mStreamer.SetPluginToConnect(mHost.Plugin());
    // Posting only queues the command; nothing is connected until a block has run.
    EXPECT_TRUE(mStreamer.PostCommand(HostStreamer::kConnect));
    EXPECT_FALSE(mStreamer.IsConnected());
    // The posted line carries the source location and the function name.
    EXPECT_TRUE(mLog.Contains("HostStreamer.cpp:"));
    EXPECT_TRUE(mLog.Contains(" [ Velmaro::Standalone::HostStreamer::PostCommand ] HOST command posted: CONNECT"));

    std::string audioThread;
    // The block runs on its own thread, so each setup call's journal thread tag can be compared
    // with the thread that ran the block.
    std::thread audio([&] {
        audioThread = RecordingFixture::ThreadTag();
        RunBlock();
    });
    audio.join();
    EXPECT_TRUE(mStreamer.IsConnected());
    // The block that ran the command processed nothing: the plug-in was set up at its end.
    EXPECT_TRUE(Processes().empty());
    EXPECT_EQ(SetupCalls(),
              (std::vector<std::string>{"Processor::setupProcessing mode=0 sample=0 max=32768 rate=48000",
                                        "Processor::setActive state=1", "Processor::setProcessing state=1"}));
    // Every Processor::set... line, setupProcessing included, must come from that thread.
    for (const JournalLine& line : Recording().Lines())
    {
        if (line.call.rfind("Processor::set", 0) == 0)
        {
            EXPECT_EQ(line.thread, audioThread) << line.call;
        }
    }
    EXPECT_TRUE(mLog.Contains("Process Cmd:CONNECT"));
    EXPECT_TRUE(mLog.Contains("HOST Connecting to Test Output\n\tsample rate: 48000\n\tbuffer size: 512"));

    // A block shorter than the record's 512 samples is processed at its own length.
    RunBlock(256);
    const std::vector<JournalLine> processes = Processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].details, "samples=256 ins=0 outs=1 events=0 changes=0");
}

TEST_F(HostStreamerTest, CommandSequencesConnectAndRefuseAsTheQueueSays)
{
    // All commands are posted before any block, then one block runs them all. By the case names, 0
    // connects, 1 disconnects and 2 reconnects; 7 matches no command.
    struct Case
    {
        const char* what;
        std::vector<int32_t> commands;
        bool withPlugin;
        double recordRate;
        bool connected;
        std::vector<std::string> setups;
    };
    const std::string setup48 = "Processor::setupProcessing mode=0 sample=0 max=32768 rate=48000";
    const std::vector<std::string> connect48 = {setup48, "Processor::setActive state=1",
                                                "Processor::setProcessing state=1"};
    // Two full setup sequences, for the reconnect after a disconnect.
    std::vector<std::string> twice = connect48;
    twice.insert(twice.end(), connect48.begin(), connect48.end());
    const std::vector<Case> cases = {
        {"connect", {0}, true, kRate, true, connect48},
        {"connect twice sets up once", {0, 0}, true, kRate, true, connect48},
        {"disconnect leaves the plug-in as it is", {0, 1}, true, kRate, false, connect48},
        {"reconnect sets the same plug-in up again", {0, 1, 2}, true, kRate, true, twice},
        {"reconnect with no earlier connection connects", {1, 2, 0, 2}, true, kRate, true, connect48},
        {"no plug-in to connect", {0}, false, kRate, false, {}},
        {"no sample rate in the record", {0}, true, 0.0, false, {}},
        {"an unknown code", {7}, true, kRate, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Recording().Clear();
        mLog.Clear();
        // A fresh streamer per case, with no MIDI input, shares the one plug-in. The clears keep a
        // case from seeing the previous case's lines.
        HostStreamer streamer(&StreamerTestClock);
        streamer.SetDeviceRecord(Record("Test Output", c.recordRate, kBlock));
        streamer.SetPluginToConnect(c.withPlugin ? mHost.Plugin() : nullptr);
        for (const int32_t command : c.commands)
            streamer.PostCommand(command);
        mOutputs.RunBlock(streamer, kBlock);
        EXPECT_EQ(streamer.IsConnected(), c.connected);
        EXPECT_EQ(SetupCalls(), c.setups);
        // A connected plug-in processes the next block; an unconnected one does not, and the block is silent.
        mOutputs.RunBlock(streamer, kBlock);
        EXPECT_EQ(Processes().size(), c.connected ? 1u : 0u);
        EXPECT_EQ(mOutputs.NonZero(kBlock), 0);
        // Every command is logged when it runs, including refused ones and the unknown code. The
        // check after the loop confirms the unknown one shows as ERROR.
        for (const int32_t command : c.commands)
            EXPECT_TRUE(mLog.Contains(std::string("Process Cmd:") + HostStreamer::CommandName(command)));
    }
    EXPECT_TRUE(mLog.Contains("Process Cmd:ERROR"));
}

TEST_F(HostStreamerTest, ReconnectUsesTheNewRecordAndARefusalDisconnects)
{
    Connect();
    // Only the record's rate and buffer size change; the plug-in to connect stays the one Connect
    // set.
    mStreamer.SetDeviceRecordSampleRate(96000.0);
    mStreamer.SetDeviceRecordBufferSize(1024);
    mStreamer.PostCommand(HostStreamer::kDisconnect);
    // The reconnect is queued behind the disconnect, so it sets up with the new record:
    // rate=96000. max stays 32768 although the buffer size is now 1024.
    mStreamer.PostCommand(HostStreamer::kReconnect);
    // Posted while a device runs: this block still processes, then both commands run.
    RunBlock();
    EXPECT_EQ(Processes().size(), 1u);
    EXPECT_EQ(SetupCalls(),
              (std::vector<std::string>{"Processor::setupProcessing mode=0 sample=0 max=32768 rate=96000",
                                        "Processor::setActive state=1", "Processor::setProcessing state=1"}));
    EXPECT_TRUE(mLog.Contains("HOST Connecting to Test Output\n\tsample rate: 96000\n\tbuffer size: 1024"));
    EXPECT_EQ(mStreamer.GetDeviceRecord().sampleRate, 96000.0);
    EXPECT_TRUE(mStreamer.IsConnected());

    // A refused connection leaves nothing connected, not the plug-in of before.
    mStreamer.SetPluginToConnect(nullptr);
    mStreamer.PostCommand(HostStreamer::kConnect);
    RunBlock();
    EXPECT_FALSE(mStreamer.IsConnected());
    // Cleared, so the check covers only the block after the refusal.
    Recording().Clear();
    RunBlock();
    EXPECT_TRUE(Processes().empty());
}

TEST_F(HostStreamerTest, The33rdPendingCommandIsDroppedWithItsLine)
{
    // The queue takes 32 pending commands; with no block running, nothing drains it in between.
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(mStreamer.PostCommand(HostStreamer::kDisconnect)) << i;
    // The refused post is still logged as posted, making 33 posted lines. It also adds one error
    // line in the init category that names the failed push, with the dropped command after a line
    // break.
    EXPECT_FALSE(mStreamer.PostCommand(HostStreamer::kReconnect));
    EXPECT_EQ(mLog.Count("HOST command posted: "), 33u);
    ASSERT_EQ(LinesOf("init", "error", "assert fail  => mCommandFifo.push(inCmd)\nat file : HostStreamer.cpp +"), 1u);
    EXPECT_TRUE(mLog.Contains("\nCmd:RECONNECT"));
    // Each of the 33 posts also leaves one fakehost notice that begins with the source location.
    EXPECT_EQ(LinesOf("fakehost", "notice", "HostStreamer.cpp:"), 33u);

    // No device runs: the message thread runs them.
    mStreamer.ProcessPendingCommands();
    // All 32 disconnects run; the refused reconnect never does.
    EXPECT_EQ(mLog.Count("Process Cmd:DISCONNECT"), 32u);
    EXPECT_EQ(mLog.Count("Process Cmd:RECONNECT"), 0u);
    // Once drained, the queue accepts posts again.
    EXPECT_TRUE(mStreamer.PostCommand(HostStreamer::kConnect));
}

TEST_F(HostStreamerTest, OutputsAreSilentWhateverTheDeviceHandsOver)
{
    // droppedChannel names a device output whose buffer DeviceOutputs withholds. processed says
    // whether the plug-in's process is called for the measured block.
    struct Case
    {
        const char* what;
        bool connect;
        int samples;
        int channels;
        int droppedChannel; // -1: none
        bool processed;
    };
    const std::vector<Case> cases = {
        {"not connected", false, kBlock, 2, -1, false},
        {"connected", true, kBlock, 2, -1, true},
        {"a block over 32768 samples", true, kLongBlock, 2, -1, false},
        {"a device with one output", true, kBlock, 1, -1, true},
        {"a device channel without buffer", true, kBlock, 2, 0, true},
        {"more device channels than the plug-in feeds", true, kBlock, 4, -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case builds its own streamer and outputs, so channel counts and dropped buffers do
        // not carry over.
        HostStreamer streamer(&StreamerTestClock);
        DeviceOutputs outputs(c.channels, kLongBlock);
        if (c.droppedChannel >= 0)
            outputs.DropChannel(c.droppedChannel);
        if (c.connect)
        {
            streamer.SetDeviceRecord(Record("Test Output", kRate, kBlock));
            streamer.SetPluginToConnect(mHost.Plugin());
            streamer.PostCommand(HostStreamer::kConnect);
            outputs.RunBlock(streamer, kBlock);
        }
        Recording().Clear();
        mLog.Clear();
        // Whatever is connected and whatever buffers arrive, every sample must be zero. The
        // 40000-sample block exceeds 32768 and is not processed.
        outputs.RunBlock(streamer, c.samples);
        EXPECT_EQ(outputs.NonZero(c.samples), 0);
        EXPECT_EQ(Processes().size(), c.processed ? 1u : 0u);
    }
}

TEST_F(HostStreamerTest, MidiOfAnUnprocessedLongBlockWaitsForTheNextBlock)
{
    // Trace: the note is sent at time T. The long block starts at T + 10 ms and is not processed,
    // so the note stays queued. The next block starts at T + 20 ms, more than a block after
    // arrival, so the note goes on sample 0.
    Connect();
    Send({0x90, 70, 127});
    RunBlock(kLongBlock);
    EXPECT_TRUE(Processes().empty());
    RunBlock();
    const std::vector<JournalLine> processes = Processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(Tokens(processes[0], "ev="), std::vector<std::string>{"ev=noteOn:0:70:1:0"});
}

TEST_F(HostStreamerTest, AThrowingProcessIsLoggedAndTheNextBlockRuns)
{
    Connect();
    // From here, the plug-in's process throws.
    Recording().SetProcessMode(RecordingFixture::kProcessThrows);
    mStreamer.SetDeviceRecordSampleRate(44100.0);
    mStreamer.PostCommand(HostStreamer::kDisconnect);
    // These commands run at the end of the throwing block, reconnecting at 44100 Hz.
    mStreamer.PostCommand(HostStreamer::kReconnect);
    RunBlock();
    // The throwing block leaves the outputs silent.
    EXPECT_EQ(mOutputs.NonZero(kBlock), 0);
    EXPECT_EQ(mLog.Count("HostStreamer.cpp:"), 1u + 2u); // the two posts and the exception
    EXPECT_TRUE(mLog.Contains(" [ Velmaro::Standalone::HostStreamer::audioDeviceIOCallback ] HOST exception catch "
                              "recording process throws"));
    // The block ended normally: its commands ran.
    EXPECT_EQ(SetupCalls().size(), 3u);
    EXPECT_TRUE(mStreamer.IsConnected());

    // Back to journaled processing: the next block is processed again.
    Recording().SetProcessMode(RecordingFixture::kProcessJournaled);
    RunBlock();
    EXPECT_EQ(Processes().size(), 1u);
}

TEST_F(HostStreamerTest, MidiInputsHaveARingEachUpToTheirNumber)
{
    // This streamer has no input added, so rings are taken only as the test decides.
    HostStreamer streamer(&StreamerTestClock);
    streamer.SetDeviceRecord(Record("Test Output", kRate, kBlock));
    streamer.SetPluginToConnect(mHost.Plugin());
    streamer.PostCommand(HostStreamer::kConnect);
    mOutputs.RunBlock(streamer, kBlock);
    // Sends one note per source, with pitches 0, 1, 2 in order, then steps the clock a block.
    // Returns the block's ev tokens, or "no block" if no process ran. The pitch tells which source
    // got through.
    const auto played = [&](std::initializer_list<juce::MidiInput*> inSources) {
        Recording().Clear();
        uint8_t pitch = 0;
        for (juce::MidiInput* source : inSources)
            streamer.handleIncomingMidiMessage(source, juce::MidiMessage(0x90, pitch++, 127));
        gStreamerNow += kBlockNanoseconds;
        mOutputs.RunBlock(streamer, kBlock);
        const std::vector<JournalLine> processes = Processes();
        return processes.size() == 1 ? Tokens(processes[0], "ev=") : std::vector<std::string>{"no block"};
    };

    // An input nobody added takes a ring with its first message.
    EXPECT_EQ(played({FakeInput(7)}), std::vector<std::string>{"ev=noteOn:0:0:1:0"});
    // A null input is refused.
    EXPECT_FALSE(streamer.AddMidiInput(nullptr));
    // Input 7 already holds a ring. Adding it again succeeds without taking a second one, so after
    // this loop every one of the kMaxMidiInputs rings is taken.
    for (int i = 0; i < HostStreamer::kMaxMidiInputs; ++i)
        EXPECT_TRUE(streamer.AddMidiInput(FakeInput(i))) << i; // 7 is there already
    EXPECT_FALSE(streamer.AddMidiInput(FakeInput(HostStreamer::kMaxMidiInputs)));
    // With every ring taken, another input and a null source reach nothing.
    mLog.Clear();
    // Pitch 0 from the extra input and pitch 1 from the null source are dropped; only input 3's
    // pitch 2 arrives. Only the extra input logs the no-ring line.
    EXPECT_EQ(played({FakeInput(HostStreamer::kMaxMidiInputs), nullptr, FakeInput(3)}),
              std::vector<std::string>{"ev=noteOn:0:2:1:0"});
    EXPECT_EQ(mLog.Count("HOST MIDI message dropped: no ring left for another input"), 1u);
    // A removed input's ring serves the next one.
    streamer.RemoveMidiInput(FakeInput(3));
    // The freed ring takes the extra input's note, which is pitch 0 here.
    EXPECT_EQ(played({FakeInput(HostStreamer::kMaxMidiInputs)}), std::vector<std::string>{"ev=noteOn:0:0:1:0"});
}

// Two MIDI input threads and the audio thread at once, on the real clock: every message arrives once, in the
// order the inputs received them.
TEST_F(HostStreamerTest, MidiFromTwoThreadsArrivesCompleteAndInTimeOrder)
{
    // 10 rounds of 10 messages from each of two threads: 200 messages in all.
    constexpr int kRounds = 10;
    constexpr int kPerThreadAndRound = 10;
    constexpr int kTotal = kRounds * kPerThreadAndRound * 2;
    // Default construction uses the real clock, unlike the fixture's streamer.
    HostStreamer streamer;
    ASSERT_TRUE(streamer.AddMidiInput(FakeInput(1)));
    ASSERT_TRUE(streamer.AddMidiInput(FakeInput(2)));
    // Blocks are 64 samples, so every offset found must lie between 0 and 63.
    streamer.SetDeviceRecord(Record("Test Output", kRate, 64));
    streamer.SetPluginToConnect(mHost.Plugin());
    streamer.PostCommand(HostStreamer::kConnect);

    std::mutex mutex;
    std::condition_variable changed;
    int blocks = 0;
    bool stop = false;
    // Runs blocks back to back. Before each block it checks stop under the mutex; after each it
    // counts the block under the mutex and wakes the main thread.
    std::thread audio([&] {
        DeviceOutputs outputs(2, 64);
        for (;;)
        {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    return;
            }
            outputs.RunBlock(streamer, 64);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++blocks;
            }
            changed.notify_all();
        }
    });
    // Wait for the block that connected, and one that processed.
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return blocks >= 2; });
    }

    // Taking the sequence number and handing the message over happen under one lock: the order of the numbers
    // is the order of arrival.
    std::mutex arrival;
    int next = 0;
    const auto produce = [&](int inInput) {
        for (int i = 0; i < kPerThreadAndRound; ++i)
        {
            const std::lock_guard<std::mutex> lock(arrival);
            const int sequence = next++;
            // The sequence number is encoded as channel = sequence / 128 and pitch = sequence %
            // 128, so 0 to 199 uses channels 0 and 1. For example, 130 is channel 1, pitch 2.
            streamer.handleIncomingMidiMessage(FakeInput(inInput),
                                               juce::MidiMessage(0x90 | (sequence / 128), sequence % 128, 100));
        }
    };
    for (int round = 0; round < kRounds; ++round)
    {
        std::thread first(produce, 1);
        std::thread second(produce, 2);
        first.join();
        second.join();
        // A block that started after the last message takes it: wait for two more.
        std::unique_lock<std::mutex> lock(mutex);
        // Two blocks are needed because the first may already have begun before the last message
        // arrived.
        const int target = blocks + 2;
        changed.wait(lock, [&] { return blocks >= target; });
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex that the audio thread checks before each block.
        stop = true;
    }
    audio.join();

    std::vector<int> received;
    for (const JournalLine& line : Processes())
        for (const std::string& token : Tokens(line, "ev="))
        {
            int channel = -1;
            int pitch = -1;
            int offset = -1;
            // %*[^:] skips the velocity field; exactly three values must be read.
            ASSERT_EQ(std::sscanf(token.c_str(), "ev=noteOn:%d:%d:%*[^:]:%d", &channel, &pitch, &offset), 3) << token;
            EXPECT_GE(offset, 0);
            EXPECT_LT(offset, 64);
            // Decodes back to the sequence number. The full list must be 0, 1, …, 199 in order,
            // with nothing lost or doubled.
            received.push_back(channel * 128 + pitch);
        }
    std::vector<int> expected(kTotal);
    for (int i = 0; i < kTotal; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(received, expected);
}
}
