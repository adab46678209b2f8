// What the VST2 host answers: vendor texts, parameter infos, its host callback, the state and the editor.

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/Tessel/vst2/FakeHostFixture.h"

using namespace AaxTest;
using namespace Velmaro::Vst2;

namespace
{
using Answers = FakeHostTest;
}

// A version is shown one byte per dotted field, starting from its highest nonzero byte. 4660 is
// 0x1234, so bytes 0x12 and 0x34 give "V18.52". 0x00010000 keeps its two lower zero bytes as
// "V1.0.0". -1 sets every byte, giving 255 four times. A version of 0 gives an empty text.
TEST_F(Answers, VendorVersionText)
{
    MakeHost();
    const std::pair<int32_t, const char*> cases[] = {{0, ""},   {0x01020304, "V1.2.3.4"}, {4660, "V18.52"},
                                                     {7, "V7"}, {0x00010000, "V1.0.0"},   {-1, "V255.255.255.255"}};
    for (const auto& [version, text] : cases)
    {
        // The version knob is read anew on each GetVendorVersion call, so one started host serves
        // every case.
        knobs.SetVendorVersion(version);
        EXPECT_EQ(host->GetVendorVersion(), text) << version;
    }
}

TEST_F(Answers, TextsStopAtTheirFirstZeroOrTheBuffer)
{
    // The vendor knob is set before MakeHost, so each case builds a new host. A text filling all
    // kMaxText bytes with no terminating zero must come back at exactly that length, whether or
    // not the shorter one is terminated.
    const std::string full(FakeVst2::kMaxText, 'v');
    const std::pair<std::string, bool> cases[] = {{"Velmaro", true}, {"Velmaro", false}, {full, false}};
    for (const auto& [vendor, terminated] : cases)
    {
        knobs.SetText(FakeVst2::kVendor, vendor.c_str(), terminated);
        MakeHost();
        EXPECT_EQ(host->GetVendorString(), vendor);
        host->Quit();
        host.reset();
    }
}

TEST_F(Answers, ParameterInfo)
{
    ConfigureLogText("fakehost debug\n"); // the failed assertion throws at this level
    knobs.SetParameter(1, "Drive", 0.75f);
    MakeHost();
    std::string name;
    float value = 0;
    EXPECT_TRUE(host->GetParameterInfo(1, name, value));
    EXPECT_EQ(name, "Drive");
    EXPECT_EQ(value, 0.75f);

    knobs.Clear();
    // Three indices are refused: one below zero, one equal to the count of 4, and one far past it.
    // Each refusal clears the name to empty and sets the value to -1, replacing the stale values
    // passed in.
    for (int32_t index : {-1, 4, 1000})
    {
        name = "stale";
        value = 0.3f;
        EXPECT_FALSE(host->GetParameterInfo(index, name, value)) << index;
        // The host answers a valid index of 1 without raising an assertion, and only the
        // out-of-range indices below reach the error lines.
        EXPECT_EQ(name, "");
        EXPECT_EQ(value, -1.0f);
    }
    // The refusal is decided in the host without asking the plug-in, so the journal stays empty
    // after Clear.
    EXPECT_TRUE(knobs.Lines().empty());
    // The host's index is outside input: refused with an error line, never asserted.
    EXPECT_FALSE(WasLogged("assert fail"));
    EXPECT_TRUE(WasLogged("Bad access to parameters info"));
    EXPECT_TRUE(WasLogged("[LOG] ## inID = 1000"));
    EXPECT_TRUE(WasLogged("[LOG] ## GetParameterCount() = 4"));
}

