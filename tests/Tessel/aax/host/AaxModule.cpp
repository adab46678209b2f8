// The module side of the AAX test host: dlopen, the recording description fakes and the factories.

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/Tessel/aax/host/AaxHost.h"

namespace AaxTest
{
namespace
{
using namespace Velmaro::Aax;

std::string Quoted(const char* text)
{
    // Null prints unquoted as null, so the log tells it apart from an empty string, which prints
    // as "".
    return text == nullptr ? std::string("null") : "\"" + std::string(text) + "\"";
}

std::string Hex(uint32_t value)
{
    char text[16];
    // Lowercase hex with no padding, e.g. 255 prints as "0xff"; 16 bytes hold any 32-bit value.
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Every descriptor of one scan shares the line list and the description being filled; they live as long as the
// scan (the collection owns them).
struct Scan
{
    // Filled in place by the scan, which records both its lines and the pointers it keeps.
    Description* description;
    // Chooses which New* calls return null, to see how the module copes with a refusal.
    DescribeRefusals refusals;
    void Note(std::string line) { description->lines.push_back(std::move(line)); }
};

class RecordingPropertyMap : public IPropertyMap
{
public:
    explicit RecordingPropertyMap(Scan& scan) : mScan(scan) {}
    Result AddProperty(uint32_t id, int32_t value) override
    {
        // The value is cast to unsigned before printing, so -1 logs as "0xffffffff".
        mScan.Note("AddProperty " + std::to_string(id) + " " + Hex(static_cast<uint32_t>(value)));
        return kSuccess;
    }

private:
    Scan& mScan;
};

class RecordingComponent : public IComponentDescriptor
{
public:
    explicit RecordingComponent(Scan& scan) : mScan(scan) {}

    // Every Add call only journals and reports success.
    Result AddAudioIn(FieldIndex field) override { return Field("AddAudioIn", field); }
    Result AddAudioOut(FieldIndex field) override { return Field("AddAudioOut", field); }
    Result AddAudioBufferLength(FieldIndex field) override { return Field("AddAudioBufferLength", field); }
    Result AddSampleRate(FieldIndex field) override { return Field("AddSampleRate", field); }
    Result AddMIDINode(FieldIndex field, MidiNodeType type, const char* name, uint32_t channelMask) override
    {
        mScan.Note("AddMIDINode " + std::to_string(field) + " " + std::to_string(static_cast<uint32_t>(type)) + " " +
                   Quoted(name) + " " + Hex(channelMask));
        return kSuccess;
    }
    Result AddDataInPort(FieldIndex field, uint32_t size, DataPortType type) override
    {
        mScan.Note("AddDataInPort " + std::to_string(field) + " " + std::to_string(size) + " " +
                   std::to_string(static_cast<uint32_t>(type)));
        return kSuccess;
    }
    Result AddPrivateData(FieldIndex field, int32_t size, uint32_t options) override
    {
        mScan.Note("AddPrivateData " + std::to_string(field) + " " + std::to_string(size) + " " +
                   std::to_string(options));
        return kSuccess;
    }
    Result AddAuxOutputStem(FieldIndex field, uint32_t stemFormat, const char* name) override
    {
        mScan.Note("AddAuxOutputStem " + std::to_string(field) + " " + Hex(stemFormat) + " " + Quoted(name));
        return kSuccess;
    }
    IPropertyMap* NewPropertyMap() override
    {
        if (mScan.refusals.propertyMap)
        {
            mScan.Note("NewPropertyMap null");
            return nullptr;
        }
        mScan.Note("NewPropertyMap");
        // The component keeps each map it hands out, so the pointer stays valid as long as the
        // component, which the scan's collection owns.
        mMaps.push_back(std::make_unique<RecordingPropertyMap>(mScan));
        return mMaps.back().get();
    }
    Result AddProcessProc_Native(ProcessProc proc, IPropertyMap* properties, void* initProc, void* backgroundProc,
                                 uint32_t* selectorOut) override
    {
        // Logs only whether each pointer is set, so the description text does not depend on load
        // addresses.
        mScan.Note(std::string("AddProcessProc_Native proc=") + (proc != nullptr ? "1" : "0") +
                   " properties=" + (properties != nullptr ? "1" : "0") + " init=" + (initProc != nullptr ? "1" : "0") +
                   " background=" + (backgroundProc != nullptr ? "1" : "0") +
                   " selector=" + (selectorOut != nullptr ? "1" : "0"));
        // A later registration overwrites an earlier one, so the last process procedure wins; 1 is
        // written into the selector when one is given.
        mScan.description->processProc = proc;
        if (selectorOut != nullptr)
            *selectorOut = 1;
        return kSuccess;
    }

private:
    Result Field(const char* call, FieldIndex field)
    {
        // Shared line format for the single-field calls: the call name, then the field index.
        mScan.Note(std::string(call) + " " + std::to_string(field));
        return kSuccess;
    }

    Scan& mScan;
    std::vector<std::unique_ptr<RecordingPropertyMap>> mMaps;
};

class RecordingEffect : public IEffectDescriptor
{
public:
    explicit RecordingEffect(Scan& scan) : mScan(scan) {}

    IComponentDescriptor* NewComponentDescriptor() override
    {
        if (mScan.refusals.componentDescriptor)
        {
            mScan.Note("NewComponentDescriptor null");
            return nullptr;
        }
        mScan.Note("NewComponentDescriptor");
        mComponents.push_back(std::make_unique<RecordingComponent>(mScan));
        return mComponents.back().get();
    }
    Result AddName(const char* name) override
    {
        mScan.Note("AddName " + Quoted(name));
        return kSuccess;
    }
    Result AddCategory(uint32_t category) override
    {
        mScan.Note("AddCategory " + std::to_string(category));
        return kSuccess;
    }
    Result AddComponent(IComponentDescriptor* component) override
    {
        mScan.Note(component != nullptr ? "AddComponent" : "AddComponent null");
        return kSuccess;
    }
    Result AddProcPtr(void* factory, ProcPtrID id) override
    {
        mScan.Note("AddProcPtr " + std::to_string(static_cast<uint32_t>(id)) + (factory != nullptr ? "" : " null"));
        // Only the parameter and GUI factories are kept, the last one of each ID winning; other
        // IDs are only logged.
        if (id == ProcPtrID::kEffectParameters)
            mScan.description->effectFactory = factory;
        else if (id == ProcPtrID::kEffectGUI)
            mScan.description->guiFactory = factory;
        return kSuccess;
    }

private:
    Scan& mScan;
    std::vector<std::unique_ptr<RecordingComponent>> mComponents;
};

class RecordingCollection : public ICollection
{
public:
    explicit RecordingCollection(Scan& scan) : mScan(scan) {}

    IEffectDescriptor* NewDescriptor() override
    {
        if (mScan.refusals.descriptor)
        {
            mScan.Note("NewDescriptor null");
            return nullptr;
        }
        mScan.Note("NewDescriptor");
        mEffects.push_back(std::make_unique<RecordingEffect>(mScan));
        return mEffects.back().get();
    }
    Result AddEffect(const char* effectID, IEffectDescriptor* descriptor) override
    {
        mScan.Note("AddEffect " + Quoted(effectID) + (descriptor != nullptr ? "" : " null"));
        // The last AddEffect wins, and a null ID is stored as an empty string.
        mScan.description->effectID = effectID != nullptr ? effectID : "";
        return kSuccess;
    }
    Result SetManufacturerName(const char* name) override
    {
        mScan.Note("SetManufacturerName " + Quoted(name));
        return kSuccess;
    }
    Result AddPackageName(const char* name) override
    {
        mScan.Note("AddPackageName " + Quoted(name));
        return kSuccess;
    }
    Result SetPackageVersion(uint32_t version) override
    {
        mScan.Note("SetPackageVersion " + std::to_string(version));
        return kSuccess;
    }

private:
    Scan& mScan;
    std::vector<std::unique_ptr<RecordingEffect>> mEffects;
};
} // namespace

std::string Description::Text() const
{
    std::string text;
    // Each line ends with a newline, so no lines give an empty text.
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

AaxModule::AaxModule(const std::string& path) : mPath(path)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not mid-render.
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    mHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr)
    {
        const char* why = ::dlerror();
        mError = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return;
    }
    void* entry = ::dlsym(mHandle, kGetEffectDescriptionsName);
    // On any failure mError is set and mEntry stays null, so DescribeAgain returns an empty
    // description.
    if (entry == nullptr)
    {
        mError = path + " exports no " + std::string(kGetEffectDescriptionsName);
        return;
    }
    mEntry = reinterpret_cast<GetEffectDescriptionsProc>(entry);
    // This first scan's factories are the ones CreateEffect and CreateGUI use.
    mDescription = DescribeAgain();
}

AaxModule::~AaxModule()
{
    // Effects and GUIs made from this module run code inside the library, so they must be
    // destroyed before the module.
    if (mHandle != nullptr)
        ::dlclose(mHandle);
}

Description AaxModule::DescribeAgain(const DescribeRefusals& refusals) const
{
    // Each call builds a fresh description and leaves mDescription untouched.
    Description description;
    if (mEntry == nullptr)
        return description;
    Scan scan{&description, refusals};
    {
        RecordingCollection collection(scan);
        description.result = mEntry(&collection);
    }
    return description;
}

EffectParameters* AaxModule::CreateEffect() const
{
    if (mDescription.effectFactory == nullptr)
        return nullptr;
    // The stored pointer is called as a function taking no arguments and returning the effect.
    const auto factory = reinterpret_cast<EffectParameters* (*)()>(mDescription.effectFactory);
    return factory();
}

EffectGUI* AaxModule::CreateGUI() const
{
    if (mDescription.guiFactory == nullptr)
        return nullptr;
    const auto factory = reinterpret_cast<EffectGUI* (*)()>(mDescription.guiFactory);
    return factory();
}
} // namespace AaxTest
