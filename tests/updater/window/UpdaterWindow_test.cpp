// The "Auto Update" window over a scripted engine, in a virtual X server: what a failed start leaves (nothing),
// what a started window shows, its timer driving the engine, an engine error inside a callback ending the flow,
// and the buttons. A screenshot of the started window is kept under build/test-artifacts/updater/.

#include "updater/src/UpdaterWindow.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ScreenShot.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "tests/updater/support/FakeUpdateDriver.h"
#include "updater/src/UpdaterLookAndFeel.h"

namespace
{
using lumbra_test::updater::FakeUpdateDriver;
using Velmaro::Updater::UpdaterWindow;
using Velmaro::Updater::UpdateStatus;

class UpdaterWindowTest : public ::testing::Test
{
protected:
    UpdaterWindowTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel(&mLook);
        auto driver = std::make_unique<FakeUpdateDriver>();
        mDriver = driver.get();
        mWindow = std::make_unique<UpdaterWindow>("S", std::move(driver));
    }
    ~UpdaterWindowTest() override
    {
        mWindow.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    // Runs the message loop until `done` holds and answers it; the bound only ends a hang.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return lumbra_test::WaitUntil(done, lumbra_test::kHangBound,
                                      [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(10); });
    }

    static bool QuitAsked() { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }

    juce::String Message() const { return mWindow->GetPanel().GetMessageLabel().getText(); }

    lumbra_test::updater::UpdaterLogSession mLog;
    juce::ScopedJuceInitialiser_GUI mJuce;
    Velmaro::Updater::UpdaterLookAndFeel mLook;
    FakeUpdateDriver* mDriver = nullptr;
    std::unique_ptr<UpdaterWindow> mWindow;
};

TEST_F(UpdaterWindowTest, FailedStartShowsNothing)
{
    mDriver->product.status = UpdateStatus::Unknown;
    EXPECT_FALSE(mWindow->Start());
    EXPECT_FALSE(mWindow->isOnDesktop());
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_TRUE(mDriver->listeners.empty());
    EXPECT_FALSE(mDriver->Called("LaunchDownload S force"));
}

TEST_F(UpdaterWindowTest, StartedWindowShowsTheDownloadAndTicks)
{
    mDriver->product.downloadProgress = 0.5;
    ASSERT_TRUE(mWindow->Start());
    EXPECT_TRUE(mWindow->isOnDesktop());
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_TRUE(mWindow->isAlwaysOnTop());
    EXPECT_TRUE(mWindow->isUsingNativeTitleBar());
    EXPECT_EQ(mWindow->getName(), "Auto Update");
    EXPECT_EQ(mWindow->getContentComponent(), &mWindow->GetPanel());
    EXPECT_EQ(mWindow->GetPanel().getBounds(), juce::Rectangle<int>(0, 0, 300, 100));
    EXPECT_EQ(mDriver->listeners.size(), 1U);
    EXPECT_EQ(Message(), "Downloading latest version...");

    mDriver->product.status = UpdateStatus::DownloadInProgress;
    ASSERT_TRUE(PumpUntil([this] { return mWindow->GetPanel().GetProgress() == 0.5; }));
    EXPECT_TRUE(mDriver->Called("UpdateStates"));
    EXPECT_TRUE(mDriver->Called("ProcessCompletedInstallers"));

    // What a user sees: the window with the bar filling (the bar follows its value on its own timer).
    const juce::Point<int> probe = mWindow->GetPanel().getScreenPosition() + juce::Point<int>(12, 60);
    lumbra_test::ScreenShot shot;
    EXPECT_TRUE(PumpUntil([&shot, probe] {
        return shot.Take() && lumbra_test::Near(shot.At(probe.x, probe.y), {0xAD, 0xD8, 0xE6}, 8);
    })) << shot.Error()
        << " " << shot.At(probe.x, probe.y);
    const std::string folder = std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/test-artifacts/updater";
    std::filesystem::create_directories(folder);
    shot.SavePng(folder + "/window_downloading.png");

    mWindow->Stop();
    EXPECT_TRUE(mDriver->listeners.empty());
}

TEST_F(UpdaterWindowTest, EngineErrorInACallbackIsLoggedAndEndsTheFlow)
{
    ASSERT_TRUE(mWindow->Start());
    mDriver->onUpdateStates = [] { throw std::runtime_error("engine broke"); };
    // Said first and left to be read; the program ends by itself once the count-down has run.
    ASSERT_TRUE(PumpUntil([this] { return Message() == "Update failed."; }));
    EXPECT_FALSE(QuitAsked());
    ASSERT_TRUE(PumpUntil([] { return QuitAsked(); }));
    EXPECT_EQ(Message(), "Update failed.");
    EXPECT_TRUE(mLog.WaitForLine("Update window: timer failed: engine broke", lumbra_test::kHangBound));
}

TEST_F(UpdaterWindowTest, EngineErrorAfterTheLaunchShowsTheButtons)
{
    ASSERT_TRUE(mWindow->Start());
    mDriver->Change(UpdateStatus::InstallerAvailable);
    mDriver->product.status = UpdateStatus::InstallInProgress;
    mDriver->onRefresh = [] { throw std::runtime_error("refresh broke"); };
    mDriver->onUpdateStates = [this] {
        mDriver->onUpdateStates = nullptr;
        mDriver->Change(UpdateStatus::Error);
    };
    ASSERT_TRUE(PumpUntil([this] { return mWindow->GetPanel().GetQuitButton().isVisible(); }));
    EXPECT_EQ(Message(), "Install failed.");
    EXPECT_FALSE(mWindow->GetPanel().GetProgressBar().isVisible());

    // "Launch Installer" whose refresh throws: logged, the failure shown again, nothing launched, no quit.
    mDriver->calls.clear();
    const_cast<juce::TextButton&>(mWindow->GetPanel().GetLaunchInstallerButton()).triggerClick();
    ASSERT_TRUE(PumpUntil([this] { return mDriver->Called("RefreshProduct S"); }));
    EXPECT_FALSE(mDriver->Called("LaunchInstaller S interactive"));
    EXPECT_TRUE(mLog.WaitForLine("Update window: launch installer failed: refresh broke", lumbra_test::kHangBound));
    EXPECT_TRUE(mWindow->isAlwaysOnTop());
    EXPECT_FALSE(QuitAsked());

    // Accepted: the window lets the installer's own window come in front.
    mDriver->onRefresh = nullptr;
    const_cast<juce::TextButton&>(mWindow->GetPanel().GetLaunchInstallerButton()).triggerClick();
    ASSERT_TRUE(PumpUntil([this] { return mDriver->Called("LaunchInstaller S interactive"); }));
    EXPECT_FALSE(mWindow->isAlwaysOnTop());

    const_cast<juce::TextButton&>(mWindow->GetPanel().GetQuitButton()).triggerClick();
    EXPECT_TRUE(PumpUntil([] { return QuitAsked(); }));
    EXPECT_FALSE(mWindow->IsRelaunchRequested());
}
} // namespace