TEST_F(Answers, HostCallback)
{
    ConfigureLogText("fakehost debug\n");
    MakeHost();
    // Opening the editor and running one block at 44100 give the callback a container to resize
    // and a rate to report. The sizes posted while opening are then dropped, so only the
    // callback's resizes are counted.
    FakeViewContainer container(0x5a);
    host->OpenEditor(&container);
    Block block(64, 44100.f);
    host->Process(&block.context);
    container.sizes.clear();

    struct Case
    {
        const char* name;
        bool withEffect;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        float opt;
        VstIntPtr answer;
    };
    // The version answer is 2400 with or without an effect. A window size with index 0 still
    // answers 1 but reaches no container. Automation answers 0 both with and without an effect,
    // and an unknown opcode answers 0 and is logged.
    const Case cases[] = {
        {"version", true, audioMasterVersion, 0, 0, 0.f, 2400},
        {"version without effect", false, audioMasterVersion, 0, 0, 0.f, 2400},
        {"idle", true, audioMasterIdle, 0, 0, 0.f, 1},
        {"size window index 0", true, audioMasterSizeWindow, 0, 300, 0.f, 1},
        {"size window", true, audioMasterSizeWindow, 640, 480, 0.f, 1},
        {"automate", true, audioMasterAutomate, 3, 0, 0.5f, 0},
        {"automate without effect", false, audioMasterAutomate, 2, 0, 0.5f, 0},
        {"sample rate", true, audioMasterGetSampleRate, 0, 0, 0.f, 44100},
        {"unknown", true, 42, 0, 0, 0.f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knobs.CallHost(c.withEffect, c.opcode, c.index, c.value, nullptr, c.opt), c.answer) << c.name;

    // Only the window size with both sides reached the container, as {vertical, horizontal}.
    ASSERT_EQ(container.sizes.size(), 1u);
    // The callback's index of 640 lands in horizontal and its value of 480 in vertical.
    EXPECT_EQ(container.sizes[0].vertical, 480.f);
    EXPECT_EQ(container.sizes[0].horizontal, 640.f);
    EXPECT_TRUE(
        WasLogged("VST2 - staticHostCallback - audioMasterSizeWindow \n[LOG] ## index = 640\n[LOG] ## value = 480"));
    // Automation reaches the owner with the index in decimal; nothing comes without the effect.
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].first, "3");
    EXPECT_EQ(owner.changes[0].second, 0.5);
    EXPECT_TRUE(WasLogged("VST2 - staticHostCallback - .. opcode = 42"));

    for (VstInt32 opcode : {audioMasterGetProductString, audioMasterGetVendorString})
    {
        char text[64];
        // Filling the buffer with 'x' means the string check only passes if the host wrote a
        // terminating zero after the text.
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(knobs.CallHost(true, opcode, 0, 0, text), 1);
        EXPECT_STREQ(text, "Velmaro AAX Wrapper");
    }
    host->CloseEditor();
}

TEST_F(Answers, StateCarriesTheChunkWithSixtyBytesMore)
{
    MakeHost();
    uint32_t size = 0;
    // With a null data pointer GetState only reports the size: the plug-in's 1000-byte chunk plus
    // 60 more bytes.
    host->GetState(size, nullptr);
    EXPECT_EQ(size, 1060u);

    std::vector<uint8_t> data(1060, 0xEE);
    size = static_cast<uint32_t>(data.size());
    host->GetState(size, data.data());
    EXPECT_EQ(size, 1060u);
    for (size_t i = 0; i < FakeVst2::kChunkSize; ++i)
        ASSERT_EQ(data[i], FakeVst2::ChunkByte(i)) << i;

    // A data area too small for the chunk is left alone.
    std::vector<uint8_t> small(100, 0xEE);
    size = static_cast<uint32_t>(small.size());
    host->GetState(size, small.data());
    EXPECT_EQ(size, 1060u);
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0xEE));

    knobs.Clear();
    // Changing byte 0 makes the hash prove the chunk came from this data. SetState of 1060 hands
    // the plug-in 1000 bytes, the size less 60, hashed over those first 1000 bytes.
    data[0] = 0x42;
    host->SetState(1060, data.data());
    const auto set = knobs.Calls("effSetChunk");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].Value("value"), "1000");
    EXPECT_EQ(set[0].Value("hash"), RecordingFixture::HashText(RecordingFixture::Fnv1a(data.data(), 1000)));

    knobs.Clear();
    // Sizes of 59 and 0 leave nothing after the 60 bytes, so neither reaches effSetChunk.
    host->SetState(59, data.data());
    host->SetState(0, data.data());
    EXPECT_TRUE(knobs.Calls("effSetChunk").empty());
}

