/*
 * Bridges one host-visible parameter between the VST3 SDK's normalized value and the wrapper's
 * float ParamValue. The constructor fills the SDK info block and seeds both values with the
 * clamped default. toPlain and toNormalized convert through the descriptor's Mapping, or through
 * item indices for a list, and toString and fromString are built on those two conversions.
 */
#include "wrapperlib/src/Params/VstParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "log/CLog.h"
#include "mappingtools/UnitText.h"
#include "platform/NumberText.h"
#include "platform/Utf16Text.h"
#include "wrapperlib/src/Params/InternalParamIds.h"

namespace Velmaro::WrapperLib
{
using Platform::Utf16Length;
using Platform::Utf16ToAscii;
using Platform::Utf8ToUtf16;

namespace
{
using SdkValue = Steinberg::Vst::ParamValue;

constexpr const char* kCategory = "parameters";
constexpr std::size_t kStringUnits = 128;
// Longest host text looked at when parsing; host texts are String128.
constexpr std::size_t kMaxParsedUnits = 1024;
}

VstParam::VstParam(uint32 id, bool isList, const std::string& name, const std::string& unitName,
                   float defaultNormalized, int32 flags, const std::vector<std::string>& items, int32 unitId,
                   const MappingTools::Mapping& mapping)
    : BaseParameter(id, isList, items), mMapping(mapping), mUnitName(unitName)
{
    info.id = id;
    Utf8ToUtf16(name, info.title, kStringUnits);
    Utf8ToUtf16(name, info.shortTitle, kStringUnits);
    Utf8ToUtf16(unitName, info.units, kStringUnits);
    // The host takes the default as a normalized value: a descriptor's -1 (the MIDI CC helpers) or any
    // other value outside 0..1 is shown as the value the parameter really starts with.
    const float shownDefault = defaultNormalized > 0.0f ? std::min(defaultNormalized, 1.0f) : 0.0f;
    // For example, -1 or NaN gives 0, 1.5 gives 1, and 0.25 stays 0.25.
    info.defaultNormalizedValue = shownDefault;
    const int32 steps = static_cast<int32>(items.size()) - 1;
    // A list of 3 items gives stepCount 2. One item or none gives 0, which VST3 hosts treat as a
    // continuous parameter.
    info.stepCount = steps >= 1 ? steps : 0;
    info.flags = flags;
    info.unitId = unitId;

    mValue.SetFloat(shownDefault);
    setNormalized(shownDefault);
}

ParamValue& VstParam::GetValue()
{
    // Rebuilt on every call, so the returned reference shows the SDK value as of this call and is
    // refreshed only by the next one.
    mValue.SetFloat(static_cast<float>(getNormalized()));
    return mValue;
}

void VstParam::SetValue(const ParamValue& value, int32 mode)
{
    if (!value.IsFloat())
    {
        CLog::LogError(kCategory, "vst param : type is wrong ", LOG_NAMED(mId));
        return;
    }
    const float normalized = value.GetFloat();
    // Infinities are refused here as well as NaN, and either refusal keeps the previous value.
    if (!std::isfinite(normalized))
    {
        CLog::LogError(kCategory, "vst param : value is not a number ", LOG_NAMED(mId));
        return;
    }
    if (mode < kTokenInternal)
        valueNormalized = normalized;
    else
        setNormalized(normalized);
}

SdkValue VstParam::toPlain(SdkValue normalized) const
{
    if (!mIsList)
        return mMapping.ToPlain(static_cast<float>(normalized));
    const int32 count = GetItemCount();
    if (count <= 0)
        return 0.0;
    // Out-of-range and NaN inputs would give an index outside the list.
    float x = static_cast<float>(normalized);
    if (!(x > 0.0f))
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    // Truncation spreads 0..1 evenly. With 4 items, 0.5 gives index 2 and 0.99 gives 3, while 1.0
    // gives 4, which the min below turns into 3.
    const auto index = static_cast<int32>(static_cast<float>(count) * x);
    return std::min(index, count - 1);
}

SdkValue VstParam::toNormalized(SdkValue plain) const
{
    if (!mIsList)
        return mMapping.ToNormalized(static_cast<float>(plain));
    const int32 last = GetItemCount() - 1;
    // With one item or none there is nothing to divide by, so 0 is returned.
    if (last <= 0)
        return 0.0;
    // Host-given plain values are clamped onto the list before they are truncated.
    if (!(plain > 0.0))
        plain = 0.0;
    else if (plain > last)
        plain = last;
    // With 4 items (last 3), a plain 2.7 truncates to 2 and gives 2/3. A plain 9 is first clamped
    // to 3 and gives 1.
    return static_cast<float>(static_cast<int32>(plain)) / static_cast<float>(last);
}

void VstParam::toString(SdkValue normalized, Steinberg::Vst::String128 string) const
{
    if (string == nullptr)
        return;
    // Zeroing all 128 units first leaves any shorter conversion terminated, and leaves an empty
    // text on the early return.
    std::fill(string, string + kStringUnits, Steinberg::Vst::TChar(0));
    const SdkValue plain = toPlain(normalized);
    if (mIsList)
    {
        const int32 count = GetItemCount();
        if (count <= 0)
            return;
        const int32 index = std::clamp(static_cast<int32>(plain), int32(0), count - 1);
        Utf8ToUtf16(mItems[static_cast<std::size_t>(index)], string, kStringUnits);
        return;
    }
    Utf8ToUtf16(Platform::FormatFixed(plain, 4), string, kStringUnits);
}

bool VstParam::fromString(const Steinberg::Vst::TChar* string, SdkValue& normalized) const
{
    if (string == nullptr)
        return false;
    const std::string ascii = Utf16ToAscii(string, kMaxParsedUnits);
    if (!mIsList)
    {
        double number = 0.0;
        if (!MappingTools::ReadTypedValue(ascii, mUnitName, number))
            return false;
        normalized = toNormalized(number);
        return true;
    }

    const std::size_t length = Utf16Length(string, kMaxParsedUnits);
    const int32 count = GetItemCount();
    if (length == 0 || count <= 0)
        return false;
    const std::u16string_view text(string, length);
    // Items are compared unit for unit with the host text, so matching is exact and
    // case-sensitive. An item whose text is a number is found here before the index parse below.
    const int32 lastIndex = std::min(info.stepCount, count - 1);
    for (int32 i = 0; i <= lastIndex; ++i)
    {
        if (Utf8ToUtf16(mItems[static_cast<std::size_t>(i)]) == text)
        {
            normalized = toNormalized(i);
            return true;
        }
    }
    int64_t index = 0;
    // The text is read as an index only when no item matched. For example, "2" selects the third
    // item of a list with at least three items.
    if (Platform::ParseInt64(ascii.c_str(), index) != Platform::ParseStatus::Ok)
        return false;
    // A negative index would give a normalized value below 0.
    if (index < 0 || index > info.stepCount)
        return false;
    normalized = toNormalized(static_cast<SdkValue>(index));
    return true;
}
}
