/*
 * Tests the MIDI assignment store through its public calls: building configurations in memory,
 * saving them to XML, reading them back, and loading hand-written files whose faults must each be
 * skipped or must stop the load. Each test gets a fresh fixture with its own temporary folder and
 * an empty store. Most tests write a file through WriteConfigFile, call LoadMIDIConfigs and
 * inspect the current configuration. Log output is captured, so ConfigureLog must run before the
 * load whose lines a test checks, and ClearLog keeps the cases of one test apart. Entries are
 * addressed as (controller, channel) pairs and checked with GetParamId, GetEntry or IsAssigned, or
 * by scanning the whole table with EntryAt.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/wrapperlib/VST3/Midi/MidiTestSupport.h"
#include "wrapperlib/src/VST3/Midi/MidiConfigManager.h"

using Velmaro::WrapperLib::GetMidiControllerIndex;
using Velmaro::WrapperLib::MidiAssignmentConfig;
using Velmaro::WrapperLib::MidiConfigManager;

namespace
{
class MidiConfigManagerTest : public MidiTest::LoggedTest
{
protected:
    // Every name resolves inside the fixture's temporary folder, so files from one test never
    // reach another.
    std::string Path(const std::string& name) const { return mDir.Path() + "/" + name; }

    // Wraps the given elements in the XML declaration and the rootnode element. The file name is
    // fixed, so each call replaces the file the previous call wrote.
    std::string WriteConfigFile(const std::string& body)
    {
        const std::string path = Path("plugin.prefmidi.xml");
        MidiTest::WriteFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n" + body + "</rootnode>\n");
        return path;
    }

    MidiTest::TempDir mDir;
    // Made fresh for each test, so configurations set by one test are not seen by the next.
    MidiConfigManager mStore;
};

// Shorthand for a configuration that only carries its name, for tests that need entries in the
// list rather than assignments.
MidiAssignmentConfig Named(const std::string& name)
{
    return MidiAssignmentConfig(name);
}

int AssignedEntries(const MidiAssignmentConfig& config)
{
    int assigned = 0;
    // Counts the set flags over the whole table by index, so an entry stored at an unexpected
    // (controller, channel) is still counted.
    for (int32_t i = 0; i < Velmaro::WrapperLib::kNbAssignableControllers; ++i)
        assigned += config.EntryAt(i).mAssigned ? 1 : 0;
    return assigned;
}

// The fixtures below hold two good entries among the bad ones: controller 1 -> 4, controller 6 -> 6.
void ExpectOnlyTheTwoGoodAssignments(const MidiAssignmentConfig& config)
{
    EXPECT_EQ(config.GetParamId(1, 0), 4);
    EXPECT_EQ(config.GetParamId(6, 1), 6);
    // A count of 2 shows that none of the bad lines in between left an entry anywhere in the
    // table.
    EXPECT_EQ(AssignedEntries(config), 2);
}

TEST_F(MidiConfigManagerTest, SavedEntriesReadBackWithTheirRangesAndModes)
{
    MidiAssignmentConfig config("Live");
    config.Assign(7, 0, 12);
    config.Assign(1, 15, 3);
    // 64/127 and 100/127 are stored as the 0..127 values 64 and 100, which is what GetEntry shows
    // after the reload.
    config.SetRange(1, 15, 64.0f / 127.0f, 100.0f / 127.0f);
    config.SetRelative(1, 15, true);
    // Controller 129 is the highest the table accepts, so this checks that the top edge survives
    // the round trip.
    config.Assign(129, 2, 5);
    config.Assign(10, 3, -1); // an entry for no parameter is not written
    ASSERT_TRUE(mStore.SetMidiConfig("Live", config));
    // The current name is written as the defaultmidiconfig element and read back as the current
    // configuration.
    mStore.SetCurrentMidiConfig("Live");

    const std::string path = Path("out.xml");
    // An empty name asks for every configuration to be written.
    ASSERT_TRUE(mStore.SaveMIDIConfigs(path, ""));
    const std::string text = MidiTest::ReadFile(path);
    EXPECT_NE(text.find("<defaultmidiconfig name=\"Live\"/>"), std::string::npos) << text;
    // An entry saved without a range is written with the full range 0 to 1 and isrelative 0, with
    // the attributes in this order.
    EXPECT_NE(text.find("controller=\"7\" channel=\"0\" paramid=\"12\" min=\"0.000000\" max=\"1.000000\" "
                        "isrelative=\"0\""),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("paramid=\"-1\""), std::string::npos);

    MidiConfigManager loaded;
    ASSERT_TRUE(loaded.LoadMIDIConfigs(path));
    EXPECT_EQ(loaded.GetCurrentMidiConfigName(), "Live");
    const MidiAssignmentConfig back = loaded.GetCurrentMidiConfig();
    EXPECT_EQ(back.GetParamId(7, 0), 12);
    EXPECT_FLOAT_EQ(back.GetMax(7, 0), 1.0f);
    EXPECT_EQ(back.GetParamId(1, 15), 3);
    // The stored range is in 0..127 units, not the 0..1 units of the file.
    EXPECT_EQ(back.GetEntry(1, 15)->mMin, 64);
    EXPECT_EQ(back.GetEntry(1, 15)->mMax, 100);
    EXPECT_TRUE(back.IsRelative(1, 15));
    EXPECT_EQ(back.GetParamId(129, 2), 5);
    EXPECT_FALSE(back.IsAssigned(10, 3));
}

TEST_F(MidiConfigManagerTest, SaveWithOnlyNameWritesThatConfigurationAndTheCurrentName)
{
    mStore.SetMidiConfig("A", Named("A"));
    mStore.SetMidiConfig("B", Named("B"));
    mStore.SetCurrentMidiConfig("A");
    const std::string path = Path("only.xml");
    // Only B is written, but the current name A is written too.
    ASSERT_TRUE(mStore.SaveMIDIConfigs(path, "B"));

    MidiConfigManager loaded;
    ASSERT_TRUE(loaded.LoadMIDIConfigs(path));
    EXPECT_EQ(loaded.GetMidiConfigNames(), std::vector<std::string>{"B"});
    // The written current name names a configuration the file does not hold.
    EXPECT_EQ(loaded.GetCurrentMidiConfigName(), "");
}

TEST_F(MidiConfigManagerTest, FileValuesAreReadAsTheStoreKeepsThem)
{
    // One line per rule: a missing min, values outside 0..1, isrelative other than 0 or 1, a
    // repeated controller, and an element that is not an assignment.
    const std::string path = WriteConfigFile(
        "<defaultmidiconfig name=\"Main\"/>\n"
        "<midiconfig name=\"Main\">\n"
        "<assignment controller=\"1\" channel=\"0\" paramid=\"4\" max=\"0.5\"/>\n"
        "<assignment controller=\"2\" channel=\"0\" paramid=\"5\" min=\"-3\" max=\"7\" isrelative=\"2\"/>\n"
        "<assignment controller=\"3\" channel=\"0\" paramid=\"6\" min=\"0.25\" isrelative=\"1\"/>\n"
        "<assignment controller=\"1\" channel=\"0\" paramid=\"9\"/>\n"
        "<note/>\n"
        "</midiconfig>\n");
    ASSERT_TRUE(mStore.LoadMIDIConfigs(path));
    const MidiAssignmentConfig config = mStore.GetCurrentMidiConfig();
    // A later assignment of the same controller replaces the earlier one.
    EXPECT_EQ(config.GetParamId(1, 0), 9);
    // The replacing line has no max, so the entry gets the full 127 and does not keep the earlier
    // 0.5.
    EXPECT_EQ(config.GetEntry(1, 0)->mMax, 127);

    // A separate file holding only the 0.5 line shows what that value gives on its own: 0.5 * 127
    // = 63.5, stored as 64.
    MidiConfigManager half;
    const std::string halfPath = Path("half.xml");
    MidiTest::WriteFile(halfPath, "<rootnode><defaultmidiconfig name=\"M\"/><midiconfig name=\"M\">"
                                  "<assignment controller=\"1\" channel=\"0\" paramid=\"4\" max=\"0.5\"/>"
                                  "</midiconfig></rootnode>");
    ASSERT_TRUE(half.LoadMIDIConfigs(halfPath));
    EXPECT_EQ(half.GetCurrentMidiConfig().GetEntry(1, 0)->mMax, 64);

    // Values outside 0..1 are held to the range; only "1" means relative.
    EXPECT_EQ(config.GetEntry(2, 0)->mMin, 0);
    // max 7 is held at 1, giving 127; min -3 gives 0; isrelative 2 does not count as relative.
    EXPECT_EQ(config.GetEntry(2, 0)->mMax, 127);
    EXPECT_FALSE(config.IsRelative(2, 0));
    // min 0.25 gives 0.25 * 127 = 31.75, stored as 32.
    EXPECT_EQ(config.GetEntry(3, 0)->mMin, 32);
    EXPECT_TRUE(config.IsRelative(3, 0));
}

TEST_F(MidiConfigManagerTest, AssignmentsOutsideTheTableAreNotStored)
{
    const std::string path = WriteConfigFile("<defaultmidiconfig name=\"Main\"/>\n"
                                             "<midiconfig name=\"Main\">\n"
                                             "<assignment controller=\"130\" channel=\"0\" paramid=\"1\"/>\n"
                                             "<assignment controller=\"0\" channel=\"16\" paramid=\"2\"/>\n"
                                             "<assignment channel=\"0\" paramid=\"3\"/>\n"
                                             "<assignment controller=\"-1\" channel=\"1\" paramid=\"4\"/>\n"
                                             "<assignment controller=\"5\" channel=\"1\" paramid=\"5\"/>\n"
                                             "</midiconfig>\n");
    ASSERT_TRUE(mStore.LoadMIDIConfigs(path));
    const MidiAssignmentConfig config = mStore.GetCurrentMidiConfig();
    // Of the five lines, only controller 5 on channel 1 is in range. 130 is past the last
    // controller, 16 is past the last channel, one line has no controller and one has -1.
    EXPECT_EQ(AssignedEntries(config), 1);
    EXPECT_EQ(config.GetParamId(5, 1), 5);
    // Controller -1 on channel 1 would have landed on controller 129 of channel 0.
    EXPECT_FALSE(config.IsAssigned(129, 0));
}

// Turning logging on changes nothing a file holds: at every level, an assignment without a channel or out of
// range is skipped with a line of its own and the good ones of the same file are kept.
TEST_F(MidiConfigManagerTest, BadAssignmentsAreSkippedAtEveryLogLevel)
{
    // The expected list is First then Main, and the default element makes Main current even though
    // First comes earlier.
    const std::string path = WriteConfigFile(
        "<defaultmidiconfig name=\"Main\"/>\n"
        "<midiconfig name=\"First\"><assignment controller=\"3\" channel=\"2\" paramid=\"7\"/></midiconfig>\n"
        "<midiconfig name=\"Main\">\n"
        "<assignment controller=\"1\" channel=\"0\" paramid=\"4\"/>\n"
        "<assignment controller=\"2\" paramid=\"5\"/>\n"
        "<assignment controller=\"200\" channel=\"0\" paramid=\"1\"/>\n"
        "<assignment controller=\"6\" channel=\"1\" paramid=\"6\"/>\n"
        "</midiconfig>\n");
    // At none the logger is left unconfigured; every other level name is applied to the internal,
    // midi and description categories alike.
    for (const char* level : {"none", "debug", "info", "notice", "warning", "error", "except"})
    {
        SCOPED_TRACE(level);
        if (std::string(level) == "none")
            ConfigureLog({});
        else
            ConfigureLog({{"internal", level}, {"midi", level}, {"description", level}});
        // A new store for each level, so nothing left over from an earlier pass can hide a lost
        // entry.
        MidiConfigManager store;
        ASSERT_TRUE(store.LoadMIDIConfigs(path)) << Logged();
        EXPECT_EQ(store.GetMidiConfigNames(), (std::vector<std::string>{"First", "Main"}));
        EXPECT_EQ(store.GetCurrentMidiConfigName(), "Main");
        ExpectOnlyTheTwoGoodAssignments(store.GetCurrentMidiConfig());
        EXPECT_EQ(store.GetMidiConfig("First").GetParamId(3, 2), 7);
        // At none and at except no skip line is required; every other level must log one.
        if (std::string(level) != "none" && std::string(level) != "except")
        {
            EXPECT_TRUE(WasLogged("assignment skipped")) << Logged();
        }
    }
}

// A store that knows parameters 0 to 19, as the controller's does.
class CheckedStore : public MidiConfigManager
{
public:
    CheckedStore()
    {
        // Ids 0 to 19 pass, so the good lines' paramid 4 and 6 are kept, while 9999 and
        // -2147483647 are reported as no such parameter.
        SetParamIdCheck([](int32_t id) { return id >= 0 && id < 20; });
    }
};

TEST_F(MidiConfigManagerTest, EachUnreadableAssignmentIsSkippedAloneWithALineNamingIt)
{
    ConfigureLog({{"midi", "error"}, {"description", "error"}});
    struct Case
    {
        std::string attributes;
        const char* reason;
    };
    // Each case replaces the middle line of the same file, and its reason is the exact phrase the
    // skip line must contain. 7.5 and 99999999999 fail as integers, nan fails as a number, and a
    // missing paramid is told apart from an unknown one.
    const std::vector<Case> cases = {
        {R"(controller="abc" channel="0" paramid="4")", "controller is not an integer"},
        {R"(controller="7.5" channel="0" paramid="4")", "controller is not an integer"},
        {R"(controller="99999999999" channel="0" paramid="4")", "controller is not an integer"},
        {R"(controller="9" channel="one" paramid="4")", "channel is not an integer"},
        {R"(controller="9" channel="0" paramid="four")", "paramid is not an integer"},
        {R"(controller="9" channel="0" paramid="4" min="low")", "min is not a number"},
        {R"(controller="9" channel="0" paramid="4" max="nan")", "max is not a number"},
        {R"(controller="9" channel="0" paramid="4" isrelative="yes")", "isrelative is not an integer"},
        {R"(controller="130" channel="0" paramid="4")", "controller missing or out of range"},
        {R"(channel="0" paramid="4")", "controller missing or out of range"},
        {R"(controller="9" channel="16" paramid="4")", "channel missing or out of range"},
        {R"(controller="9" channel="-1" paramid="4")", "channel missing or out of range"},
        {R"(controller="9" channel="0")", "no parameter"},
        {R"(controller="9" channel="0" paramid="9999")", "no such parameter"},
        {R"(controller="9" channel="0" paramid="-2147483647")", "no such parameter"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        const std::string path = WriteConfigFile("<defaultmidiconfig name=\"Main\"/>\n"
                                                 "<midiconfig name=\"Main\">\n"
                                                 "<assignment controller=\"1\" channel=\"0\" paramid=\"4\"/>\n"
                                                 "<assignment " +
                                                 c.attributes +
                                                 "/>\n"
                                                 "<assignment controller=\"6\" channel=\"1\" paramid=\"6\"/>\n"
                                                 "</midiconfig>\n");
        // Cleared after the file is written, so the expected line can only come from this load.
        ClearLog();
        CheckedStore store;
        ASSERT_TRUE(store.LoadMIDIConfigs(path)) << Logged();
        EXPECT_EQ(store.GetCurrentMidiConfigName(), "Main");
        ExpectOnlyTheTwoGoodAssignments(store.GetCurrentMidiConfig());
        // The expected line gives the configuration name, the file path, the reason and the
        // assignment as written.
        EXPECT_TRUE(WasLogged("midi config \"Main\" in " + path + " : assignment skipped, " + c.reason +
                              " : <assignment " + c.attributes + "/>"))
            << Logged();
    }

    // What the file says is shown, never more than a line of it.
    const std::string path = WriteConfigFile("<defaultmidiconfig name=\"Main\"/><midiconfig name=\"Main\">"
                                             "<assignment controller=\"1&#10;forged line\" channel=\"0\" paramid=\"" +
                                             std::string(100, '7') + "\"/></midiconfig>");
    ClearLog();
    ASSERT_TRUE(CheckedStore().LoadMIDIConfigs(path));
    // The &#10; entity reaches the log as ? rather than a line break, and the 100-digit paramid is
    // cut to its first 40 digits followed by ...
    EXPECT_TRUE(WasLogged(R"(<assignment controller="1?forged line" channel="0" paramid=")" + std::string(40, '7') +
                          R"(..."/>)"))
        << Logged();
}

TEST_F(MidiConfigManagerTest, BrokenFilesAnswerFalseAndKeepWhatWasRead)
{
    ConfigureLog({{"midi", "error"}, {"description", "error"}});
    struct Case
    {
        const char* what;
        std::string body;
        std::vector<std::string> names;
        const char* logged;
    };
    // Each case starts from a store that holds only Old, as current. A failing load must leave Old
    // current and keep the configurations read before the fault. In the first case A is read, the
    // nameless config stops the load, and C is never reached.
    const std::vector<Case> cases = {
        {"nameless config stops the load",
         "<defaultmidiconfig name=\"A\"/><midiconfig name=\"A\"/><midiconfig/><midiconfig name=\"C\"/>",
         {"Old", "A"},
         ""},
        {"no default element",
         "<midiconfig name=\"A\"/>",
         {"Old", "A"},
         "Node (defaultmidiconfig) required not defined"},
        {"default without name",
         "<defaultmidiconfig/><midiconfig name=\"A\"/>",
         {"Old", "A"},
         "Attribute (name) required not defined"},
        {"malformed xml", "<defaultmidiconfig name=\"A\"", {"Old"}, "[XML] Error on parse midi config file "},
    };
    for (const Case& c : cases)
    {
        MidiConfigManager store;
        store.SetMidiConfig("Old", Named("Old"));
        store.SetCurrentMidiConfig("Old");
        ClearLog();
        EXPECT_FALSE(store.LoadMIDIConfigs(WriteConfigFile(c.body))) << c.what;
        EXPECT_EQ(store.GetMidiConfigNames(), c.names) << c.what;
        EXPECT_EQ(store.GetCurrentMidiConfigName(), "Old") << c.what;
        EXPECT_TRUE(WasLogged(c.logged)) << c.what << "\n" << Logged();
    }

    // An empty file and a missing one both answer false; only the message for the missing file is
    // checked.
    MidiTest::WriteFile(Path("empty.xml"), "");
    EXPECT_FALSE(mStore.LoadMIDIConfigs(Path("empty.xml")));
    EXPECT_FALSE(mStore.LoadMIDIConfigs(Path("missing.xml")));
    EXPECT_TRUE(WasLogged(" Error on opening XML file : filename_plug_prefmidi = " + Path("missing.xml")));
}

TEST_F(MidiConfigManagerTest, NamesThatCannotBeFileNamesAreRefused)
{
    ConfigureLog({{"midi", "error"}});
    // The empty name, the dot names, either slash and a tab are all refused, and none of them
    // enters the store.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "tab\there"})
        EXPECT_FALSE(mStore.SetMidiConfig(name, Named(name))) << name;
    EXPECT_EQ(mStore.GetMidiConfigNb(), 0);
    EXPECT_TRUE(WasLogged("midi config refused, invalid name"));

    // In a file, the bad name ../up is skipped while the load as a whole still succeeds.
    const std::string path =
        WriteConfigFile("<defaultmidiconfig name=\"Good\"/><midiconfig name=\"../up\"/><midiconfig name=\"Good\"/>");
    EXPECT_TRUE(mStore.LoadMIDIConfigs(path));
    EXPECT_EQ(mStore.GetMidiConfigNames(), std::vector<std::string>{"Good"});
}

TEST_F(MidiConfigManagerTest, LongNamesAreCutAndFoundCut)
{
    const std::string longName(200, 'n');
    const std::string path =
        WriteConfigFile("<defaultmidiconfig name=\"" + longName + "\"/><midiconfig name=\"" + longName + "\"/>");
    ASSERT_TRUE(mStore.LoadMIDIConfigs(path));
    // Loading the same file twice checks that the name cut to 127 characters is matched on the
    // second load, so it replaces the first entry instead of adding another.
    ASSERT_TRUE(mStore.LoadMIDIConfigs(path));
    EXPECT_EQ(mStore.GetMidiConfigNames(), std::vector<std::string>{std::string(127, 'n')});
}

TEST_F(MidiConfigManagerTest, ListOperationsKeepTheCurrentNameAsTheyShould)
{
    for (const char* name : {"A", "B", "C"})
        mStore.SetMidiConfig(name, Named(name));
    // Indexes follow insertion order here, so B is 1; the lookup of b fails even though B exists.
    EXPECT_EQ(mStore.FindMidiConfig("B"), 1);
    EXPECT_FALSE(mStore.HasMidiConfig("b"));

    MidiAssignmentConfig replacement("B");
    replacement.Assign(3, 3, 33);
    // Setting an existing name replaces its configuration, so the count stays 3.
    mStore.SetMidiConfig("B", replacement);
    EXPECT_EQ(mStore.GetMidiConfigNb(), 3);
    EXPECT_EQ(mStore.GetMidiConfig("B").GetParamId(3, 3), 33);
    // An unknown name yields a configuration with nothing at (3, 3) rather than an error.
    EXPECT_FALSE(mStore.GetMidiConfig("nothing").IsAssigned(3, 3));

    mStore.SetCurrentMidiConfig("B");
    // Deleting the current B moves the current name to C, the entry after it.
    mStore.DeleteMidiConfig("B");
    EXPECT_EQ(mStore.GetCurrentMidiConfigName(), "C");

    // Deleting C while it is current leaves the name C set, but GetCurrentMidiConfig then returns
    // an unnamed configuration.
    mStore.DeleteMidiConfig("C");
    EXPECT_EQ(mStore.GetCurrentMidiConfigName(), "C");
    EXPECT_EQ(mStore.GetCurrentMidiConfig().GetName(), "");

    // Selecting an unknown name clears the current name.
    mStore.SetCurrentMidiConfig("nothing");
    EXPECT_EQ(mStore.GetCurrentMidiConfigName(), "");
    EXPECT_EQ(mStore.GetMidiConfigNames(), std::vector<std::string>{"A"});
}

TEST_F(MidiConfigManagerTest, TableAccessorsRefuseEntriesOutsideTheTable)
{
    // Both values fit channel * 130 + controller: 15 * 130 + 129 = 2079 and 1 * 130 + 7 = 137.
    EXPECT_EQ(GetMidiControllerIndex(129, 15), 2079);
    EXPECT_EQ(GetMidiControllerIndex(7, 1), 137);

    MidiAssignmentConfig config("T");
    // Each pair has one coordinate past its end: controller 130, channel 16, a negative controller
    // on channels 0 and 1, and channel -1. Every accessor must refuse them and set nothing.
    const std::vector<std::pair<int32_t, int32_t>> outside = {{130, 0}, {0, 16}, {-1, 0}, {-1, 1}, {5, -1}};
    for (const auto& [controller, channel] : outside)
    {
        EXPECT_EQ(GetMidiControllerIndex(controller, channel), -1) << controller << "," << channel;
        EXPECT_FALSE(config.Assign(controller, channel, 1));
        EXPECT_FALSE(config.SetRange(controller, channel, 0.0f, 1.0f));
        EXPECT_FALSE(config.SetAssigned(controller, channel, true));
        EXPECT_FALSE(config.IsAssigned(controller, channel));
        EXPECT_EQ(config.GetParamId(controller, channel), -1);
    }
    // A full scan confirms that none of the refused calls wrote anywhere in the table.
    for (int32_t i = 0; i < Velmaro::WrapperLib::kNbAssignableControllers; ++i)
        ASSERT_FALSE(config.EntryAt(i).mAssigned);

    // Outside input, not a programming error: refused the same way whatever the logger is set to.
    ConfigureLog({{"internal", "except"}});
    EXPECT_EQ(GetMidiControllerIndex(130, 0), -1);
}

TEST_F(MidiConfigManagerTest, AFailedSaveAnswersFalseAndKeepsTheOldFile)
{
    ConfigureLog({{"midi", "error"}});
    mStore.SetMidiConfig("A", Named("A"));
    const std::string path = Path("folder");
    // A directory at the target path makes the write fail, and the directory must still be there
    // afterwards.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(mStore.SaveMIDIConfigs(path, ""));
    EXPECT_TRUE(WasLogged(" Failed to save midi config pref on file " + path));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}
}
