/*
 * Packs a parameter id and its data bytes into one VST3 message and unpacks them again.
 * WriteVst3Message builds an 8-byte little-endian header (id, then data size) followed by the data
 * in a heap buffer. It stores that buffer in the caller's staging list, reads the stored copy
 * back, and sets that copy on the message's attributes. ReadVst3Message checks the message id,
 * fetches the binary attribute and compares the header's size field with the attribute length.
 * Both functions log every failure and answer false.
 */
#include "wrapperlib/src/VelmaroProcessor/ParamMessage.h"

#include <cstring>
#include <memory>

#include "log/CLog.h"

using namespace Steinberg;

namespace Velmaro::WrapperLib
{
namespace
{
// The payload's integers are stored little-endian whatever the host machine is.
void PutUInt32(uint8_t* out, uint32_t value)
{
    // Byte i takes bits 8*i to 8*i+7, so 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads exactly four bytes, so callers must first check that the buffer holds them.
uint32_t GetUInt32(const uint8_t* in)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}
}

bool WriteVst3Message(uint32_t inParamId, const void* inData, uint32_t inDataSize, Vst::IMessage* ioMessage,
                      Vst::IAttributeList* inStaging)
{
    if (ioMessage == nullptr || inStaging == nullptr || (inData == nullptr && inDataSize != 0))
    {
        CLog::LogError("message", "cannot write a parameter message: missing message, staging list or data");
        return false;
    }
    // Keeps payloadSize below from wrapping: a size of UINT32_MAX - 7 would otherwise give a
    // payload of 0 bytes.
    if (inDataSize > UINT32_MAX - kParamMessageHeaderSize)
    {
        CLog::LogError("message", "parameter data too large for a message: ", inDataSize, " bytes");
        return false;
    }

    ioMessage->setMessageID(kParamMessageId);
    Vst::IAttributeList* attributes = ioMessage->getAttributes();
    if (attributes == nullptr)
    {
        CLog::LogError("message", "could not retrive attributes");
        return false;
    }

    const uint32_t payloadSize = inDataSize + kParamMessageHeaderSize;
    // The nothrow form makes an allocation failure end in a logged false instead of an exception.
    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[payloadSize]);
    if (!payload)
    {
        CLog::LogError("message", "no memory for a parameter message of ", payloadSize, " bytes");
        return false;
    }
    PutUInt32(payload.get(), inParamId);
    PutUInt32(payload.get() + 4, inDataSize);
    if (inDataSize != 0)
        std::memcpy(payload.get() + kParamMessageHeaderSize, inData, inDataSize);

    // The message is filled from the staging list's stored copy, and only after that copy's size
    // matched payloadSize, so a list that dropped or shortened the data is refused.
    const void* stored = nullptr;
    uint32_t storedSize = 0;
    if (inStaging->setBinary(kParamMessageAttribute, payload.get(), payloadSize) != kResultTrue ||
        inStaging->getBinary(kParamMessageAttribute, stored, storedSize) != kResultTrue || stored == nullptr ||
        storedSize != payloadSize)
    {
        CLog::LogError("internal", "set binary of vst3 message to processor failed: ", "staging list refused the data");
        return false;
    }

    if (attributes->setBinary(kParamMessageAttribute, stored, storedSize) != kResultTrue)
    {
        CLog::LogError("internal", "set binary of vst3 message to processor failed: ");
        return false;
    }
    return true;
}

bool ReadVst3Message(Vst::IMessage* inMessage, uint32_t& outParamId, const void*& outData, uint32_t& outDataSize)
{
    if (inMessage == nullptr)
    {
        CLog::LogError("message", "this message has no id");
        return false;
    }
    const char* id = inMessage->getMessageID();
    if (id == nullptr)
    {
        CLog::LogError("message", "this message has no id");
        return false;
    }
    if (std::strcmp(id, kParamMessageId) != 0)
    {
        CLog::LogError("message", "the msg id received is not correct");
        return false;
    }
    Vst::IAttributeList* attributes = inMessage->getAttributes();
    if (attributes == nullptr)
    {
        CLog::LogError("message", "could not retrive attributes");
        return false;
    }

    const void* bytes = nullptr;
    uint32_t length = 0;
    if (attributes->getBinary(kParamMessageAttribute, bytes, length) != kResultTrue)
    {
        CLog::LogInfo("internal", "get binary of vst3 message to processor failed, maybe no attribute of this type ");
        return false;
    }
    // A shorter attribute has no complete header; its bytes are never touched.
    if (bytes == nullptr || length < kParamMessageHeaderSize)
    {
        CLog::LogError("message", "parameter message shorter than its header: ", length, " bytes");
        return false;
    }

    const uint8_t* payload = static_cast<const uint8_t*>(bytes);
    // The data size comes from the attribute length, not the header: a 20-byte attribute gives 12
    // data bytes.
    const uint32_t size = length - kParamMessageHeaderSize;
    const uint32_t sizeField = GetUInt32(payload + 4);
    const uint32_t paramid = GetUInt32(payload);
    // The outputs are set before the size check, so a caller can still see them when the result is
    // false.
    outDataSize = size;
    outData = payload + kParamMessageHeaderSize;
    outParamId = paramid;

    // For example, a header that claims 16 bytes on a 12-byte data part is refused here.
    if (sizeField != size)
    {
        CLog::LogError("message", "incoherent data sizes ", CLog::Named("size", size),
                       CLog::Named("uintdata[1]", sizeField), LOG_NAMED(paramid));
        return false;
    }
    return true;
}
}
