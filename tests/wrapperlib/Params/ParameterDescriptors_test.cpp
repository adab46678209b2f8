/*
 * Tests ParameterDescriptor defaults and copies, and the ParameterDescriptors singleton that holds
 * two descriptor tables, a name index and an engine binding map. File parameters take ids from 0
 * upward in the order they are added; internal ones take 0x80000000 plus their index. A lookup of
 * an unknown id logs and returns a shared fallback descriptor. Each test kills and recreates the
 * singleton in SetUp and kills it again in TearDown, so no table carries over between tests. The
 * last test binds from several threads while another thread reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/wrapperlib/Params/ParamsTestLog.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"

using namespace Velmaro::WrapperLib;

namespace
{
ParameterDescriptor Named(const std::string& name, int32 processorIndex = -1)
{
    ParameterDescriptor descriptor;
    descriptor.mName = name;
    descriptor.mProcessorIndex = processorIndex;
    return descriptor;
}

class ParameterDescriptorsTest : public ParamsTest::LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        // Kill runs before GetInstance so the test starts with empty tables even if an earlier
        // test left an instance behind.
        ParameterDescriptors::Kill();
        mTables = ParameterDescriptors::GetInstance();
    }
    void TearDown() override
    {
        // Killing here leaves no instance for the next test's GetInstance to reuse.
        ParameterDescriptors::Kill();
        LoggedTest::TearDown();
    }

    // `vst` file parameters, `internal` internal ones, then `helpers` MIDI CC helpers.
    void Fill(int vst, int internal, int helpers = 0)
    {
        for (int i = 0; i < vst; ++i)
            mTables->AddVstDescriptor(Named("vst" + std::to_string(i), 0), false);
        for (int i = 0; i < internal; ++i)
            mTables->AddInternalDescriptor(Named("int" + std::to_string(i), 0));
        // Helpers go into the same vst table, with the flag set to true and the default processor
        // index -1, so their ids follow straight after the file parameters.
        for (int i = 0; i < helpers; ++i)
            mTables->AddVstDescriptor(Named("MIDI CC helper " + std::to_string(i) + " [1]"), true);
    }

    ParameterDescriptors* mTables = nullptr;
};

TEST_F(ParameterDescriptorsTest, FreshDescriptorDefaults)
{
    const ParameterDescriptor d;
    EXPECT_TRUE(d.mMidiAssignable);
    EXPECT_FALSE(d.mIsList);
    EXPECT_TRUE(d.mItems.empty());
    EXPECT_TRUE(d.mProcessorValues.empty());
    ASSERT_TRUE(d.mData.IsFloat());
    EXPECT_EQ(d.mData.GetFloat(), 0.5f);
    EXPECT_FALSE(d.mResetable);
    EXPECT_EQ(d.mResetValue, 0.5f);
    EXPECT_EQ(d.mVstFlags, 1);
    EXPECT_EQ(d.mName, "");
    // 7 is the number the unit table maps to "noUnit".
    EXPECT_EQ(d.mUnit, 7);
    EXPECT_EQ(d.mUnitName, "");
    EXPECT_EQ(d.mMapping.GetMin(), 0.0f);
    EXPECT_EQ(d.mMapping.GetMax(), 1.0f);
    EXPECT_EQ(d.mMapping.GetPrecision(), -1);
    EXPECT_EQ(d.mMapping.GetSecondPrecision(), -1);
    ASSERT_NE(d.mMapping.GetCurve(), nullptr);
    EXPECT_EQ(d.mMapping.GetCurve()->GetName(), "linear");
    EXPECT_EQ(d.mSingleId, -1);
    EXPECT_EQ(d.mVstUnitId, 0);
    // Three flag bits are set by default; the next two expectations name which ones are set and
    // which are clear.
    EXPECT_EQ(d.mFlags.to_ulong(), 0b0001011u);
    EXPECT_TRUE(d.HasFlag(kSavedInState) && d.HasFlag(kSavedInPreset) && d.HasFlag(kTransmittedToProcessor));
    EXPECT_FALSE(d.HasFlag(kSavedInPrefFile) || d.HasFlag(kResetOnLoad) || d.HasFlag(kSendAtEndLoading) ||
                 d.HasFlag(kNotSetModified));
    EXPECT_EQ(d.mProcessorIndex, -1);
    EXPECT_EQ(d.mProcessorParamName, "");
    EXPECT_EQ(d.mEngineParamIndex, -1);
    EXPECT_FALSE(d.mNotBoundToEngine);
}

TEST_F(ParameterDescriptorsTest, CopiesAreIndependentAndDumpReadsBack)
{
    ParameterDescriptor d = Named("Cutoff", 0);
    d.mProcessorParamName = "cutoff";
    d.mEngineParamIndex = 12;
    d.mData.SetData(nullptr, 8);
    // Dump shows the name and the binding as processor index, processor parameter name and engine
    // index.
    EXPECT_EQ(d.Dump(), "Name Cutoff , Bind {0, cutoff: 12}");

    ParameterDescriptor copy = d;
    // The copy owns its own ParamValue block, so writing its first byte leaves the original's
    // zero-filled block unchanged.
    copy.mData.GetData()[0] = 1;
    copy.mEngineParamIndex = 3;
    EXPECT_EQ(d.mData.GetData()[0], 0);
    EXPECT_EQ(d.mEngineParamIndex, 12);
    EXPECT_EQ(copy.mData.GetDataSize(), 8u);
    EXPECT_EQ(copy.Dump(), "Name Cutoff , Bind {0, cutoff: 3}");
}

TEST_F(ParameterDescriptorsTest, LookUpByIdAndByName)
{
    LogCategories({"internal"});
    Fill(3, 6);
    EXPECT_EQ(mTables->GetDescriptor(2).mName, "vst2");
    // Id 0x80000005 selects index 5 of the internal table.
    EXPECT_EQ(mTables->GetDescriptor(0x80000005).mName, "int5");
    EXPECT_EQ(mTables->mParamNames.at("vst1"), 1u);
    EXPECT_EQ(mTables->mParamNames.at("int0"), 0x80000000u);
    EXPECT_EQ(Logged(), "");

    // A later equal name replaces an earlier one.
    mTables->AddInternalDescriptor(Named("vst1"));
    // Adding an internal descriptor named "vst1" repoints that name to its id, 0x80000006 (index 6
    // after int0 to int5).
    EXPECT_EQ(mTables->mParamNames.at("vst1"), 0x80000006u);

    struct Case
    {
        uint32 id;
        const char* logged;
    };
    // Internal index 7 is one past the seven internal descriptors, and vst id 3 is one past the
    // three file ones; each log lists the id, any derived index and the table size.
    const Case unknown[] = {
        {0x80000007, "out of range internal param id \n[LOG] ## inId = 2147483655\n[LOG] ## id = 7\n"
                     "[LOG] ## mInternalParamDescriptors.size() = 7"},
        {3, "out of range vst param id \n[LOG] ## inId = 3\n[LOG] ## mVstParamDescriptors.size() = 3"},
    };
    for (const Case& c : unknown)
    {
        SCOPED_TRACE(c.id);
        ClearLog();
        const ParameterDescriptor& fallback = mTables->GetDescriptor(c.id);
        // Every unknown id yields a reference to the one mFallbackDescriptor member, whose name is
        // empty.
        EXPECT_EQ(&fallback, &mTables->mFallbackDescriptor);
        EXPECT_EQ(fallback.mName, "");
        EXPECT_TRUE(WasLogged(c.logged)) << Logged();
        EXPECT_TRUE(WasLogged("[ Velmaro::WrapperLib::ParameterDescriptors::GetDescriptor ] "));
    }
}

TEST_F(ParameterDescriptorsTest, FirstMidiHelperFollowsTheFileParameters)
{
    LogNothing();
    // With nothing written, the unset index reads as -1 without throwing; with "internal" at
    // debug, the same call throws.
    EXPECT_EQ(mTables->GetFirstMIDICCHelperVstIndex(), -1);
    LogCategories({"internal"});
    EXPECT_THROW(mTables->GetFirstMIDICCHelperVstIndex(), std::logic_error);
    EXPECT_TRUE(WasLogged("First midi helper index is not initialized ")) << Logged();

    Fill(10, 0, 3);
    // The first helper index equals the number of file parameters added before it, here 10.
    EXPECT_EQ(mTables->GetFirstMIDICCHelperVstIndex(), 10);
    EXPECT_EQ(mTables->GetDescriptor(10).mName, "MIDI CC helper 0 [1]");
    EXPECT_EQ(mTables->mVersion[0], 255);
}

TEST_F(ParameterDescriptorsTest, EngineBindingRecordsThePairWhateverFollows)
{
    LogCategories({"internal"});
    Fill(2, 2);
    mTables->mVstParamDescriptors[1].mProcessorIndex = 1;

    struct Case
    {
        const char* name;
        uint32 id;
        int32 processor;
        int32 engineIndex;
        bool result;
        const char* logged;
    };
    // Binding succeeds only when the descriptor's processor index matches: descriptor 1 was moved
    // to processor 1, and ids 9 and 0x80000002 are past their tables.
    const Case cases[] = {
        {"own processor", 0, 0, 12, true, nullptr},
        {"internal, own processor", 0x80000001, 0, 13, true, nullptr},
        {"other processor", 1, 0, 14, false, "bad processor id for this paramid"},
        {"beyond the vst table", 9, 0, 15, false, "out of range vst param id "},
        {"beyond the internal table", 0x80000002, 0, 16, false, "out of range internal param id "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearLog();
        EXPECT_EQ(mTables->SetDescriptorPlugInsBinding(c.id, c.processor, c.engineIndex), c.result);
        uint32 bound = 0;
        // Even a refused binding leaves the (processor, engine index) pair mapped to the id, so
        // the lookup succeeds in every case.
        EXPECT_TRUE(mTables->GetBoundParamId(c.processor, c.engineIndex, bound));
        EXPECT_EQ(bound, c.id);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(WasLogged(c.logged)) << Logged();
            EXPECT_TRUE(WasLogged("Velmaro::WrapperLib::ParameterDescriptors::SetDescriptorPlugInsBinding"));
        }
    }
    EXPECT_EQ(mTables->GetDescriptor(0).mEngineParamIndex, 12);
    EXPECT_EQ(mTables->GetDescriptor(0x80000001).mEngineParamIndex, 13);
    // Only successful bindings write mEngineParamIndex, so descriptor 1 keeps its default of -1.
    EXPECT_EQ(mTables->GetDescriptor(1).mEngineParamIndex, -1);
    uint32 none = 77;
    // An unbound engine index returns false and leaves the output at 77.
    EXPECT_FALSE(mTables->GetBoundParamId(0, 99, none));
    EXPECT_EQ(none, 77u);
}

TEST_F(ParameterDescriptorsTest, InstancesBindingTheSameTablesWhileOthersRead)
{
    Fill(64, 8);
    auto bindAll = [this] {
        for (uint32 i = 0; i < 64; ++i)
            mTables->SetDescriptorPlugInsBinding(i, 0, static_cast<int32>(i + 100));
        for (uint32 i = 0; i < 8; ++i)
            mTables->SetDescriptorPlugInsBinding(InternalParamIds::MakeInternalParamId(i), 0,
                                                 static_cast<int32>(i + 200));
    };
    // The first binding runs before the reader starts, so every pair the reader checks already
    // exists and the concurrent rebinds write the same values.
    bindAll();

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop.load())
        {
            for (uint32 i = 0; i < 64; ++i)
            {
                uint32 id = 0;
                // Any failed lookup, or any mismatch between the map and the descriptor, during
                // rebinding counts as wrong.
                if (!mTables->GetBoundParamId(0, static_cast<int32>(i + 100), id) || id != i ||
                    mTables->GetDescriptor(i).mEngineParamIndex != static_cast<int32>(i + 100))
                    ++wrong;
            }
        }
    });
    std::vector<std::thread> binders;
    for (int t = 0; t < 4; ++t)
        binders.emplace_back(bindAll);
    for (auto& binder : binders)
        binder.join();
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // 64 file and 8 internal bindings: binding the same pairs five times adds no entries.
    EXPECT_EQ(mTables->mPlugInsBindings.size(), 72u);
}
}
