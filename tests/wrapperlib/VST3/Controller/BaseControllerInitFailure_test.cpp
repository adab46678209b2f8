// Initialize with contents that cannot be read (a program of its own: the contents are read once per process).

#include "tests/wrapperlib/VST3/Controller/ControllerTestSupport.h"

#include "tests/support/TestEnv.h"
#include "wrapperlib/src/VST3/BaseProcessor.h"
#include "wrapperlib/src/VST3/Controller/ControllerGui.h"

using namespace ControllerTest;

namespace
{
// Checks how the controller fails when its contents cannot be read or cannot be found, that the
// last of the component and controller objects to go ends the logger, and that the factory
// function answers the edit controller interface; each test builds its own host application on the
// stack.
class ControllerInitFailureTest : public MidiTest::LoggedTest
{
};

TEST_F(ControllerInitFailureTest, UnreadableContentsEndInitializeWithoutAPresetStore)
{
    MidiTest::TempDir dir;
    const std::string resources = dir.Path() + "/resources";
    // XML cut off inside a param element, so the contents cannot be read.
    MidiTest::WriteFile(resources + "/lumbra_vst3.xml", "<rootnode><vst><param paramid=\"0\"");
    // The MIDI preferences beside it are a real copy, so only the contents file fails.
    std::filesystem::copy_file(lumbra_test::DemoResource("plugin.prefmidi.xml"), resources + "/plugin.prefmidi.xml");
    Vst::HostApplication hostApplication;
    Vst::HostApplication* host = &hostApplication;
    {
        // Scoped so the controller is released before the host application it was initialized
        // with.
        IPtr<BaseController> controller = owned(new BaseController(resources + "/lumbra_vst3.xml", ""));
        EXPECT_EQ(controller->initialize(host), kResultFalse);
        EXPECT_EQ(controller->GetPresetManager(), nullptr);
        EXPECT_FALSE(controller->IsInitialized());
        EXPECT_EQ(controller->terminate(), kResultOk);
        // Nothing was loaded, so nothing is written, and the GUI layer was let go.
        EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/tmp"));
        EXPECT_EQ(Velmaro::WrapperLib::ControllerGui::GetGuiOwnerCount(), 0);
    }
}

TEST_F(ControllerInitFailureTest, FilesMissingBesideTheModuleAreReportedAndInitializeFails)
{
    ConfigureLog({{"description", "error"}});
    Vst::HostApplication hostApplication;
    Vst::HostApplication* host = &hostApplication;
    IPtr<BaseController> controller = owned(new BaseController());
    // The constructor without paths already looks for the files, so the log is checked before
    // initialize is called.
    EXPECT_TRUE(WasLogged("[XML] File not found, unlock and exit.")) << Logged();
    // The files are named after the module holding the controller: here, the test program.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(WasLogged("## filename = " + program + ".xml"));
    EXPECT_TRUE(WasLogged("## filename_gui = " + program + "_gui.xml"));
    EXPECT_EQ(controller->initialize(host), kResultFalse);
    controller->terminate();
}

TEST_F(ControllerInitFailureTest, TheLastObjectOfTheProcessEndsTheLogger)
{
    IPtr<Velmaro::WrapperLib::BaseProcessor> processor = owned(new Velmaro::WrapperLib::BaseProcessor("", ""));
    IPtr<BaseController> controller = owned(new BaseController("", ""));
    testing::internal::CaptureStdout();
    // Controller released first and processor last: the controller's last-destructor line must
    // print before the processor's KILL line.
    controller = nullptr;
    processor = nullptr;
    const std::string printed = testing::internal::GetCapturedStdout();
    const auto first = printed.find("Last Destructor BaseController 1\n");
    const auto last = printed.find("Last Destructor BaseProcessor 0 KILL\n");
    ASSERT_NE(first, std::string::npos) << printed;
    ASSERT_NE(last, std::string::npos) << printed;
    EXPECT_LT(first, last);
}

TEST_F(ControllerInitFailureTest, CreateInstanceAnswersTheControllerInterface)
{
    FUnknown* made = BaseController::createInstance(nullptr);
    ASSERT_NE(made, nullptr);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(made->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    // queryInterface added a reference, so each of the two pointers is released once.
    controller->release();
    made->release();
}
}
