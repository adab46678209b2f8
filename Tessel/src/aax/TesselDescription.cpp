/*
 * Describes the single effect to the AAX host when the module is scanned, and renders its blocks.
 * GetEffectDescriptions gets a descriptor from the collection and has Tessel_GetPlugInDescription
 * fill it. That function calls Tessel_DescribeAlgorithmComponent for the fields, stems, properties
 * and render procedure, then registers the factories of Tessel_Parameters and CWrapperGUI. At
 * render time Tessel_ProcessContexts walks the records. Each record's private-data slot holds the
 * Tessel_Parameters pointer its ResetFieldData wrote, and RenderRecord either bypasses the record,
 * silences it or hands it to the hosted plug-in between BeginRender and EndRender.
 */
#include "Tessel/src/aax/TesselDescription.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "Tessel/src/aax/CWrapperGUI.h"
#include "Tessel/src/aax/TesselConstants.h"
#include "Tessel/src/aax/Tessel_Parameters.h"
#include "log/CLog.h"
#include "log/Resources.h"

using namespace Velmaro;
using Aax::AlgorithmContext;
using Aax::Result;

namespace
{
constexpr uint32_t kMidiChannelMask = 0xFFFF;
// Size in bytes of the private-data slot; Tessel_Parameters::ResetFieldData refuses a slot smaller
// than a pointer and writes the instance pointer at its start.
constexpr int32_t kPrivateDataSize = 8;
constexpr uint32_t kPrivateDataOptions = 0;
// The auxiliary stems are declared on field 0.
constexpr Aax::FieldIndex kStemField = 0;

// Block length of a record: 0 when the field is missing, and a negative length is clamped to 0, so
// the fills below never get a negative count.
int32_t Frames(const AlgorithmContext& context)
{
    return context.bufferLength != nullptr ? std::max(*context.bufferLength, 0) : 0;
}

void ZeroOutput(const AlgorithmContext& context, int32_t channel, int32_t frames)
{
    // A missing output array or channel buffer is skipped, not treated as an error.
    if (context.audioOutputs != nullptr && context.audioOutputs[channel] != nullptr)
        std::fill_n(context.audioOutputs[channel], frames, 0.f);
}

// Every output of the record silent.
void Silence(const AlgorithmContext& context)
{
    const int32_t frames = Frames(context);
    for (int32_t c = 0; c < Aax::kOutputChannels; ++c)
        ZeroOutput(context, c, frames);
}

// The inputs pass to the matching outputs; the outputs without an input are silent.
void Bypass(const AlgorithmContext& context)
{
    const int32_t frames = Frames(context);
    for (int32_t c = 0; c < Aax::kOutputChannels; ++c)
    {
        // Channels past the input count have no input and are zeroed; an in-place buffer (input
        // equal to output) is left alone, and memmove allows the two to overlap.
        const float* input =
            c < Aax::kInputChannels && context.audioInputs != nullptr ? context.audioInputs[c] : nullptr;
        float* output = context.audioOutputs != nullptr ? context.audioOutputs[c] : nullptr;
        if (output == nullptr)
            continue;
        if (input == nullptr)
            std::fill_n(output, frames, 0.f);
        else if (input != output)
            std::memmove(output, input, static_cast<size_t>(frames) * sizeof(float));
    }
}

void LogProcessFailure(const char* what)
{
    CLog::Log("process", CLog::kError, "Exception in Process - ", what);
}

// Renders one record; false when the hosted plug-in threw (the record is then silent).
bool RenderRecord(const AlgorithmContext& context)
{
    // Bypass is checked before the plug-in is reached, so a bypassed record never touches the
    // instance or its render gate.
    if (context.bypass != nullptr && *context.bypass != 0)
    {
        Bypass(context);
        return true;
    }
    // The slot's first pointer is the Tessel_Parameters that ResetFieldData stored; a false
    // BeginRender means a state restore holds the instance, so the block is silent instead of
    // waiting.
    auto* parameters = context.privateData != nullptr ? static_cast<Tessel_Parameters*>(*context.privateData) : nullptr;
    if (parameters == nullptr || !parameters->BeginRender())
    {
        Silence(context);
        return true;
    }
    bool rendered = false;
    IFakeHost* host = parameters->GetHost();
    if (host != nullptr)
    {
        try
        {
            host->Process(&context);
            rendered = true;
        }
        catch (const std::exception& e)
        {
            LogProcessFailure(e.what());
        }
        catch (...)
        {
            LogProcessFailure("unknown exception");
        }
    }
    // EndRender runs on both outcomes because BeginRender succeeded; a missed EndRender would keep
    // SetChunk waiting until its time limit.
    parameters->EndRender();
    if (!rendered)
        Silence(context);
    // True when there is no plug-in (silent, nothing failed) or it rendered; false only when it
    // threw, which ends the whole call.
    return host == nullptr || rendered;
}
} // namespace

