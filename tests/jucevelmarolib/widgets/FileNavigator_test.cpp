// The file navigator over temporary folders: which paths each mode accepts, stepping with wildcard matching,
// wrap-around and name order, a current entry that left its folder, the selector's text, "FileChanged", and
// the "file_navigator" element with its children.
#include "jucevelmarolib/src/widgets/FileNavigator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/FolderWalk.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/TempDir.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::MouseAt;

namespace
{
using lumbra_test::NoParameterBuilder;

// Fixture with one scratch folder per test: Make fills it with entries and builds navigators wired
// to mSink, Walk steps a navigator and collects names, and mChanged records every path a connected
// navigator sends through "FileChanged" until a test clears it.
class FileNavigatorTest : public lumbra_test::LookTest
{
protected:
    // Empty files (folders for names ending in "/") in the scratch folder.
    void Make(const std::vector<std::string>& inNames)
    {
        for (const std::string& name : inNames)
        {
            // A trailing slash marks a folder, and create_directories also makes any missing
            // parents, so nested names such as "a/b/" work; files are written empty because only
            // their names and kinds matter here.
            if (!name.empty() && name.back() == '/')
                std::filesystem::create_directories(mFolder / name);
            else
                lumbra_test::WriteFile(mFolder / name, "");
        }
    }

    // A navigator with a selector child, whose "FileChanged" lands in mChanged.
    std::unique_ptr<FileNavigator> Make(int inMode, const std::string& inWildcard)
    {
        auto navigator = std::make_unique<FileNavigator>("Nav", inMode, inWildcard);
        // The selector child is registered and given "skin text" before
        // UpdateAfterChildrenLoading, as a skin would load it, so a refused path can be seen to
        // leave that text untouched.
        navigator->RegisterChild(new SmartComponent("file_selector"));
        navigator->FindChild("file_selector")->SetText("skin text");
        navigator->UpdateAfterChildrenLoading();
        // Every navigator this fixture makes connects to the same slot, so mChanged gathers the
        // signals of every navigator still alive in a test.
        mSink.RegisterSlot(
            "Got", DeclarativeUI::kSignalString,
            DeclarativeUI::SlotString([this](const std::string& inPath) { mChanged.push_back(inPath); }));
        EXPECT_TRUE(DeclarativeUI::SignalConnector(*navigator, mSink).Connect("FileChanged", "Got"));
        return navigator;
    }

    // The names of the entries reached by stepping inSteps times (each step inStep).
    std::vector<std::string> Walk(FileNavigator& ioNavigator, int inStep, int inSteps)
    {
        std::vector<std::string> names;
        for (int i = 0; i < inSteps; ++i)
        {
            // Every step is expected to succeed, and only the file name is kept, so the expected
            // lists don't depend on the temporary folder's path.
            EXPECT_TRUE(ioNavigator.SelectNextFile(inStep));
            names.push_back(std::filesystem::path(ioNavigator.GetCurrentFile()).filename().string());
        }
        return names;
    }

    static std::string SelectorText(const FileNavigator& inNavigator)
    {
        return inNavigator.GetFileSelector()->GetText();
    }

    // Removed with the fixture, so entries never carry over between tests.
    lumbra_test::TempFolder mFolder;
    DeclarativeUI::Slots mSink;
    // Filled by the "Got" slot in signal order and cleared by the tests right before the step they
    // check.
    std::vector<std::string> mChanged;
};
} // namespace

