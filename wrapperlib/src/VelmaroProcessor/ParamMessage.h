#pragma once

#include <cstdint>

#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Velmaro::WrapperLib
{
// Parameter data travelling between the edit controller and the audio component as one message:
// id "velmarowrapperlibmsg", one binary attribute "setInternalParam" holding, little-endian,
// the parameter id (4 bytes), the data size N (4 bytes) and N data bytes.
//
// The sender releases its own reference after sending; a receiver never releases the message.
constexpr const char* kParamMessageId = "velmarowrapperlibmsg";
constexpr const char* kParamMessageAttribute = "setInternalParam";
constexpr uint32_t kParamMessageHeaderSize = 8;

// Fills ioMessage with the parameter's data. The payload goes through inStaging (an attribute list
// the caller keeps) before it is set on the message. False (logged) when the message has no attribute
// list, an argument is missing, the data cannot be stored or the payload would not fit 32 bits.
bool WriteVst3Message(uint32_t inParamId, const void* inData, uint32_t inDataSize, Steinberg::Vst::IMessage* ioMessage,
                      Steinberg::Vst::IAttributeList* inStaging);

// Reads a message written by WriteVst3Message. outData points into the message's own storage and is
// valid while the message lives. False (logged) for a foreign or malformed message; a payload shorter
// than its header is refused without reading it. When only the size field disagrees with the payload,
// the outputs are still set and the result is false.
bool ReadVst3Message(Steinberg::Vst::IMessage* inMessage, uint32_t& outParamId, const void*& outData,
                     uint32_t& outDataSize);
}
