/*
 * Implements a reference-counted VST3 class factory. Classes are added with registerClass before a
 * host sees the factory, and the IPluginFactory calls then read that list either by index
 * (getClassInfo, getClassInfo2) or by class id (createInstance). createInstance makes an object
 * through the entry's create function, asks it for the requested interface and drops the creation
 * reference, so the caller's reference comes from the interface query. getModuleFactory keeps one
 * factory per module in a slot the caller owns, and the destructor clears that slot so the next
 * call builds a fresh factory.
 */
#include "platform/vst3/PluginFactory.h"

#include <cstring>

namespace Steinberg
{

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : mFactoryInfo(info)
{
    FUNKNOWN_CTOR
}

CPluginFactory::~CPluginFactory()
{
    // The slot is cleared only while it still names this factory; if another factory has since
    // been stored there, that one is left alone.
    if (mSlot != nullptr && *mSlot == this)
        *mSlot = nullptr;
    FUNKNOWN_DTOR
}

IMPLEMENT_REFCOUNT(CPluginFactory)

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // FUnknown is answered with the IPluginFactory pointer. Each QUERY_INTERFACE returns from the
    // method on a match, so reaching the lines below means no listed id matched.
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
    *obj = nullptr;
    return kNoInterface;
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context)
{
    // Duplicates are detected by class id alone, whatever the rest of the class information says.
    if (create == nullptr || isClassRegistered(FUID::fromTUID(info.cid)))
        return false;
    mClasses.push_back(ClassEntry{info, create, context});
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const
{
    for (const auto& entry : mClasses)
        if (FUnknownPrivate::iidEqual(entry.info.cid, cid.toTUID()))
            return true;
    return false;
}

const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const
{
    // Negative and past-the-end indexes give null, which both info getters turn into
    // kInvalidArgument.
    if (index < 0 || index >= static_cast<int32>(mClasses.size()))
        return nullptr;
    return &mClasses[static_cast<size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr)
        return kInvalidArgument;
    *info = mFactoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32>(mClasses.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* entry = entryAt(index);
    if (info == nullptr || entry == nullptr)
        return kInvalidArgument;
    *info = PClassInfo();
    std::memcpy(info->cid, entry->info.cid, sizeof(TUID));
    info->cardinality = entry->info.cardinality;
    std::memcpy(info->category, entry->info.category, sizeof(info->category));
    std::memcpy(info->name, entry->info.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* entry = entryAt(index);
    if (info == nullptr || entry == nullptr)
        return kInvalidArgument;
    *info = entry->info;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return kInvalidArgument;
    // The first entry whose class id matches is used; registerClass keeps ids unique.
    for (const auto& entry : mClasses)
    {
        if (!FUnknownPrivate::iidEqual(entry.info.cid, cid))
            continue;
        FUnknown* instance = nullptr;
        try
        {
            instance = entry.create(entry.context);
        }
        catch (...)
        {
            // A create function that throws is treated like one that answers null.
            instance = nullptr;
        }
        // A null instance is reported as kOutOfMemory, whatever the create function's reason was.
        if (instance == nullptr)
            return kOutOfMemory;
        const tresult result = instance->queryInterface(iid, obj);
        // Drops the reference the create function handed over. On success the object lives on
        // through the reference queryInterface put in *obj; on failure the factory keeps no
        // reference of its own.
        instance->release();
        if (result != kResultOk)
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    // No registered class has this id.
    return kNoInterface;
}

IPluginFactory* getModuleFactory(CPluginFactory*& slot, const PFactoryInfo& info,
                                 void (*registerClasses)(CPluginFactory& factory))
{
    // Later calls hand out the same factory with one more reference for the caller.
    if (slot != nullptr)
    {
        slot->addRef();
        return slot;
    }
    auto* factory = new CPluginFactory(info);
    try
    {
        if (registerClasses != nullptr)
            registerClasses(*factory);
    }
    catch (...)
    {
        // Releases the only reference, which deletes the half-filled factory; the slot was never
        // set, so the next call tries again from scratch.
        factory->release();
        return nullptr;
    }
    // The slot is tied only after registration succeeded, so a factory that failed never touches
    // it in its destructor.
    factory->setModuleSlot(&slot);
    // The slot adds no reference of its own: the first caller's reference from new keeps the
    // factory alive, and the destructor nulls the slot when the last release deletes it.
    slot = factory;
    return factory;
}

} // namespace Steinberg
