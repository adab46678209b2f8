// "standalone.pref": read only as a regular file of bounded size without blocking, written through the safe
// writer, in the UI framework's XML properties format.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <iterator>
#include <vector>

#include <filesystem>
#include <string>

#include <juce_events/juce_events.h>

#include "standalonevst3/src/PreferencesFile.h"
#include "tests/support/TempDir.h"

using Velmaro::Standalone::PreferencesFile;

namespace
{
class PreferencesFileTest : public ::testing::Test
{
protected:
    std::string Path() const { return mFolder / "standalone.pref"; }

    juce::ScopedJuceInitialiser_GUI mJuce;
    lumbra_test::TempFolder mFolder;
};
} // namespace

// A file the framework wrote reads back, XML values included; a change is written at once, and reads back in
// the framework's own reader too.
TEST_F(PreferencesFileTest, TheFrameworksFormatReadsAndWritesBothWays)
{
    {
        juce::PropertiesFile written{juce::File(Path()), juce::PropertiesFile::Options()};
        written.setValue("AudioDeviceOutputType", "Null");
        written.setValue("Midi", "<MIDIINPUTS><DEVICE name=\"a\"/></MIDIINPUTS>");
        ASSERT_TRUE(written.save());
    }
    PreferencesFile preferences(Path());
    EXPECT_EQ(preferences.GetFound(), PreferencesFile::Found::kRead);
    EXPECT_EQ(preferences.getValue("AudioDeviceOutputType"), "Null");
    EXPECT_EQ(preferences.getValue("Midi"), "<MIDIINPUTS><DEVICE name=\"a\"/></MIDIINPUTS>");

    preferences.setValue("AudioDeviceOutputBufferSize", "256");
    juce::PropertiesFile reread{juce::File(Path()), juce::PropertiesFile::Options()};
    EXPECT_EQ(reread.getValue("AudioDeviceOutputBufferSize"), "256");
    EXPECT_EQ(reread.getValue("AudioDeviceOutputType"), "Null");
    EXPECT_EQ(reread.getValue("Midi"), "<MIDIINPUTS><DEVICE name=\"a\"/></MIDIINPUTS>");
}

// What stands at the path and is no readable settings file is refused without blocking and left alone; the
// settings start empty.
TEST_F(PreferencesFileTest, AFifoAFolderAHugeOrAGarbledFileIsLeftAlone)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const std::string& inPath) { ASSERT_EQ(::mkfifo(inPath.c_str(), 0600), 0); }},
        {"folder", [](const std::string& inPath) { std::filesystem::create_directory(inPath); }},
        {"too large",
         [](const std::string& inPath) {
             lumbra_test::WriteFile(inPath, std::string(PreferencesFile::kMaxBytes + 1, ' '));
         }},
        {"garbled", [](const std::string& inPath) { lumbra_test::WriteFile(inPath, "\x01\x02 not xml"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path());
        c.make(Path());
        struct stat before = {};
        ASSERT_EQ(::lstat(Path().c_str(), &before), 0);
        {
            PreferencesFile preferences(Path());
            EXPECT_EQ(preferences.GetFound(), PreferencesFile::Found::kRefused);
            EXPECT_EQ(preferences.getAllProperties().size(), 0);
        }
        struct stat after = {};
        ASSERT_EQ(::lstat(Path().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

// A write that fails keeps the previous file whole.
TEST_F(PreferencesFileTest, AFailedWriteKeepsThePreviousFile)
{
    {
        PreferencesFile preferences(Path());
        EXPECT_EQ(preferences.GetFound(), PreferencesFile::Found::kMissing);
        preferences.setValue("AudioDeviceOutputType", "Null");
    }
    const std::string before = lumbra_test::ReadFile(Path());
    ASSERT_NE(before.find("Null"), std::string::npos);
    PreferencesFile preferences(Path());
    // A disk that takes no more than a few bytes: writes past the limit fail with EFBIG.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    preferences.setValue("AudioDeviceOutputType", "ALSA");
    const bool written = preferences.Write();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(lumbra_test::ReadFile(Path()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mFolder.Path()), std::filesystem::directory_iterator()),
              1);
}
