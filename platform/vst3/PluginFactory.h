#pragma once
// A plug-in factory (IPluginFactory2) that the SDK subset shipped with JUCE lacks: it holds the factory
// information and a list of classes, each with its extended class information and a create function.

#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace Steinberg
{

class CPluginFactory : public IPluginFactory2
{
public:
    // Answers a new object with one reference (the caller's), or null when it could not be made.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();

    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Adds a class. Refused (false) without a create function or when the class id is already listed.
    bool registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;

    // Ties the factory to the module's one factory pointer: the destructor clears it (when it still points
    // here), so a host that released the factory and asks again gets a new one instead of a freed object.
    void setModuleSlot(CPluginFactory** slot) { mSlot = slot; }

    // IPluginFactory
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
    int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;
    // IPluginFactory2
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;

    DECLARE_FUNKNOWN_METHODS

private:
    struct ClassEntry
    {
        PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    const ClassEntry* entryAt(int32 index) const;

    PFactoryInfo mFactoryInfo;
    std::vector<ClassEntry> mClasses;
    CPluginFactory** mSlot = nullptr;
};

// What a module's GetPluginFactory does: the first call makes the factory, lets `registerClasses` fill it
// and keeps it in `slot` (cleared again by the factory's destructor); later calls add a reference to the
// same factory. Meant for the host's main thread, as GetPluginFactory is.
IPluginFactory* getModuleFactory(CPluginFactory*& slot, const PFactoryInfo& info,
                                 void (*registerClasses)(CPluginFactory& factory));

} // namespace Steinberg
