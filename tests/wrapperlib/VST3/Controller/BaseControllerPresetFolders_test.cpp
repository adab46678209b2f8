// Where the edit controller's preset store reads and writes, and its state calls beside a refresh.

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "log/Resources.h"
#include "public.sdk/source/common/memorystream.h"
#include "wrapperlib/src/VST3/PresetStore/PresetManager.h"

using namespace ControllerTest;
using Velmaro::JuceVelmaroLib::PresetData;
using Velmaro::JuceVelmaroLib::PresetDataId;

namespace
{
// Gives every test a user preset folder under the suite's own data home, emptied before each test
// so that presets saved by one test are not found by the next.
class PresetFolderTest : public ControllerFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The base suite set-up runs first, because the data home is built from its sDir.
        ControllerFixture::SetUpTestSuite();
        // This program's own user data folder: nothing is shared with other test programs or runs.
        ::setenv("XDG_DATA_HOME", (sDir->Path() + "/data").c_str(), 1);
    }

    void SetUp() override
    {
        ControllerFixture::SetUp();
        mUserPresets = Velmaro::Resources::GetInstance()->GetUserDataFolder() + "preset";
        // If the user data folder added nothing before "preset", remove_all would run on a
        // relative path, so the test stops here instead.
        ASSERT_NE(mUserPresets, "preset");
        // The folder may not exist yet, so a failed removal is not an error.
        std::error_code ignored;
        std::filesystem::remove_all(mUserPresets, ignored);
    }

    std::string mUserPresets;
};

TEST_F(PresetFolderTest, UserPresetsLiveInTheUserDataFolderAndThoseInTheBundleMoveThere)
{
    PresetData old;
    old.mId = PresetDataId("Keys", "Old", "Unknown", false);
    old.mVstValues["Volume"] = 0.4f;
    // Written into the bundle's preset folder before the controller starts, so that starting it
    // has a user preset to move.
    ASSERT_TRUE(old.SaveToFile(L().mPresets));

    // Starting moves the preset to User/Old/Keys in the user folder, and no User folder is left in
    // the bundle.
    BaseController* controller = Started();
    auto* store = controller->GetPresetManager();
    EXPECT_EQ(store->mUserPresetFolder, mUserPresets);
    EXPECT_TRUE(std::filesystem::is_regular_file(mUserPresets + "/User/Old/Keys"));
    EXPECT_FALSE(std::filesystem::exists(L().mPresets + "/User"));
    PresetData found;
    EXPECT_TRUE(store->mPresets.Find("Old", "Keys", found));
    EXPECT_TRUE(store->mPresets.Find("Demo", "Init", found));

    PresetData target;
    target.mId = PresetDataId("Pad", "Mine", "Unknown", false);
    ASSERT_TRUE(store->SaveCurrentAsPreset(target));
    EXPECT_TRUE(std::filesystem::is_regular_file(mUserPresets + "/User/Mine/Pad"));
    EXPECT_FALSE(std::filesystem::exists(L().mPresets + "/User"));
}

TEST_F(PresetFolderTest, GetStateOnAHostThreadWhileTheEditorRefreshesThePresets)
{
    BaseController* controller = Started();
    auto* store = controller->GetPresetManager();
    // A current preset whose texts live on the heap: every refresh frees and makes them anew.
    PresetData target;
    target.mId = PresetDataId(std::string(40, 'p'), std::string(40, 'b'), std::string(40, 't'), false);
    ASSERT_TRUE(store->SaveCurrentAsPreset(target));

    constexpr int kRounds = 100;
    std::atomic<int> states{0};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread host([&] {
        while (!stop.load())
        {
            IPtr<MemoryStream> stream = owned(new MemoryStream());
            if (controller->getState(stream) != kResultOk)
                ++failures;
            ++states;
        }
    });
    // At least kRounds refreshes are made, and refreshing goes on until the host thread has
    // finished kRounds getState calls, so the two run side by side.
    for (int refreshes = 0; refreshes < kRounds || states.load() < kRounds; ++refreshes)
        store->RefreshPresets();
    stop = true;
    host.join();
    EXPECT_EQ(failures.load(), 0);
    // The current preset id comes through every refresh unchanged.
    EXPECT_EQ(store->GetCurrentPresetCopy().mId, target.mId);
}
} // namespace