TEST_F(FileNavigatorTest, EachModeAcceptsItsKindOfExistingEntry)
{
    Make({"b.wav", "sub/"});
    struct Case
    {
        int mMode;
        std::string mPath;
        bool mNotify;
        bool mAccepted;
        std::string mText;
    };
    // Mode 0 takes files only, mode 1 takes folders only (with or without a trailing slash), and
    // mode 2 takes either; a missing path is refused in every mode and leaves the skin's text,
    // while the empty path is refused but shows kNoFileText.
    const Case cases[] = {
        {0, mFolder / "b.wav", true, true, "b.wav"},
        {0, mFolder / "b.wav", false, true, "b.wav"},
        {0, mFolder / "sub", true, false, "skin text"},
        {1, mFolder / "sub", true, true, "sub"},
        {1, mFolder / "sub/", true, true, "sub"},
        {1, mFolder / "b.wav", true, false, "skin text"},
        {2, mFolder / "b.wav", true, true, "b.wav"},
        {2, mFolder / "sub", true, true, "sub"},
        {0, mFolder / "missing.wav", true, false, "skin text"},
        {1, mFolder / "missing", true, false, "skin text"},
        {0, "", true, false, FileNavigator::kNoFileText},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mMode) + " " + c.mPath);
        mChanged.clear();
        // A fresh navigator for each case, so no entry accepted in an earlier case is kept or
        // stepped from.
        std::unique_ptr<FileNavigator> navigator = Make(c.mMode, "*.wav");
        EXPECT_EQ(navigator->SetFile(c.mPath, c.mNotify), c.mAccepted);
        EXPECT_EQ(SelectorText(*navigator), c.mText);
        // An accepted path is stored exactly as passed, trailing slash included; a refused one
        // leaves the new navigator with no entry.
        EXPECT_EQ(navigator->GetCurrentFile(), c.mAccepted ? c.mPath : "");
        // FileChanged carries the path only when it was accepted and notify was asked for, so
        // SetFile with notify false is silent.
        EXPECT_EQ(mChanged, c.mAccepted && c.mNotify ? std::vector<std::string>{c.mPath} : std::vector<std::string>{});
    }

    // A refused path keeps the entry before it; an empty one clears it.
    std::unique_ptr<FileNavigator> navigator = Make(0, "*.wav");
    // With notify false mChanged stays empty here, so the next checks see only the refused call.
    ASSERT_TRUE(navigator->SetFile(mFolder / "b.wav", false));
    EXPECT_FALSE(navigator->SetFile(mFolder / "sub", true));
    EXPECT_EQ(navigator->GetCurrentFile(), mFolder / "b.wav");
    EXPECT_EQ(SelectorText(*navigator), "b.wav");
    EXPECT_FALSE(navigator->SetFile("", true));
    EXPECT_EQ(navigator->GetCurrentFile(), "");
    EXPECT_FALSE(navigator->SelectNext()) << "no current entry, nowhere to step from";
}

// Only extensions that occur in the wildcard match, and a name without extension always does; folders never
// in file mode. Stepping wraps around both ends.
TEST_F(FileNavigatorTest, StepsWrapAroundAmongTheEntriesTheWildcardMatches)
{
    // d.txt fails the wildcard and e.flac/ is a folder, so in file mode the list is just b.wav and
    // c.wav.
    Make({"b.wav", "c.wav", "d.txt", "e.flac/"});
    std::unique_ptr<FileNavigator> navigator = Make(0, "*.wav;*.aif");
    ASSERT_TRUE(navigator->SetFile(mFolder / "b.wav", false));
    // From b.wav the first step reaches c.wav, and the second wraps back to b.wav.
    EXPECT_EQ(Walk(*navigator, 1, 3), (std::vector<std::string>{"c.wav", "b.wav", "c.wav"}));
    ASSERT_TRUE(navigator->SetFile(mFolder / "b.wav", false));
    mChanged.clear();
    // Stepping back from the first of two entries wraps to the last, and the step notifies with
    // the full path.
    EXPECT_TRUE(navigator->SelectPrevious());
    EXPECT_EQ(mChanged, std::vector<std::string>{mFolder / "c.wav"});
    EXPECT_EQ(SelectorText(*navigator), "c.wav");
    // Steps of any size land inside the list.
    EXPECT_EQ(Walk(*navigator, -5, 1), std::vector<std::string>{"b.wav"});
    // From b.wav, at index 0, 0 + 7 = 7 wraps to index 1, which is c.wav.
    EXPECT_EQ(Walk(*navigator, 7, 1), std::vector<std::string>{"c.wav"});

    // The one-character default pattern holds no extension: only the names without one are found.
    Make({"README", "notes"});
    // The folder still holds b.wav, c.wav, d.txt and e.flac/, and "*" lets none of them through.
    std::unique_ptr<FileNavigator> plain = Make(0, "*");
    // SetFile accepts b.wav although "*" doesn't match it; the first step goes to notes, which
    // sorts before README without case, and the walk then wraps between those two.
    ASSERT_TRUE(plain->SetFile(mFolder / "b.wav", false));
    EXPECT_EQ(Walk(*plain, 1, 3), (std::vector<std::string>{"notes", "README", "notes"}));
}