extern "C" Result GetEffectDescriptions(Aax::ICollection* collection)
{
    try
    {
        std::printf(" Entry point on our plugin %s \n", VST_PLUGIN_NAME);
        std::fflush(stdout);
        std::string conf;
        // The log configuration is read before the collection is checked, so even a failed scan
        // can be logged.
        if (Resources::GetInstance()->FindFile("log.conf", conf, Resources::eLookup::kConfiguration))
        {
            CLog::GetInstance()->ReadConf(conf);
            CLog::Log("description", CLog::kInfo, "GetEffectDescriptions");
        }
        if (collection == nullptr)
            return Aax::kErrorNullObject;

        // Stays kErrorNullObject when no descriptor is given; the manufacturer and package fields
        // below are set whatever the description returned.
        Result result = Aax::kErrorNullObject;
        if (Aax::IEffectDescriptor* descriptor = collection->NewDescriptor())
        {
            result = Tessel_GetPlugInDescription(descriptor);
            if (result == Aax::kSuccess)
                result = collection->AddEffect(BUNDLE_ID, descriptor);
        }
        collection->SetManufacturerName(MAKER_NAME);
        collection->AddPackageName(VST_PLUGIN_NAME);
        collection->SetPackageVersion(1);
        return result;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("description", "GetEffectDescriptions", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("description", "GetEffectDescriptions");
    }
    return Aax::kErrorFailed;
}

Result Tessel_GetPlugInDescription(Aax::IEffectDescriptor* descriptor)
{
    try
    {
        std::printf(" Tessel_GetPlugInDescription %s \n", VST_PLUGIN_NAME);
        std::fflush(stdout);
        // The component is requested before the name and category are added, so without one the
        // descriptor is left untouched.
        Aax::IComponentDescriptor* component = descriptor != nullptr ? descriptor->NewComponentDescriptor() : nullptr;
        if (component == nullptr)
            return Aax::kErrorNullObject;
        descriptor->AddName(VST_PLUGIN_NAME);
        descriptor->AddCategory(Aax::kCategorySoftwareInstrument);
        // An algorithm without its render procedure cannot play: the effect is not offered then.
        const Result described = Tessel_DescribeAlgorithmComponent(component);
        if (described != Aax::kSuccess)
            return described;
        descriptor->AddComponent(component);
        descriptor->AddProcPtr(reinterpret_cast<void*>(&Tessel_Parameters::Create), Aax::ProcPtrID::kEffectParameters);
        descriptor->AddProcPtr(reinterpret_cast<void*>(&CWrapperGUI::Create), Aax::ProcPtrID::kEffectGUI);
        return Aax::kSuccess;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("description", "Tessel_GetPlugInDescription", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("description", "Tessel_GetPlugInDescription");
    }
    return Aax::kErrorFailed;
}

Result Tessel_DescribeAlgorithmComponent(Aax::IComponentDescriptor* component)
{
    try
    {
        std::printf(" Tessel_DescribeAlgorithmComponent %s \n", VST_PLUGIN_NAME);
        std::fflush(stdout);
        if (component == nullptr)
            return Aax::kErrorNullObject;
        // Each field declared here is one the render procedure reads from its AlgorithmContext:
        // audio in and out, block length, MIDI, transport, sample rate, bypass and the private
        // slot.
        component->AddAudioIn(Aax::kFieldAudioInputs);
        component->AddAudioOut(Aax::kFieldAudioOutputs);
        component->AddAudioBufferLength(Aax::kFieldBufferLength);
        component->AddMIDINode(Aax::kFieldMidiInput, Aax::MidiNodeType::kLocalInput, VST_PLUGIN_NAME, kMidiChannelMask);
        component->AddMIDINode(Aax::kFieldMidiOutput, Aax::MidiNodeType::kLocalOutput, VST_PLUGIN_NAME,
                               kMidiChannelMask);
        component->AddMIDINode(Aax::kFieldTransport, Aax::MidiNodeType::kTransport, VST_PLUGIN_NAME, kMidiChannelMask);
        component->AddSampleRate(Aax::kFieldSampleRate);
        // The bypass port carries one int32_t, which RenderRecord treats as bypassed when nonzero;
        // EffectInit routes the bypass parameter's packets to this field.
        component->AddDataInPort(Aax::kFieldBypass, sizeof(int32_t), Aax::DataPortType::kUnbuffered);
        component->AddPrivateData(Aax::kFieldPrivateData, kPrivateDataSize, kPrivateDataOptions);
        CLog::Log("description", CLog::kInfo, "Private data added");

        // The stems are named OutputStem_0 upwards, each stereo, all on the same field.
        for (int i = 0; i < Aax::kAuxOutputStems; ++i)
        {
            char name[256];
            std::snprintf(name, sizeof(name), "OutputStem_%d", i);
            component->AddAuxOutputStem(kStemField, Aax::kStemFormatStereo, name);
        }

        Aax::IPropertyMap* properties = component->NewPropertyMap();
        if (properties == nullptr)
        {
            CLog::Log("description", CLog::kError, "Tessel_DescribeAlgorithmComponent - no property map");
            return Aax::kErrorNullObject;
        }
        // The four-character codes are passed as int32_t bit patterns; kProductCode is also the
        // native plug-in id here and the state chunk's id in Tessel_Parameters.
        properties->AddProperty(Aax::kPropertyManufacturerID, static_cast<int32_t>(kManufacturerCode));
        properties->AddProperty(Aax::kPropertyProductID, static_cast<int32_t>(kProductCode));
        properties->AddProperty(60, 1);
        properties->AddProperty(151, 0);
        properties->AddProperty(Aax::kPropertyInputStemFormat, static_cast<int32_t>(Aax::kStemFormatStereo));
        properties->AddProperty(Aax::kPropertyOutputStemFormat, static_cast<int32_t>(Aax::kStemFormatStereo));
        properties->AddProperty(Aax::kPropertyNativePlugInID, static_cast<int32_t>(kProductCode));
        properties->AddProperty(58, 0x7FFFFFFF);

        // The render procedure is attached last, after every field it reads has been declared; its
        // result becomes the component's result.
        return component->AddProcessProc_Native(&Tessel_ProcessContexts, properties, nullptr, nullptr, nullptr);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("description", "Tessel_DescribeAlgorithmComponent", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("description", "Tessel_DescribeAlgorithmComponent");
    }
    return Aax::kErrorFailed;
}

void Tessel_ProcessContexts(AlgorithmContext* const* first, AlgorithmContext* const* last)
{
    // A missing bound renders nothing.
    if (first == nullptr || last == nullptr)
        return;
    for (AlgorithmContext* const* record = first; record < last; ++record)
    {
        // A null record is skipped and does not count as a failure.
        if (*record == nullptr)
            continue;
        if (RenderRecord(**record))
            continue;
        // After a failure the call stops: the records it leaves are silent rather than stale.
        for (AlgorithmContext* const* rest = record + 1; rest < last; ++rest)
            if (*rest != nullptr)
                Silence(**rest);
        return;
    }
}
