#pragma once
// What an AAX module declares when the host scans it: a collection of effects, each with its components (an
// algorithm with its context fields, stems, properties and render procedure) and its factories.
//
// Every descriptor a New... call hands out belongs to the host and lives until the scan is over; the module
// only fills it. Used on the host's scanning thread.

#include <cstdint>

#include "platform/aax/AaxTypes.h"
#include "platform/aax/AlgorithmContext.h"

namespace Velmaro::Aax
{
// Kinds of MIDI node an algorithm can declare.
enum class MidiNodeType : uint32_t
{
    kLocalInput = 0,
    kLocalOutput = 1,
    kTransport = 3
};

// How a data-in port hands its packets to the algorithm.
enum class DataPortType : uint32_t
{
    kUnbuffered = 1
};

// Stem formats, effect categories and property ids, by their numbers.
constexpr uint32_t kStemFormatStereo = 0x10002;
constexpr uint32_t kCategorySoftwareInstrument = 0x800;
constexpr uint32_t kPropertyManufacturerID = 11;
constexpr uint32_t kPropertyProductID = 12;
constexpr uint32_t kPropertyNativePlugInID = 13;
constexpr uint32_t kPropertyInputStemFormat = 51;
constexpr uint32_t kPropertyOutputStemFormat = 52;

// What a factory registered with AddProcPtr makes.
enum class ProcPtrID : uint32_t
{
    kEffectParameters = 0, // EffectParameters* (*)()
    kEffectGUI = 1         // EffectGUI* (*)()
};

// The native render procedure: called with the context records of the instances to render, [first, last).
using ProcessProc = void (*)(AlgorithmContext* const* first, AlgorithmContext* const* last);

class IPropertyMap
{
public:
    virtual ~IPropertyMap() = default;
    virtual Result AddProperty(uint32_t id, int32_t value) = 0;
};

// One algorithm of an effect.
class IComponentDescriptor
{
public:
    virtual ~IComponentDescriptor() = default;
    virtual Result AddAudioIn(FieldIndex field) = 0;
    virtual Result AddAudioOut(FieldIndex field) = 0;
    virtual Result AddAudioBufferLength(FieldIndex field) = 0;
    virtual Result AddSampleRate(FieldIndex field) = 0;
    virtual Result AddMIDINode(FieldIndex field, MidiNodeType type, const char* name, uint32_t channelMask) = 0;
    virtual Result AddDataInPort(FieldIndex field, uint32_t size, DataPortType type) = 0;
    virtual Result AddPrivateData(FieldIndex field, int32_t size, uint32_t options) = 0;
    virtual Result AddAuxOutputStem(FieldIndex field, uint32_t stemFormat, const char* name) = 0;
    // Null when the host has none to give.
    virtual IPropertyMap* NewPropertyMap() = 0;
    // initProc and backgroundProc may be null; selectorOut, when given, receives the procedure's selector.
    virtual Result AddProcessProc_Native(ProcessProc proc, IPropertyMap* properties, void* initProc,
                                         void* backgroundProc, uint32_t* selectorOut) = 0;
};

// One effect: its names, category, components and factories.
class IEffectDescriptor
{
public:
    virtual ~IEffectDescriptor() = default;
    // Null when the host has none to give.
    virtual IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual Result AddName(const char* name) = 0;
    virtual Result AddCategory(uint32_t category) = 0;
    virtual Result AddComponent(IComponentDescriptor* component) = 0;
    // factory is a function pointer of the kind id names, passed as a plain pointer.
    virtual Result AddProcPtr(void* factory, ProcPtrID id) = 0;
};

// What the module's description entry point fills.
class ICollection
{
public:
    virtual ~ICollection() = default;
    // Null when the host has none to give.
    virtual IEffectDescriptor* NewDescriptor() = 0;
    virtual Result AddEffect(const char* effectID, IEffectDescriptor* descriptor) = 0;
    virtual Result SetManufacturerName(const char* name) = 0;
    virtual Result AddPackageName(const char* name) = 0;
    virtual Result SetPackageVersion(uint32_t version) = 0;
};

// The module's one export: fills the collection; 0 on success.
using GetEffectDescriptionsProc = Result (*)(ICollection* collection);
constexpr char kGetEffectDescriptionsName[] = "GetEffectDescriptions";
} // namespace Velmaro::Aax