// Names in order without case first, then bytewise, whatever order the file system lists them in.
TEST_F(FileNavigatorTest, FolderWalksSortByNameWithoutCaseThenBytewise)
{
    // a.WAV is not among the *.wav matches and Z/ is a folder, so five entries remain, sorted as
    // _x.wav, A.wav, a.wav, b.wav, C.wav.
    Make({"b.wav", "C.wav", "a.wav", "A.wav", "a.WAV", "_x.wav", "Z/"});
    std::unique_ptr<FileNavigator> navigator = Make(0, "*.wav");
    ASSERT_TRUE(navigator->SetFile(mFolder / "A.wav", false));
    // From A.wav three steps reach C.wav, the fourth wraps to _x.wav at the front, and the fifth
    // returns to A.wav.
    EXPECT_EQ(Walk(*navigator, 1, 5), (std::vector<std::string>{"a.wav", "b.wav", "C.wav", "_x.wav", "A.wav"}));

    // The comparison without case decides first ("a" < "B", "ab" < "AC", and "_" < "Z" because "_"
    // comes before the lowercase letters), a prefix sorts before its longer names, and only names
    // that are equal without case fall back to bytes ("A" < "a", "a.WAV" < "a.wav").
    const std::vector<std::pair<std::string, std::string>> ordered = {
        {"A", "a"}, {"a", "B"}, {"ab", "AC"}, {"a", "ab"}, {"_", "Z"}, {"a.WAV", "a.wav"}, {"z", "\xc3\xa9"}};
    for (const auto& [first, second] : ordered)
    {
        SCOPED_TRACE(first + " < " + second);
        EXPECT_TRUE(FolderNameLess(first, second));
        EXPECT_FALSE(FolderNameLess(second, first));
    }
    // Equal names are not less than each other in either order, so the order is strict and can be
    // used for sorting.
    EXPECT_FALSE(FolderNameLess("same", "same"));
}

// The current entry was removed: the next step takes the first match, the previous one the second to last.
TEST_F(FileNavigatorTest, ACurrentEntryGoneFromItsFolder)
{
    Make({"a.wav", "b.wav", "c.wav", "d.wav"});
    std::unique_ptr<FileNavigator> navigator = Make(0, "*.wav");
    for (const auto& [step, expected] : std::vector<std::pair<int, std::string>>{{1, "a.wav"}, {-1, "c.wav"}})
    {
        SCOPED_TRACE(step);
        // gone.wav is written anew each round so that SetFile, which refuses missing paths,
        // accepts it; it is removed before the step, so the current entry is no longer in the
        // list.
        lumbra_test::WriteFile(mFolder / "gone.wav", "");
        ASSERT_TRUE(navigator->SetFile(mFolder / "gone.wav", false));
        std::filesystem::remove(mFolder / "gone.wav");
        EXPECT_EQ(Walk(*navigator, step, 1), std::vector<std::string>{expected});
    }

    // A folder that went away with it leaves nothing to step to.
    Make({"sub/"});
    // The file has to exist for SetFile to accept it; removing the whole folder afterwards leaves
    // no folder to list.
    lumbra_test::WriteFile(mFolder / "sub/x.wav", "");
    ASSERT_TRUE(navigator->SetFile(mFolder / "sub/x.wav", false));
    std::filesystem::remove_all(mFolder / "sub");
    mChanged.clear();
    // The failed step keeps the old entry and sends no FileChanged.
    EXPECT_FALSE(navigator->SelectNext());
    EXPECT_EQ(navigator->GetCurrentFile(), mFolder / "sub/x.wav");
    EXPECT_TRUE(mChanged.empty());
}

TEST_F(FileNavigatorTest, FolderModeStepsThroughFoldersAndOtherModesFindNothing)
{
    // file.wav and zz are files, so folder mode sees one, three and Two, in that order without
    // case, and from one the walk wraps back after Two.
    Make({"one/", "Two/", "three/", "file.wav", "zz"});
    std::unique_ptr<FileNavigator> folders = Make(1, "*");
    ASSERT_TRUE(folders->SetFile(mFolder / "one", false));
    EXPECT_EQ(Walk(*folders, 1, 3), (std::vector<std::string>{"three", "Two", "one"}));

    std::unique_ptr<FileNavigator> other = Make(2, "*");
    // Mode 2 accepts the file zz, yet in that mode neither stepping nor the chooser does anything,
    // and nothing is signalled.
    ASSERT_TRUE(other->SetFile(mFolder / "zz", false));
    mChanged.clear();
    EXPECT_FALSE(other->SelectNext());
    EXPECT_FALSE(other->OpenChooser()) << "no chooser for this mode";
    EXPECT_TRUE(mChanged.empty());
}

