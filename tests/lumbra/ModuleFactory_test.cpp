// The module's entry points and factory, reached the way a host reaches them: by name from the loaded module.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <set>

#include "ModuleFixture.h"
#include "platform/DynamicLibrary.h"

using namespace LumbraTest;

namespace
{
using GetFactoryFunc = IPluginFactory* (*)();
using BoolFunc = bool (*)();

// The module opened directly (not through the shared fixture module), so these tests see every reference.
class ModuleEntry : public ::testing::Test
{
protected:
    // SetUp opens the module file itself and looks up ModuleEntry and GetPluginFactory by name. It
    // then calls ModuleEntry before any test asks for the factory. Any failed ASSERT here stops
    // SetUp, and the test body is then skipped.
    void SetUp() override
    {
        ASSERT_TRUE(library.Open(ModuleFile())) << library.GetError();
        auto entry = reinterpret_cast<bool (*)(void*)>(library.GetSymbol("ModuleEntry"));
        getFactory = reinterpret_cast<GetFactoryFunc>(library.GetSymbol("GetPluginFactory"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(getFactory, nullptr);
        // ModuleEntry is given a null handle and must still answer true.
        ASSERT_TRUE(entry(nullptr));
    }
    // ModuleExit is called once per test, pairing the ModuleEntry call in SetUp.
    void TearDown() override
    {
        auto exitFunc = reinterpret_cast<BoolFunc>(library.GetSymbol("ModuleExit"));
        ASSERT_NE(exitFunc, nullptr);
        EXPECT_TRUE(exitFunc());
    }

    // The handle opened in SetUp; every function pointer the tests call comes from it.
    Velmaro::Platform::DynamicLibrary library;
    GetFactoryFunc getFactory = nullptr;
};

// Names the module's dynamic symbol table defines with default visibility.
std::set<std::string> ExportedSymbols(const std::string& inPath)
{
    // Opening at the end makes tellg give the file size. A missing file gives -1, which max clamps
    // to 0, so the buffer is empty and the set comes back empty.
    std::ifstream in(inPath, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::set<std::string> names;
    // A file shorter than an ELF64 header, or one without the ELF magic, gives an empty set, which
    // the export test then reports as a mismatch.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    // Reads the i-th section header. A header lying past the end of the buffer comes back zeroed
    // (sh_type SHT_NULL), so the loop below skips it.
    auto section = [&](size_t i) {
        Elf64_Shdr s{};
        const size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof(s) <= bytes.size())
            std::memcpy(&s, bytes.data() + at, sizeof(s));
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i)
    {
        const Elf64_Shdr dynsym = section(i);
        if (dynsym.sh_type != SHT_DYNSYM)
            continue;
        // The dynamic symbol table's sh_link is the index of its string table section.
        const Elf64_Shdr strings = section(dynsym.sh_link);
        // Steps through whole Elf64_Sym entries; an entry that would cross the section's end is
        // not read.
        for (size_t at = dynsym.sh_offset; at + sizeof(Elf64_Sym) <= dynsym.sh_offset + dynsym.sh_size;
             at += sizeof(Elf64_Sym))
        {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + at, sizeof(symbol));
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols (imports), local bindings, hidden or protected visibility, and
            // names whose offset lies beyond the buffer are all dropped.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT ||
                strings.sh_offset + symbol.st_name >= bytes.size())
                continue;
            // The name runs as a C string up to its terminating zero inside the buffer.
            names.insert(bytes.c_str() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}
}

// The comparison is of whole sets, so a seventh exported name or a missing one both fail.
TEST(ModuleExports, OnlyTheEntryPoints)
{
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit",
                                            "InitDll",          "ExitDll",     "VSTPluginMain"};
    EXPECT_EQ(ExportedSymbols(ModuleFile()), expected);
}

// Each hook runs between SetUp's ModuleEntry and TearDown's ModuleExit.
TEST_F(ModuleEntry, InitAndExitHooksAnswerTrue)
{
    for (const char* name : {"InitDll", "ExitDll"})
    {
        auto hook = reinterpret_cast<BoolFunc>(library.GetSymbol(name));
        ASSERT_NE(hook, nullptr) << name;
        EXPECT_TRUE(hook()) << name;
    }
}

// getFactory hands over one reference, which owned() adopts so that IPtr releases it at the end. A
// null info pointer must get kInvalidArgument.
TEST_F(ModuleEntry, FactoryInformation)
{
    IPtr<IPluginFactory> factory = owned(getFactory());
    ASSERT_TRUE(factory);
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Velmaro");
    EXPECT_GT(std::strlen(info.url), 0u);
    EXPECT_GT(std::strlen(info.email), 0u);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
}

// Index 0 must be the processor and 1 the controller. Only the processor carries classFlags 1 and
// subcategories. Indexes 2 and -1 are out of range and must not answer kResultOk.
TEST_F(ModuleEntry, TwoClassesProcessorFirst)
{
    IPtr<IPluginFactory> factory = owned(getFactory());
    ASSERT_TRUE(factory);
    FUnknownPtr<IPluginFactory2> factory2(factory);
    ASSERT_TRUE(factory2);
    ASSERT_EQ(factory->countClasses(), 2);

    struct Expected
    {
        const FUID& cid;
        const char* category;
        uint32 classFlags;
        const char* subCategories;
    };
    const Expected expected[] = {{kProcessorCid, "Audio Module Class", 1, "Instrument|Synth"},
                                 {kControllerCid, "Component Controller Class", 0, ""}};
    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(i, &info), kResultOk);
        EXPECT_EQ(FUID::fromTUID(info.cid), expected[i].cid);
        EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(info.category, expected[i].category);
        EXPECT_STREQ(info.name, "Lumbra Q");

