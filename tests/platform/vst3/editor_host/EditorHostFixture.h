#pragma once

// The fixture of the editor host's tests: the host, on a private copy of the built bundle whose user data folder
// (what the plug-in writes: a learned assignment, presets, the live map) stays with the test. The host stops
// before the copy goes. Each step reports its failure and answers null or false.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace lumbra_editor_host
{
class EditorHostFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        mCopy = std::make_unique<BundleCopy>(lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE"),
                                             std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/testtmp");
        ASSERT_FALSE(mCopy->Path().empty());
        ASSERT_EQ(::setenv("XDG_DATA_HOME", mCopy->UserDataPath().c_str(), 1), 0);
    }

    void TearDown() override
    {
        mHost.Stop();
        mCopy.reset();
    }

    // The host started on the private copy, the pointer parked away from where editors open.
    bool StartOnCopy()
    {
        if (!mHost.Start(mCopy->Path()))
        {
            ADD_FAILURE() << mHost.Error();
            return false;
        }
        mHost.ParkPointer();
        return true;
    }

    EditorInstance* NewInstance()
    {
        EditorInstance* editor = mHost.AddInstance();
        if (editor == nullptr)
            ADD_FAILURE() << mHost.Error();
        return editor;
    }

    bool OpenEditor(EditorInstance& inEditor, ParentKind inKind = ParentKind::Plain)
    {
        OpenTimes times;
        if (inEditor.Open(&times, inKind))
            return true;
        ADD_FAILURE() << inEditor.Error();
        return false;
    }

    // A new instance with its editor open.
    EditorInstance* AddAndOpen(ParentKind inKind = ParentKind::Plain)
    {
        EditorInstance* editor = NewInstance();
        return editor != nullptr && OpenEditor(*editor, inKind) ? editor : nullptr;
    }

    // The host started on the private copy, with one instance whose editor is open.
    EditorInstance* StartAndOpen(ParentKind inKind = ParentKind::Plain)
    {
        return StartOnCopy() ? AddAndOpen(inKind) : nullptr;
    }

    // Pumps until the host heard the last gesture end (a drag's release reached the controller); false only
    // after a hang.
    bool GestureEnded(EditorInstance& inEditor)
    {
        return mHost.PumpUntil(
            [&] {
                const std::vector<Gesture> gestures = inEditor.Handler().Gestures();
                return !gestures.empty() && gestures.back().kind == Gesture::Kind::End;
            },
            static_cast<int>(lumbra_test::kHangBound.count()));
    }

    std::unique_ptr<BundleCopy> mCopy;
    EditorHost mHost;
};
} // namespace lumbra_editor_host
