#pragma once
// Our own declarations of the AAX interfaces the adapter uses: scalar types, results and the point record.

#include <cstdint>

namespace Velmaro::Aax
{
using Result = int32_t;
using FieldIndex = int32_t;
// Parameter identifiers are texts (the hosted parameter's index in decimal, or a fixed name).
using ParamID = const char*;

constexpr Result kSuccess = 0;
constexpr Result kErrorNullObject = -20004;
// Our own failures.
constexpr Result kErrorUnknownParameter = -21001;
constexpr Result kErrorUnknownChunk = -21002;
constexpr Result kErrorBadArgument = -21003;
constexpr Result kErrorFailed = -21004;

// Who changed a parameter; passed through to the effect unchanged.
enum class UpdateSource : int32_t
{
    kUnspecified = 0,
    kHost = 1,
    kPlugIn = 2,
    kChunk = 3
};

// A size or position in the AAX host's view coordinates.
struct Point
{
    float vertical = 0.f;
    float horizontal = 0.f;
};
} // namespace Velmaro::Aax
