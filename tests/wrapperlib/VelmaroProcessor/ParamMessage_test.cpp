/*
 * Checks that WriteVst3Message and ReadVst3Message carry a parameter id and a data block through
 * one binary attribute of a host message, using the SDK's host message and attribute list classes.
 * It covers these cases: values written and read back, payloads built by hand with sizes that
 * disagree or that are too short, messages with the wrong id or no attribute, and writes refused
 * for missing arguments. Each refused read must return false and leave a matching line in the
 * recorded log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ContentTestSupport.h"
#include "base/source/fobject.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "wrapperlib/src/VelmaroProcessor/ParamMessage.h"

using namespace Steinberg;
using namespace Velmaro::WrapperLib;

namespace
{
class ParamMessageTest : public ContentTest::LoggedFixture
{
protected:
    // The bytes of the message's "setInternalParam" attribute.
    static std::vector<uint8_t> Payload(Vst::IMessage* message)
    {
        // If the attribute is missing, an empty vector is returned, so a missing attribute
        // compares equal to an empty payload.
        const void* data = nullptr;
        uint32 size = 0;
        if (message->getAttributes()->getBinary(kParamMessageAttribute, data, size) != kResultTrue)
            return {};
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }

    // The owned wrapper takes the new message without adding a reference, so the IPtr holds the
    // only one and frees the message when the test ends.
    IPtr<Vst::HostMessage> NewMessage() { return owned(new Vst::HostMessage()); }

    // Passed as the attribute list argument of every write; a write given null instead is refused.
    Vst::HostAttributeList mStaging;
};

TEST_F(ParamMessageTest, FloatValueTravelsAsIdSizeAndBytes)
{
    auto message = NewMessage();
    const float value = 1.0f;
    ASSERT_TRUE(WriteVst3Message(0x80000004u, &value, sizeof(value), message, &mStaging));

    EXPECT_STREQ(message->getMessageID(), "velmarowrapperlibmsg");
    // Twelve bytes: four for the id, four for the size and four for the float value, in that
    // order.
    const std::vector<uint8_t> expected = {0x04, 0x00, 0x00, 0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(Payload(message), expected);

    uint32_t id = 0;
    const void* data = nullptr;
    // The size starts at 99, not 4, so the check after the call only passes if the read really set
    // it.
    uint32_t size = 99;
    ASSERT_TRUE(ReadVst3Message(message, id, data, size));
    EXPECT_EQ(id, 0x80000004u);
    ASSERT_EQ(size, 4u);
    float read = 0.0f;
    std::memcpy(&read, data, sizeof(read));
    EXPECT_EQ(read, 1.0f);
}

TEST_F(ParamMessageTest, DataBlocksOfAnySizeRoundTrip)
{
    // The lengths 0 and 8 give a payload that is header only or exactly twice the header; 513
    // tests a long block with an odd length.
    for (uint32_t length : {0u, 1u, 8u, 513u})
    {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        auto message = NewMessage();
        ASSERT_TRUE(WriteVst3Message(0x80000008u, bytes.data(), length, message, &mStaging));
        // The payload is the block plus eight header bytes; for example, 513 data bytes give 521.
        EXPECT_EQ(Payload(message).size(), length + 8u);

        uint32_t id = 0;
        const void* data = nullptr;
        uint32_t size = 99;
        ASSERT_TRUE(ReadVst3Message(message, id, data, size));
        EXPECT_EQ(id, 0x80000008u);
        ASSERT_EQ(size, length);
        const auto* read = static_cast<const uint8_t*>(data);
        EXPECT_EQ(std::vector<uint8_t>(read, read + size), bytes);
    }
}

// Attributes written by hand, as a peer or a damaged message could carry them.
struct BadPayloadCase
{
    const char* name;
    std::vector<uint8_t> payload;
    bool outputsSet;      // the outputs are filled although the result is false
    const char* logStart; // message expected in the log
};

TEST_F(ParamMessageTest, InconsistentOrShortPayloadIsRefused)
{
    const std::vector<BadPayloadCase> cases = {
        // The size field says 5, the attribute carries 7 data bytes.
        {"size field too small", {1, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, true, "incoherent data sizes "},
        // The size field claims far more than is there: nothing beyond the attribute is read.
        {"size field too large", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 9}, true, "incoherent data sizes "},
        {"shorter than the header", {1, 0, 0, 0}, false, "parameter message shorter than its header"},
    };
    for (const BadPayloadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clearing the sink leaves only this case's lines for the log check.
        mSink.Clear();
        auto message = NewMessage();
        message->setMessageID(kParamMessageId);
        message->getAttributes()->setBinary(kParamMessageAttribute, c.payload.data(),
                                            static_cast<uint32>(c.payload.size()));
        uint32_t id = 77;
        const void* data = nullptr;
        uint32_t size = 77;
        // The id and size start at 77 so the test can tell which outputs the refused read
        // overwrote.
        EXPECT_FALSE(ReadVst3Message(message, id, data, size));
        EXPECT_TRUE(mSink.HasMessageContaining(c.logStart));
        if (c.outputsSet)
        {
            EXPECT_EQ(id, 1u);
            // The reported size is the bytes after the header, not the size field: 15 - 8 = 7 and
            // 9 - 8 = 1.
            EXPECT_EQ(size, c.payload.size() - 8);
        }
        else
        {
            EXPECT_EQ(id, 77u);
            EXPECT_EQ(size, 77u);
            EXPECT_EQ(data, nullptr);
        }
    }
}

TEST_F(ParamMessageTest, IncoherentSizeReportNamesTheValues)
{
    auto message = NewMessage();
    message->setMessageID(kParamMessageId);
    const std::vector<uint8_t> payload = {1, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    message->getAttributes()->setBinary(kParamMessageAttribute, payload.data(), 15);
    uint32_t id = 0;
    const void* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(ReadVst3Message(message, id, data, size));
    // The log names both counts: 7 bytes present after the header against 5 in the size field, and
    // the id read from the first field.
    EXPECT_TRUE(mSink.HasMessageStartingWith("incoherent data sizes \n[LOG] ## size = 7\n[LOG] ## uintdata[1] = 5"
                                             "\n[LOG] ## paramid = 1"));
}

TEST_F(ParamMessageTest, ForeignMessagesAreLeftToTheCaller)
{
    struct Case
    {
        const char* name;
        const char* id; // null: no id
        bool withAttribute;
        bool asInteger; // the attribute holds an integer instead of bytes
        const char* logStart;
    };
    const Case cases[] = {
        {"no id", nullptr, false, false, "this message has no id"},
        {"text message", "TextMessage", false, false, "the msg id received is not correct"},
        {"no attribute", kParamMessageId, false, false,
         "get binary of vst3 message to processor failed, maybe no attribute of this type "},
        {"integer attribute", kParamMessageId, true, true, "parameter message shorter than its header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mSink.Clear();
        auto message = NewMessage();
        if (c.id != nullptr)
            message->setMessageID(c.id);
        // Only the integer case stores an attribute; the other cases leave the attribute list
        // empty.
        if (c.withAttribute && c.asInteger)
            message->getAttributes()->setInt(kParamMessageAttribute, 0x1234);
        uint32_t id = 5;
        const void* data = nullptr;
        uint32_t size = 5;
        EXPECT_FALSE(ReadVst3Message(message, id, data, size));
        EXPECT_TRUE(mSink.HasMessageStartingWith(c.logStart));
        // In none of these cases is the id overwritten.
        EXPECT_EQ(id, 5u);
    }
}

TEST_F(ParamMessageTest, WriteRefusesMissingPieces)
{
    auto message = NewMessage();
    const float value = 0.25f;
    // Each call leaves out one required piece: the message, the staging list or the data.
    EXPECT_FALSE(WriteVst3Message(1, &value, 4, nullptr, &mStaging));
    EXPECT_FALSE(WriteVst3Message(1, &value, 4, message, nullptr));
    EXPECT_FALSE(WriteVst3Message(1, nullptr, 4, message, &mStaging));
    // This size plus the eight header bytes is beyond the 32-bit range, so the write is refused.
    EXPECT_FALSE(WriteVst3Message(1, &value, 0xFFFFFFFCu, message, &mStaging));
    // Every write was refused before it touched the message, so its id is still unset.
    EXPECT_EQ(message->getMessageID(), nullptr);
}
}