// The element: its attributes, the children it listens to, and the clicks of the step buttons.
TEST_F(FileNavigatorTest, TheElementReadsItsAttributesAndBindsItsChildren)
{
    Make({"a.wav", "b.wav"});
    // The two files sit in a folder of their own, so the step buttons wrap between just start.wav
    // and next.wav.
    const std::string samples = mRoot / "samples";
    lumbra_test::WriteFile(samples + "/start.wav", "");
    lumbra_test::WriteFile(samples + "/next.wav", "");

    struct Case
    {
        std::string mAttributes;
        bool mBuilt;
        int mMode;
        std::string mWildcard;
    };
    // Without attributes the element gets mode 0 and wildcard "*"; a mode with a leading space or
    // trailing non-digits is read by its digits, while one with no digits or a value too large
    // fails the whole build.
    const Case cases[] = {
        {"", true, 0, "*"},
        {R"(mode=" 1" wildcard="*.aif")", true, 1, "*.aif"},
        {R"(mode="2x")", true, 2, "*"},
        {R"(mode="x")", false, 0, ""},
        {R"(mode="99999999999")", false, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAttributes);
        SmartComponent root("Root");
        NoParameterBuilder builder(&root);
        lumbra_test::WriteFile(mFolder / "skin.xml", R"(<rootnode><components x="0" y="0" w="300" h="40">
            <file_navigator title="Nav" x="0" y="0" w="300" h="40" )" +
                                                         c.mAttributes + R"(>
              <button title="previous_file" x="0" y="0" w="40" h="40" bg-color="ff303030"/>
              <label title="file_selector" x="40" y="0" w="220" h="40" text="Choose"/>
              <button title="next_file" x="260" y="0" w="40" h="40" bg-color="ff303030"/>
            </file_navigator></components></rootnode>)");
        // An element whose mode can't be read makes BuildUI return false, so those cases stop
        // here.
        ASSERT_EQ(builder.BuildUI(mFolder / "skin.xml"), c.mBuilt);
        if (!c.mBuilt)
            continue;
        auto* navigator = dynamic_cast<FileNavigator*>(builder.GetComponent("Nav"));
        ASSERT_NE(navigator, nullptr);
        EXPECT_EQ(navigator->GetMode(), c.mMode);
        EXPECT_EQ(navigator->GetWildcard(), c.mWildcard);
        EXPECT_EQ(navigator->GetCurrentFile(), "") << "starts with no entry";
        // The label keeps its own text because no entry has been set yet.
        EXPECT_EQ(navigator->GetFileSelector()->GetText(), "Choose");
        // The step buttons are found among the children by their titles, previous_file and
        // next_file.
        EXPECT_NE(navigator->GetNextButton(), nullptr);
        EXPECT_NE(navigator->GetPreviousButton(), nullptr);
    }

    // Clicks on the step buttons step; the selector's text follows.
    SmartComponent root("Root");
    NoParameterBuilder builder(&root);
    lumbra_test::WriteFile(mFolder / "skin.xml", R"(<rootnode><components x="0" y="0" w="300" h="40">
        <file_navigator title="Nav" x="0" y="0" w="300" h="40" wildcard="*.wav">
          <button title="previous_file" x="0" y="0" w="40" h="40" bg-color="ff303030"/>
          <label title="file_selector" x="40" y="0" w="220" h="40"/>
          <button title="next_file" x="260" y="0" w="40" h="40" bg-color="ff303030"/>
        </file_navigator></components></rootnode>)");
    ASSERT_TRUE(builder.BuildUI(mFolder / "skin.xml"));
    auto* navigator = dynamic_cast<FileNavigator*>(builder.GetComponent("Nav"));
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(navigator->SetFile(samples + "/start.wav", false));
    // Sends a press and then a release at a point inside the 40 by 40 button.
    const auto click = [](SmartComponent& ioButton) {
        ioButton.mouseDown(MouseAt(ioButton, 5, 5));
        ioButton.mouseUp(MouseAt(ioButton, 5, 5));
    };
    // With two files, next from start.wav reaches next.wav, and previous then goes back to
    // start.wav.
    click(*navigator->GetNextButton());
    EXPECT_EQ(navigator->GetFileSelector()->GetText(), "next.wav") << "wrapped around the two files";
    EXPECT_EQ(navigator->GetCurrentFile(), samples + "/next.wav");
    click(*navigator->GetPreviousButton());
    EXPECT_EQ(navigator->GetFileSelector()->GetText(), "start.wav");
}
