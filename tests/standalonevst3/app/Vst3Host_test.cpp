// The host core without a module: the command line's options, the default module found in the resource
// folders, the host context the plug-in sees, and the timer ids.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include <juce_events/juce_events.h>

#include "log/Resources.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "standalonevst3/src/app/Vst3Host.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using lumbra_test::LogCapture;
using lumbra_test::TempFolder;
using Velmaro::Resources;
using Velmaro::Standalone::Vst3Host;

namespace
{
// Stops after reading the command line: records the module path run was given.
class ParsingHost : public Vst3Host
{
public:
    // commandLineRun parses the options and then calls run once with the chosen module path. This
    // override records that path and counts the calls.
    int run(const std::string& inModulePath) override
    {
        ranWith = inModulePath;
        ++runs;
        return 0;
    }
    // The sentinel tells a run that never happened apart from a run with an empty path.
    std::string ranWith = "not run";
    int runs = 0;
};

// Search folders of a program at <root>/base/bin/x86_64-linux/Lumbra Q, with its resource folder in front.
class HostFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Resources::Kill();
        Resources* resources = Resources::GetInstance();
        ASSERT_TRUE(resources->InitSearchFolders(mRoot / "programdata", mRoot / "base/bin/x86_64-linux/Lumbra Q"));
        // The resource folder is created before it is added, because the tests place the default
        // module link and the skin file in it.
        std::filesystem::create_directories(mResources);
        resources->AddSearchFolder(mRoot / "base/data");
        // The resource folder is added after the data folder, which puts it ahead of the data
        // folder in the search.
        resources->AddSearchFolder(mResources);
    }
    void TearDown() override { Resources::Kill(); }

    juce::ScopedJuceInitialiser_GUI mJuce;
    TempFolder mRoot;
    // Built from mRoot, so it must stay declared after it.
    const std::string mResources = mRoot / "base/data/resources";
};

using CommandLine = HostFolders;

TEST_F(CommandLine, OptionsAsTheTokeniserSplitsThem)
{
    struct Case
    {
        const char* line;
        const char* path; // null: the default (none found here)
        int deadLine;
        bool testMode;
    };
    // Worked cases: "3x" reads its leading digits as 3 and "abc" gives 0. "99999999999" is clamped
    // to 2147483647, the largest int. Option names are case sensitive, so "--Dead-Line" and
    // "--VALGRIND-TEST" are ignored, and a repeated option keeps its last value. An unmatched
    // opening quote stays in the path.
    const Case cases[] = {
        {"--plugin-path /p/a.vst3 --dead-line 5", "/p/a.vst3", 5, false},
        {"", nullptr, 0, false},
        {"--dead-line", nullptr, 0, false},
        {"--dead-line abc", nullptr, 0, false},
        {"--dead-line 3x", nullptr, 3, false},
        {"--dead-line -5", nullptr, -5, false},
        {"--dead-line 99999999999", nullptr, 2147483647, false},
        // Two blanks: the empty token is the value, the number after it is ignored.
        {"--dead-line  5", nullptr, 0, false},
        {"--dead-line 2 --dead-line 7", nullptr, 7, false},
        {"--Dead-Line 5 --VALGRIND-TEST", nullptr, 0, false},
        {"--valgrind-test", nullptr, 0, true},
        {"unknown --valgrind-test extra", nullptr, 0, true},
        // One pair of surrounding quotes is dropped: a path with blanks works.
        {"--plugin-path \"/p/with blank/a.vst3\" --dead-line 1", "/p/with blank/a.vst3", 1, false},
        {"--plugin-path \"\"/p/a.vst3\"\"", "\"/p/a.vst3\"", 0, false},
        {"--plugin-path \"/p/open", "\"/p/open", 0, false},
        {"--plugin-path /p/a.vst3 --plugin-path /p/b.vst3", "/p/b.vst3", 0, false},
        {"--plugin-path", "", 0, false},
        {"--plugin-path --dead-line 4", "--dead-line", 0, false},
    };
    // A new host for each case keeps options from one case out of the next.
    for (const Case& c : cases)
    {
        ParsingHost host;
        EXPECT_EQ(host.commandLineRun(c.line), 0) << c.line;
        EXPECT_EQ(host.runs, 1) << c.line;
        // A null path means the empty string, because no default module exists in these folders.
        EXPECT_EQ(host.ranWith, c.path != nullptr ? c.path : "") << c.line;
        // GetModulePath reports the same path that run received.
        EXPECT_EQ(host.GetModulePath(), host.ranWith) << c.line;
        EXPECT_EQ(host.GetDeadLine(), c.deadLine) << c.line;
        EXPECT_EQ(host.IsTestMode(), c.testMode) << c.line;
    }
}