        PClassInfo2 info2{};
        ASSERT_EQ(factory2->getClassInfo2(i, &info2), kResultOk);
        EXPECT_EQ(FUID::fromTUID(info2.cid), expected[i].cid);
        EXPECT_EQ(info2.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(info2.category, expected[i].category);
        EXPECT_STREQ(info2.name, "Lumbra Q");
        EXPECT_EQ(info2.classFlags, expected[i].classFlags);
        EXPECT_STREQ(info2.subCategories, expected[i].subCategories);
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, "1.0.0.400");
        EXPECT_STREQ(info2.sdkVersion, "VST 3.5.2");
    }
    PClassInfo none{};
    EXPECT_NE(factory->getClassInfo(2, &none), kResultOk);
    EXPECT_NE(factory->getClassInfo(-1, &none), kResultOk);
    PClassInfo2 none2{};
    EXPECT_NE(factory2->getClassInfo2(2, &none2), kResultOk);
}

// addRef returns the new count. If the first call leaves n references, before is n+1 and release
// brings it back to n. The second call makes it n+1, so addRef now gives n+2 = before+1. The three
// releases undo that addRef, the second call's reference and the first call's.
TEST_F(ModuleEntry, SecondCallGivesTheSameFactoryWithOneMoreReference)
{
    IPluginFactory* first = getFactory();
    ASSERT_NE(first, nullptr);
    const uint32 before = first->addRef();
    first->release();
    IPluginFactory* second = getFactory();
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->addRef(), before + 1);
    first->release();
    second->release();
    first->release();
}

// A release answering 0 shows the first reference was the only one. The next getFactory must
// therefore build a fresh factory that can still create a processor.
TEST_F(ModuleEntry, ReleasedFactoryIsMadeAgain)
{
    // Once the host has released the factory, asking again must give a working one, not the freed object.
    IPluginFactory* first = getFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->release(), 0u);
    IPtr<IPluginFactory> again = owned(getFactory());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->countClasses(), 2);
    IPtr<IComponent> component;
    IComponent* raw = nullptr;
    ASSERT_EQ(again->createInstance(kProcessorCid.toTUID(), IComponent::iid, reinterpret_cast<void**>(&raw)),
              kResultOk);
    component = owned(raw);
    EXPECT_TRUE(component);
}

TEST_F(ModuleEntry, CreateInstanceAnswersTheAskedInterfaceOrNothing)
{
    IPtr<IPluginFactory> factory = owned(getFactory());
    ASSERT_TRUE(factory);
    struct Case
    {
        const FUID& cid;
        const TUID& iid;
        bool made;
    };
    const FUID unknown(1, 2, 3, 4);
    const Case cases[] = {
        {kProcessorCid, IComponent::iid, true},       {kProcessorCid, IAudioProcessor::iid, true},
        {kProcessorCid, IConnectionPoint::iid, true}, {kProcessorCid, IEditController::iid, false},
        {kControllerCid, IEditController::iid, true}, {kControllerCid, IConnectionPoint::iid, true},
        {kControllerCid, IComponent::iid, false},     {unknown, FUnknown::iid, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (&c - cases));
        // Starting from a non-null value shows that a refused creation writes null into the out
        // pointer rather than leaving it untouched.
        FUnknown* object = reinterpret_cast<FUnknown*>(0x1);
        const tresult result = factory->createInstance(c.cid.toTUID(), c.iid, reinterpret_cast<void**>(&object));
        if (c.made)
        {
            ASSERT_EQ(result, kResultOk);
            ASSERT_NE(object, nullptr);
            // The caller owns exactly one reference.
            object->addRef();
            // addRef followed by a release answering 1 means the count was 1 beforehand, which is
            // the caller's single reference. The next release drops it.
            EXPECT_EQ(object->release(), 1u);
            object->release();
        }
        else
        {
            EXPECT_NE(result, kResultOk);
            EXPECT_EQ(object, nullptr);
        }
    }
}

// The processor's getControllerClassId must name the controller class the factory lists at index
// 1.
TEST_F(ModuleEntry, ProcessorNamesTheControllerClass)
{
    IPtr<IPluginFactory> factory = owned(getFactory());
    IComponent* raw = nullptr;
    ASSERT_EQ(factory->createInstance(kProcessorCid.toTUID(), IComponent::iid, reinterpret_cast<void**>(&raw)),
              kResultOk);
    IPtr<IComponent> component = owned(raw);
    TUID controller{};
    ASSERT_EQ(component->getControllerClassId(controller), kResultOk);
    EXPECT_EQ(FUID::fromTUID(controller), kControllerCid);
}
