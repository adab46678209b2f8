/*
 * Moves values between preset records and one modifier's live parameters, using the process-wide
 * descriptor tables. The selection mask picks parameters whose descriptor flags hold all of its
 * bits. Each per-parameter call then looks up the descriptor for the name, part and default. Host
 * parameters are stored as floats in mVstValues; internal ones are stored as text in
 * mInternalValues, with float internals in fixed six-decimal form and data internals as raw bytes.
 * SetParamFromPreset tallies host values it had to correct, and EndRestore reports them together
 * and clears the tally, so each restore should end with it.
 */
#include "wrapperlib/src/VST3/PresetStore/PresetParamWrapper.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "log/CLog.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace Velmaro
{
namespace WrapperLib
{

using JuceVelmaroLib::PresetData;

namespace
{
const char* const kCategory = "preset";

const ParameterDescriptor& Descriptor(uint32_t inParamId)
{
    return ParameterDescriptors::GetInstance()->GetDescriptor(inParamId);
}

// Fixed-point text with six decimals, whatever the locale.
std::string FloatToText(float inValue)
{
    char buffer[64];
    // For example, 0.5f gives "0.500000"; if the conversion fails, "0.000000" is written instead.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), inValue, std::chars_format::fixed, 6);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000000");
}

// A number at the start of the text (leading blanks and a "+" allowed, anything may follow), whatever the
// locale. False for no number or a value that is not finite.
bool TextToFloat(const std::string& inText, float& outValue)
{
    const char* begin = inText.data();
    const char* end = begin + inText.size();
    // Skips a space and the control characters '\t' through '\r'.
    while (begin != end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')))
        ++begin;
    // from_chars rejects a leading '+', so one is dropped here, giving " +1.5x" → 1.5. "+-" is
    // left in place so that it still fails.
    if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-')
        ++begin;
    float value = 0.0f;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // Texts such as "inf" or "nan" parse but are refused here, because they are not finite.
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    outValue = value;
    return true;
}

// A data value as stored in a record: all its bytes, zeros included.
std::string DataToText(const void* inData, std::size_t inSize)
{
    // Null data gives empty text whatever the size claims.
    if (inData == nullptr)
        return std::string();
    return std::string(static_cast<const char*>(inData), inSize);
}

float DefaultFloat(const ParameterDescriptor& inDescriptor)
{
    // A descriptor whose default is not a float counts as 0 for a host value.
    return inDescriptor.mData.IsFloat() ? inDescriptor.mData.GetFloat() : 0.0f;
}
} // namespace

PresetParamWrapper::PresetParamWrapper(JuceVelmaroLib::IPresetManager* inManager, IParametersModifier* inModifier)
    : IPresetParamWrapper(inManager), mModifier(inModifier)
{
}

void PresetParamWrapper::SelectNone()
{
    mSelectionMask = 0;
}

void PresetParamWrapper::SelectForState()
{
    mSelectionMask = 1u << kSavedInState;
    mSenderToken = kTokenStateRestore;
}

void PresetParamWrapper::SelectForLoad()
{
    mSelectionMask = 1u << kSavedInPreset;
    mSenderToken = kTokenPresetLoad;
}

void PresetParamWrapper::SelectForSave()
{
    // Saving uses the same mask and the same sender token as loading.
    SelectForLoad();
}

bool PresetParamWrapper::SkippedInSingleMode(uint32_t inParamId)
{
    // Shared parameters (-1) and part 0 always pass. Without a manager, nothing is skipped.
    return mManager != nullptr && mManager->IsSingleMode() && GetParamPart(inParamId) >= 1;
}

std::string PresetParamWrapper::GetParamName(uint32_t inParamId)
{
    return Descriptor(inParamId).mName;
}

int PresetParamWrapper::GetParamPart(uint32_t inParamId)
{
    return Descriptor(inParamId).mSingleId;
}

std::vector<uint32_t> PresetParamWrapper::GetParamIds()
{
    std::vector<uint32_t> ids;
    // Without this return, a zero mask would select every descriptor, since any flags & 0 equals
    // 0.
    if (mSelectionMask == 0)
        return ids;
    const ParameterDescriptors* descriptors = ParameterDescriptors::GetInstance();
    const auto selected = [this](const ParameterDescriptor& descriptor) {
        // All bits must be present: with mask 0b0110, a descriptor carrying only 0b0010 is left
        // out.
        return (static_cast<uint32_t>(descriptor.mFlags.to_ulong()) & mSelectionMask) == mSelectionMask;
    };
    const std::vector<ParameterDescriptor>& internals = descriptors->mInternalParamDescriptors;
    for (std::size_t i = 0; i < internals.size(); ++i)
        if (selected(internals[i]))
            ids.push_back(InternalParamIds::MakeInternalParamId(static_cast<uint32_t>(i)));
    const std::vector<ParameterDescriptor>& vsts = descriptors->mVstParamDescriptors;
    for (std::size_t i = 0; i < vsts.size(); ++i)
        if (selected(vsts[i]))
            ids.push_back(static_cast<uint32_t>(i));
    return ids;
}

void PresetParamWrapper::SetParamFromPreset(const PresetData& inRecord, uint32_t inParamId)
{
    if (mModifier == nullptr || SkippedInSingleMode(inParamId))
        return;
    const ParameterDescriptor& descriptor = Descriptor(inParamId);
    const std::string& name = descriptor.mName;

    if (!InternalParamIds::IsInternalParam(inParamId))
    {
        // The default stands when the name is absent or the value is not a number.
        float value = DefaultFloat(descriptor);
        const auto it = inRecord.mVstValues.find(name);
        if (it != inRecord.mVstValues.end())
        {
            // Host values are normalized: what comes in outside 0..1 is brought into range here, so the
            // processor, its engine, the controller and the host all hold the same value.
            if (!std::isfinite(it->second))
                NoteCorrected(name);
            else if (it->second < 0.0f || it->second > 1.0f)
            {
                // For example, 1.3 becomes 1.0 and -0.2 becomes 0.0; both are noted.
                value = std::min(1.0f, std::max(0.0f, it->second));
                NoteCorrected(name);
            }
            else
                value = it->second;
        }
        mModifier->SetVstValue(inParamId, value, mSenderToken);
        return;
    }

    const auto it = inRecord.mInternalValues.find(name);
    if (it == inRecord.mInternalValues.end())
    {
        // A name missing from the record restores the descriptor's default, sending a float
        // default as its 4 bytes.
        const ParamValue& value = descriptor.mData;
        if (value.IsFloat())
        {
            const float f = value.GetFloat();
            mModifier->SetInternalValue(inParamId, sizeof(float), &f, mSenderToken);
        }
        else
        {
            mModifier->SetInternalValue(inParamId, static_cast<uint32_t>(value.GetDataSize()), value.GetData(),
                                        mSenderToken);
        }
        return;
    }

    const std::string& text = it->second;
    if (descriptor.mData.IsFloat())
    {
        float value = -1.0f;
        if (!TextToFloat(text, value))
        {
            // Text that does not parse sends -1.0 and is logged.
            value = -1.0f;
            CLog::LogError(kCategory, "error when loading param ", name, " of type float but with default value ",
                           text);
        }
        mModifier->SetInternalValue(inParamId, sizeof(float), &value, mSenderToken);
        return;
    }

    // A data value always goes out whole, at the parameter's size. Records hold all its bytes; older ones
    // hold a text up to its first zero byte, which the zeros added here complete to the same value.
    const std::size_t size = static_cast<std::size_t>(descriptor.mData.GetDataSize());
    // With a size of 8, "abc" becomes "abc" followed by five zero bytes, and longer text is cut to
    // 8 bytes.
    std::string bytes(text, 0, std::min(text.size(), size));
    bytes.resize(size, '\0');
    mModifier->SetInternalValue(inParamId, static_cast<uint32_t>(size), bytes.data(), mSenderToken);
}

void PresetParamWrapper::NoteCorrected(const std::string& inName)
{
    // Every correction is counted, but only the first kMaxCorrectedNames names are kept, joined by
    // ", ".
    if (mCorrectedCount++ < kMaxCorrectedNames)
        mCorrectedNames += (mCorrectedNames.empty() ? "" : ", ") + inName;
}

void PresetParamWrapper::EndRestore()
{
    if (mCorrectedCount == 0)
        return;
    CLog::LogError(kCategory, mCorrectedCount,
                   " host value(s) outside 0..1 or not a number, brought into range (not a number: the default) : ",
                   mCorrectedNames, mCorrectedCount > kMaxCorrectedNames ? ", ..." : "");
    mCorrectedCount = 0;
    mCorrectedNames.clear();
}

void PresetParamWrapper::GetParamIntoPreset(PresetData& ioRecord, uint32_t inParamId)
{
    if (mModifier == nullptr || SkippedInSingleMode(inParamId))
        return;
    const ParameterDescriptor& descriptor = Descriptor(inParamId);

    if (!InternalParamIds::IsInternalParam(inParamId))
    {
        // The live host value is stored as it is, without the range check applied on loading.
        ioRecord.mVstValues[descriptor.mName] = mModifier->GetVstValue(inParamId);
        return;
    }

    uint32 size = 0;
    const void* data = nullptr;
    mModifier->GetInternalValue(inParamId, size, data);
    if (descriptor.mData.IsFloat())
    {
        // Anything but a 4-byte float is left out: loading it back gives the default.
        if (size != sizeof(float) || data == nullptr)
            return;
        float value = 0.0f;
        std::memcpy(&value, data, sizeof(float));
        ioRecord.mInternalValues[descriptor.mName] = FloatToText(value);
        return;
    }
    // A data internal is stored byte for byte at the size the modifier reports.
    ioRecord.mInternalValues[descriptor.mName] = DataToText(data, size);
}

void PresetParamWrapper::GetParamDefaultIntoPreset(PresetData& ioRecord, uint32_t inParamId)
{
    const ParameterDescriptor& descriptor = Descriptor(inParamId);
    if (!InternalParamIds::IsInternalParam(inParamId))
    {
        // Host defaults go in as floats, as in DefaultFloat, while internal defaults below go in
        // as text in the same form GetParamIntoPreset writes.
        ioRecord.mVstValues[descriptor.mName] = DefaultFloat(descriptor);
        return;
    }
    const ParamValue& value = descriptor.mData;
    ioRecord.mInternalValues[descriptor.mName] =
        value.IsFloat() ? FloatToText(value.GetFloat())
                        : DataToText(value.GetData(), static_cast<std::size_t>(value.GetDataSize()));
}

} // namespace WrapperLib
} // namespace Velmaro