TEST_F(CommandLine, OptionsAreLogged)
{
    LogCapture log({"init", "description"});
    ParsingHost host;
    host.commandLineRun("--dead-line 3x --plugin-path /p/a.vst3 --valgrind-test");
    EXPECT_TRUE(log.Contains("| notice | Standalone 32 bits"));
    // The value is logged after conversion, so "3x" shows as 3.
    EXPECT_TRUE(log.Contains("[ Velmaro::Standalone::Vst3Host::commandLineRun ] HOST --dead-line option with: 3"));
    EXPECT_TRUE(
        log.Contains("[ Velmaro::Standalone::Vst3Host::commandLineRun ] HOST --plugin-path option with: /p/a.vst3"));
    EXPECT_TRUE(log.Contains("[ Velmaro::Standalone::Vst3Host::commandLineRun ] HOST --valgrind-test"));
}

TEST_F(CommandLine, DefaultModuleIsTheBundleLinkedInTheResourceFolder)
{
    // Not in any search folder yet (the current directory does not count for code).
    const std::string real = mRoot / "installed/lumbra_vst3.vst3";
    std::filesystem::create_directories(real);
    const TempFolder cwd;
    // The old directory is kept as a string so it can be restored before the second half of the
    // test.
    const std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(cwd.Path());
    // The link in the current directory must not be found, because the default module is looked up
    // only in the search folders.
    std::filesystem::create_directory_symlink(real, cwd / "Lumbra Q.vst3");
    {
        LogCapture log({"init"});
        ParsingHost host;
        host.commandLineRun("");
        EXPECT_EQ(host.ranWith, "");
        // The failed lookup logs an error and run gets an empty path.
        EXPECT_TRUE(log.Contains("| error  | Vst3Host.cpp:"));
        EXPECT_TRUE(log.Contains("[ Velmaro::Standalone::Vst3Host::commandLineRun ] Failed to find Lumbra Q.vst3"));
    }
    std::filesystem::current_path(saved);

    // Once the same link is in the resource folder, it is the default module and run receives its
    // path, with no --plugin-path needed.
    std::filesystem::create_directory_symlink(real, mResources + "/Lumbra Q.vst3");
    ParsingHost host;
    host.commandLineRun("--dead-line 1");
    EXPECT_EQ(host.ranWith, mResources + "/Lumbra Q.vst3");

    // A path given on the command line wins over the default.
    ParsingHost given;
    // The link is still in the resource folder, but the path on the command line is the one used.
    given.commandLineRun("--plugin-path /p/a.vst3");
    EXPECT_EQ(given.ranWith, "/p/a.vst3");
}

// ---- the host context

// Tells when it is destroyed.
class CountedHost : public Vst3Host
{
public:
    // Holds a reference to the caller's flag and sets it when destroyed, so the test can see which
    // release deletes the host.
    explicit CountedHost(bool& outDestroyed) : mDestroyed(outDestroyed) {}
    ~CountedHost() override { mDestroyed = true; }

private:
    bool& mDestroyed;
};

TEST(HostContext, NameAndInterfaces)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    bool destroyed = false;
    auto* host = new CountedHost(destroyed);

    String128 name;
    // The buffer is filled with 'x' first, so a missing terminator would show up as trailing 'x'
    // characters in the comparison.
    std::fill(std::begin(name), std::end(name), char16{'x'});
    EXPECT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Standalone Velmaro");

    void* object = nullptr;
    // Both IHostApplication and FUnknown give the IHostApplication pointer, and each successful
    // query adds one reference.
    ASSERT_EQ(host->queryInterface(IHostApplication::iid, &object), kResultOk);
    EXPECT_EQ(object, static_cast<IHostApplication*>(host));
    ASSERT_EQ(host->queryInterface(FUnknown::iid, &object), kResultOk);
    EXPECT_EQ(object, static_cast<IHostApplication*>(host));
    // The out pointer is set to something non-null first, so the test shows that a failed query
    // clears it.
    object = host;
    EXPECT_EQ(host->queryInterface(IPluginFactory::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);

    // 1 (the creator's) + 2 from queryInterface.
    EXPECT_EQ(host->addRef(), 4u);
    EXPECT_EQ(host->release(), 3u);
    EXPECT_EQ(host->release(), 2u);
    EXPECT_EQ(host->release(), 1u);
    EXPECT_FALSE(destroyed);
    // Only the fourth release reaches zero and destroys the host. Nothing may touch it afterwards.
    EXPECT_EQ(host->release(), 0u);
    EXPECT_TRUE(destroyed);
}

