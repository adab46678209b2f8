#pragma once

// Shared by the editor view's tests: a real edit controller, initialised on the demo contents file and a
// skin of the test's own, that builds its views through the editor.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucedwrapperlib/src/JucedBaseView.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/VST3/BaseController.h"

namespace EditorViewTest
{
using Velmaro::JucedWrapperLib::JucedBaseView;
using Velmaro::WrapperLib::BaseController;

// A skin whose root is 500 x 250 with one panel in it.
inline std::string SmallSkin()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rootnode><components x=\"0\" y=\"0\" w=\"500\" h=\"250\">\n"
           "  <smartcomponent title=\"Panel\" x=\"20\" y=\"30\" w=\"200\" h=\"100\" bg-color=\"ff204080\"/>\n"
           "</components></rootnode>\n";
}

class EditorViewFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sFolder = new lumbra_test::TempFolder();
        // A user data folder of this process's own (test programs run side by side).
        ::setenv("XDG_DATA_HOME", (sFolder->Path() + "/data").c_str(), 1);
        std::filesystem::create_directories(sFolder->Path() + "/resources");
        std::filesystem::copy_file(lumbra_test::DemoResource("lumbra_vst3.xml"),
                                   sFolder->Path() + "/resources/lumbra_vst3.xml");
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }

    void SetUp() override
    {
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        mLog = std::make_unique<lumbra_test::LogCapture>(std::vector<std::string>{"gui", "description", "view"});
        BaseController::SetViewFactory(&JucedBaseView::Create);
    }

    void TearDown() override
    {
        Close();
        if (mController)
            mController->terminate();
        mController = nullptr;
        BaseController::SetViewFactory(nullptr);
        mLog.reset();
        mJuce.reset();
    }

    // A controller over the demo contents and the given skin file (the empty path: the module's own skin).
    // The skin's sub-files are read from the folder of the contents file.
    BaseController* Start(const std::string& inSkinPath, const std::string& inContents = "")
    {
        const std::string contents = inContents.empty() ? sFolder->Path() + "/resources/lumbra_vst3.xml" : inContents;
        mController = Steinberg::owned(new BaseController(contents, inSkinPath));
        EXPECT_EQ(mController->initialize(&mHostApp), Steinberg::kResultOk);
        return mController;
    }

    // A skin file of the test's own.
    static std::string WriteSkin(const std::string& inName, const std::string& inText)
    {
        std::string path = sFolder->Path() + "/resources/" + inName;
        lumbra_test::WriteFile(path, inText);
        return path;
    }

    // The controller's createView, as a host calls it; the view is released by Close or at the end.
    JucedBaseView* Open()
    {
        mPlugView = mController->createView(Steinberg::Vst::ViewType::kEditor);
        if (mPlugView == nullptr)
            return nullptr;
        return dynamic_cast<JucedBaseView*>(mPlugView);
    }

    void Close()
    {
        if (mPlugView != nullptr)
            mPlugView->release();
        mPlugView = nullptr;
    }

    static inline lumbra_test::TempFolder* sFolder = nullptr;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    std::unique_ptr<lumbra_test::LogCapture> mLog;
    Steinberg::Vst::HostApplication mHostApp;
    Steinberg::IPtr<BaseController> mController;
    Steinberg::IPlugView* mPlugView = nullptr;
};
}
