#pragma once

#include <cstdint>

namespace Velmaro::WrapperLib
{
// Internal parameters carry the top bit in their id; the rest is their index in the internal table.
// Host-visible ids are plain indexes of the host-visible table.
namespace InternalParamIds
{
constexpr uint32_t kInternalParamFlag = 0x80000000u;

constexpr bool IsInternalParam(uint32_t id)
{
    return (id & kInternalParamFlag) != 0;
}

constexpr uint32_t GetParamIndex(uint32_t id)
{
    return id & ~kInternalParamFlag;
}

constexpr uint32_t MakeInternalParamId(uint32_t index)
{
    return index | kInternalParamFlag;
}

// The internal parameters the wrapper itself relies on.
constexpr uint32_t kParamIdPluginEnabled = 0x80000000u;
constexpr uint32_t kParamIdMidiAssign = 0x80000001u;
constexpr uint32_t kParamIdCurrentParamIdSelectedForMidiCCAssignment = 0x80000002u;
constexpr uint32_t kParamIdMidiChannel = 0x80000003u;
constexpr uint32_t kParamIdMidiAssignmentChanged = 0x80000004u;
constexpr uint32_t kParamIdCpu = 0x80000005u;
}

// Who caused a parameter change. Listener tokens handed out by the parameter manager start at
// kFirstListenerToken and never equal one of the fixed senders.
enum SenderToken : int32_t
{
    kTokenHost = 0,
    kTokenStateRestore = 1,
    kTokenInternal = 2,
    kTokenStoreOnly = 3,
    kTokenPresetLoad = 4,
    kTokenMidiController = 5,
    kFirstListenerToken = 6
};

// The token after `token`: 6, 8, 10, ...; after the largest values it wraps into 7 .. 4294967295,
// never back onto a fixed sender.
constexpr uint32_t NextListenerToken(uint32_t token)
{
    return ((token - 5u) % 4294967289u) + 7u;
}
}