// Only a message or an attribute list can be created, and only when the interface asked for
// matches the class. Every other pair gives kResultFalse.
TEST(HostContext, CreatesMessagesAndAttributeListsOnly)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    Vst3Host host;
    struct Case
    {
        const FUID& cid;
        const FUID& iid;
        tresult result;
    };
    const Case cases[] = {
        {IMessage::iid, IMessage::iid, kResultTrue},
        {IAttributeList::iid, IAttributeList::iid, kResultTrue},
        {IMessage::iid, IAttributeList::iid, kResultFalse},
        {IAttributeList::iid, IMessage::iid, kResultFalse},
        {FUnknown::iid, FUnknown::iid, kResultFalse},
        {IHostApplication::iid, IHostApplication::iid, kResultFalse},
    };
    for (const Case& c : cases)
    {
        TUID cid;
        TUID iid;
        c.cid.toTUID(cid);
        c.iid.toTUID(iid);
        // Pre-set to the host, so each failing case proves the out pointer is cleared to null.
        void* object = &host;
        EXPECT_EQ(host.createInstance(cid, iid, &object), c.result);
        if (c.result != kResultTrue)
        {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        auto* unknown = static_cast<FUnknown*>(object);
        void* again = nullptr;
        // The object answers the interface asked for, and the caller holds the one reference.
        ASSERT_EQ(unknown->queryInterface(iid, &again), kResultOk);
        // The queryInterface above raised the count to 2. Two releases bring it to 1 and then 0,
        // which shows the caller held exactly one reference.
        EXPECT_EQ(unknown->release(), 1u);
        EXPECT_EQ(unknown->release(), 0u);
    }
    void* message = nullptr;
    TUID messageIid;
    IMessage::iid.toTUID(messageIid);
    // A message made the same way keeps its ID and exposes a writable attribute list. The single
    // release drops the caller's reference.
    ASSERT_EQ(host.createInstance(messageIid, messageIid, &message), kResultTrue);
    auto* created = static_cast<IMessage*>(message);
    created->setMessageID("ping");
    EXPECT_STREQ(created->getMessageID(), "ping");
    ASSERT_NE(created->getAttributes(), nullptr);
    EXPECT_EQ(created->getAttributes()->setInt("value", 7), kResultOk);
    created->release();
}

TEST(HostTimer, OtherTimersOnlyStopAndTheDeadLineNeedsNoApplication)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    LogCapture log({"exit"});
    Vst3Host host;
    // With intervals of 100000 ms neither timer fires during the test, so each callback runs only
    // when called directly.
    host.startTimer(3, 100000);
    host.startTimer(Vst3Host::kDeadLineTimer, 100000);
    // Any timer id other than the dead-line one is simply stopped, with no quit request and no
    // log.
    host.timerCallback(3);
    EXPECT_FALSE(host.isTimerRunning(3));
    EXPECT_TRUE(host.isTimerRunning(Vst3Host::kDeadLineTimer));
    EXPECT_FALSE(log.Contains("Suicide callback"));

    // No application object here: the quit request goes nowhere, the timer still stops.
    host.timerCallback(Vst3Host::kDeadLineTimer);
    EXPECT_FALSE(host.isTimerRunning(Vst3Host::kDeadLineTimer));
    EXPECT_TRUE(log.Contains("| debug  | Vst3Host.cpp:"));
    EXPECT_TRUE(log.Contains("[ Velmaro::Standalone::Vst3Host::timerCallback ] Suicide callback"));
    EXPECT_TRUE(log.Contains("[ Velmaro::Standalone::Vst3Host::timerCallback ] juce application instance quiting"));
}
} // namespace

namespace
{
using SkinLook = HostFolders;

TEST_F(SkinLook, ASkinThatDoesNotReadIsLoggedAndTheProgramGoesOn)
{
    struct Case
    {
        const char* content; // null: no skin file
        bool error;
    };
    // A missing file logs nothing. A readable root, with or without lookandfeel, logs only the
    // parse notice. A truncated file, a wrong root node or an empty file also log the parse error,
    // and ApplySkinLook still returns normally.
    const Case cases[] = {
        {nullptr, false},
        {"<rootnode><lookandfeel><colour name=\"window-title-text\" value=\"ff102030\"/></lookandfeel></rootnode>",
         false},
        {"<rootnode><constants/></rootnode>", false},
        {"<rootnode><lookandfeel>", true},
        {"<other/>", true},
        {"", true},
    };
    // The skin file is named after the program and sits in the resource folder.
    const std::string skin = mResources + "/Lumbra Q_gui.xml";
    for (const Case& c : cases)
    {
        // The previous case's skin is removed, so the "no skin" case really has no file.
        std::filesystem::remove(skin);
        if (c.content != nullptr)
            lumbra_test::WriteFile(skin, c.content);
        LogCapture log({"gui"});
        // A new host for each case, so each ApplySkinLook reads the file as this case left it.
        Vst3Host host;
        host.ApplySkinLook();
        const char* label = c.content != nullptr ? c.content : "no skin";
        EXPECT_EQ(log.Contains("| notice | [XML] Standalone : Parse file " + skin), c.content != nullptr) << label;
        EXPECT_EQ(log.Contains("| error  | [XML] Error on parse file " + skin), c.error) << label;
    }
}
} // namespace