TEST_F(Answers, EditorOpensOnTheContainerAndResizesOnce)
{
    MakeHost();
    FakeViewContainer container(0x2a00001);
    knobs.Clear();
    host->OpenEditor(&container);
    // Opening asks for the editor rectangle, then one effCanDo query, then opens on the
    // container's window value, journaled here in hex.
    EXPECT_EQ(HostCalls("window"), (std::vector<std::string>{"effEditGetRect", "effCanDo", "effEditOpen:0x2a00001"}));
    EXPECT_EQ(knobs.Calls("effCanDo")[0].Value("word"), "hasCockosViewAsConfig");

    float width = 0;
    float height = 0;
    host->GetViewSize(width, height);
    EXPECT_EQ(width, 400.f);
    EXPECT_EQ(height, 300.f);

    // The container is resized on the first idle only, though both idles reach effEditIdle.
    host->OnIdle();
    host->OnIdle();
    ASSERT_EQ(container.sizes.size(), 1u);
    EXPECT_EQ(container.sizes[0].vertical, 300.f);
    EXPECT_EQ(container.sizes[0].horizontal, 400.f);
    EXPECT_EQ(knobs.Calls("effEditIdle").size(), 2u);

    knobs.Clear();
    host->CloseEditor();
    host->OnIdle();
    // After closing, an idle still calls effEditIdle but posts no further size.
    EXPECT_EQ(HostCalls(""), (std::vector<std::string>{"effEditClose", "effEditIdle"}));
    EXPECT_EQ(container.sizes.size(), 1u);
}

TEST_F(Answers, WithoutARectangleTheResizeWaits)
{
    ConfigureLogText("gui debug\n"); // a failed assertion of "gui" throws at this level
    // Without a rectangle, GetViewSize leaves its arguments as passed, and the resize stays
    // pending across idles until a rectangle appears.
    knobs.SetNoEditorRect();
    MakeHost();
    FakeViewContainer container(0x33);
    host->OpenEditor(&container);
    float width = 5;
    float height = 6;
    host->GetViewSize(width, height);
    EXPECT_EQ(width, 5.f);
    EXPECT_EQ(height, 6.f);
    host->OnIdle();
    EXPECT_TRUE(container.sizes.empty());

    // The rectangle from (10, 20) to (110, 220) gives 100 tall and 200 wide: bottom less top,
    // right less left.
    knobs.SetEditorRect(10, 20, 110, 220);
    host->OnIdle();
    ASSERT_EQ(container.sizes.size(), 1u);
    EXPECT_EQ(container.sizes[0].vertical, 100.f);
    EXPECT_EQ(container.sizes[0].horizontal, 200.f);
    host->CloseEditor();
}

TEST_F(Answers, NoExceptionLeavesTheHost)
{
    // The owner throws from the callback's automation and the container throws from the idle
    // resize. Both are caught and logged, and the callback answers 0.
    struct ThrowingOwner : FakeOwner
    {
        Result SetParameterNormalizedValue(ParamID, double) override { throw std::runtime_error("owner"); }
    };
    struct ThrowingContainer : FakeViewContainer
    {
        using FakeViewContainer::FakeViewContainer;
        Result SetViewSize(Point&) override { throw std::runtime_error("container"); }
    };
    ConfigureLogText("fakehost debug\n");
    ThrowingOwner throwing;
    host = std::make_unique<CFakeHostVST2>(&throwing, ModuleFile());
    host->Init();
    ThrowingContainer container(0x44);
    host->OpenEditor(&container);
    EXPECT_EQ(knobs.CallHost(true, audioMasterAutomate, 1, 0, nullptr, 0.5f), 0);
    EXPECT_EQ(knobs.CallHost(true, audioMasterSizeWindow, 200, 100), 0);
    EXPECT_NO_THROW(host->OnIdle());
    EXPECT_TRUE(WasLogged("Exception in CFakeHostVST2::HostCallback - owner"));
    EXPECT_TRUE(WasLogged("Exception in CFakeHostVST2::OnIdle - container"));
    host->CloseEditor();
    host.reset(); // before the owner goes
}
