/*
 * Tests the plug-in factory in three areas. Registration must reject a duplicate class id or a
 * null create function. The info getters are checked in both class-info forms, including index and
 * null-pointer checks. createInstance is checked for each kind of failure, and getModuleFactory
 * must share one factory through a slot while references are held. A global counter records how
 * many times the component create function ran, so the tests can check which create paths were
 * reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/vst3/PluginFactory.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/vstcomponent.h"

using namespace Steinberg;

namespace
{
const FUID kFirst(1, 2, 3, 4);
const FUID kSecond(5, 6, 7, 8);
int gCreated = 0;

FUnknown* CreateComponent(void*)
{
    ++gCreated;
    // Converting through IComponent picks one FUnknown base of the multiply derived component, so
    // the returned pointer is a valid interface pointer.
    return static_cast<Vst::IComponent*>(new Vst::Component);
}
FUnknown* CreateNothing(void*)
{
    return nullptr;
}
FUnknown* CreateThrowing(void*)
{
    throw std::runtime_error("no");
}

PFactoryInfo Info()
{
    return PFactoryInfo("Velmaro", "https://example.invalid", "mail@example.invalid", PFactoryInfo::kUnicode);
}

PClassInfo2 ClassInfo(const FUID& id, const char* category, const char* name)
{
    // Arguments after the name are class flags 1, the subcategories, an empty vendor, the class
    // version and the SDK version that the tests read back.
    return PClassInfo2(id.toTUID(), PClassInfo::kManyInstances, category, name, 1, "Instrument|Synth", "", "1.0.0.400",
                       "VST 3.5.2");
}

void RegisterTwo(CPluginFactory& f)
{
    f.registerClass(ClassInfo(kFirst, "Audio Module Class", "First"), &CreateComponent);
    f.registerClass(ClassInfo(kSecond, "Component Controller Class", "Second"), &CreateNothing);
}
}

TEST(CPluginFactory, ListsClassesInOrderWithBothInfoForms)
{
    // false adopts the initial reference without adding one, so the factory is released when f
    // goes out of scope.
    IPtr<CPluginFactory> f(new CPluginFactory(Info()), false);
    RegisterTwo(*f);
    EXPECT_FALSE(f->registerClass(ClassInfo(kFirst, "Again", "Dup"), &CreateComponent)); // duplicate id
    EXPECT_FALSE(f->registerClass(ClassInfo(FUID(9, 9, 9, 9), "X", "X"), nullptr));      // no create function
    ASSERT_EQ(f->countClasses(), 2);

    PFactoryInfo fi;
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Velmaro");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);

    PClassInfo ci;
    ASSERT_EQ(f->getClassInfo(1, &ci), kResultOk);
    EXPECT_TRUE(FUID::fromTUID(ci.cid) == kSecond);
    EXPECT_STREQ(ci.category, "Component Controller Class");
    EXPECT_STREQ(ci.name, "Second");

    PClassInfo2 ci2;
    ASSERT_EQ(f->getClassInfo2(0, &ci2), kResultOk);
    EXPECT_TRUE(FUID::fromTUID(ci2.cid) == kFirst);
    EXPECT_EQ(ci2.cardinality, PClassInfo::kManyInstances);
    EXPECT_EQ(ci2.classFlags, 1u);
    EXPECT_STREQ(ci2.subCategories, "Instrument|Synth");
    EXPECT_STREQ(ci2.version, "1.0.0.400");
    EXPECT_STREQ(ci2.sdkVersion, "VST 3.5.2");

    // -1 and 2 lie just outside the valid indices 0 and 1 of the two registered classes.
    for (int32 bad : {-1, 2})
    {
        EXPECT_EQ(f->getClassInfo(bad, &ci), kInvalidArgument);
        EXPECT_EQ(f->getClassInfo2(bad, &ci2), kInvalidArgument);
    }
    EXPECT_EQ(f->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);

    FUnknownPtr<IPluginFactory2> asV2(static_cast<IPluginFactory*>(f.get()));
    EXPECT_TRUE(asV2);
}

TEST(CPluginFactory, CreateInstanceAnswersTheInterfaceOrAClearFailure)
{
    IPtr<CPluginFactory> f(new CPluginFactory(Info()), false);
    RegisterTwo(*f);
    f->registerClass(ClassInfo(FUID(7, 7, 7, 7), "Throws", "T"), &CreateThrowing);

    // obj starts as a non-null dummy, so the tests can see that createInstance writes null on
    // every failure.
    void* obj = reinterpret_cast<void*>(1);
    gCreated = 0;
    ASSERT_EQ(f->createInstance(kFirst.toTUID(), Vst::IComponent::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // The created component must be released here, because the test holds its only reference.
    static_cast<Vst::IComponent*>(obj)->release();

    struct Case
    {
        FUID cid;
        const TUID& iid;
        tresult expected;
    };
    const Case cases[] = {
        {kFirst, Vst::IEditController::iid, kNoInterface}, // made, but not that interface (and released)
        {kSecond, FUnknown::iid, kOutOfMemory},            // create function answers null
        {FUID(7, 7, 7, 7), FUnknown::iid, kOutOfMemory},   // create function throws
        {FUID(3, 3, 3, 3), FUnknown::iid, kNoInterface},   // unknown class
    };
    for (const auto& c : cases)
    {
        obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(f->createInstance(c.cid.toTUID(), c.iid, &obj), c.expected);
        EXPECT_EQ(obj, nullptr);
    }
    // Two counted creations: the successful call above and the kFirst case asking for
    // IEditController. The other cases never reach CreateComponent.
    EXPECT_EQ(gCreated, 2);
    EXPECT_EQ(f->createInstance(nullptr, FUnknown::iid, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(kFirst.toTUID(), FUnknown::iid, nullptr), kInvalidArgument);
}

TEST(GetModuleFactory, SameFactoryWhileHeldAndANewOneAfterTheLastRelease)
{
    // The module-wide slot that getModuleFactory fills when it makes a factory and that the
    // factory's destructor clears.
    CPluginFactory* slot = nullptr;
    IPluginFactory* a = getModuleFactory(slot, Info(), &RegisterTwo);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(slot, a);
    IPluginFactory* b = getModuleFactory(slot, Info(), &RegisterTwo);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->countClasses(), 2); // registered once, not again
    EXPECT_EQ(b->release(), 1u);     // the second call added exactly one reference
    EXPECT_EQ(a->release(), 0u);
    EXPECT_EQ(slot, nullptr); // the destructor cleared the module's pointer

    IPluginFactory* c = getModuleFactory(slot, Info(), &RegisterTwo);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->countClasses(), 2);
    c->release();
    EXPECT_EQ(slot, nullptr);

    // A registration function that throws yields no factory, and the slot stays empty for the next
    // call.
    auto throwing = [](CPluginFactory&) { throw std::runtime_error("broken"); };
    EXPECT_EQ(getModuleFactory(slot, Info(), throwing), nullptr);
    EXPECT_EQ(slot, nullptr);
}
