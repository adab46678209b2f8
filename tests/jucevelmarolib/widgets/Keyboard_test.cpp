/*
 * Tests the keyboard widget, which reads one up and one down bitmap per note from a folder marked
 * by info.txt, with file names of the form key_up_NOTE_bounds_X_WIDTH.png. A keyboard is made
 * either from a keyboard element through Keyboard::Create or directly with its constructor, and
 * both bind key n to parameter kFirstId + n - first through the fixture's FakeControllerGenerator,
 * which records each parameter call as a line of text. Keys are created only by
 * InitAsynchronouslyAtTheEnd, so that call must come before any key is looked up. Mouse events on
 * keys then produce BeginEdit, SetValue and EndEdit lines, which TakeCalls drains, and
 * GenerateKeyBitmaps and CropKeyBitmaps write folders that follow the same naming scheme.
 */
#include "jucevelmarolib/src/widgets/Keyboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"
#include "tests/support/FakeParameterController.h"
#include "tests/support/TempDir.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::UIBuilderContext;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::LogCapture;
using lumbra_test::MouseAt;
using lumbra_test::TempFolder;
using lumbra_test::XmlText;
using Velmaro::CException;

namespace
{
// Parameter id of the first key, so note 62 on a keyboard that starts at 60 is bound to 102.
constexpr std::uint32_t kFirstId = 100;

// An opaque PNG of the size, written as a key bitmap file of the folder.
void WritePng(const std::string& inPath, int inWidth, int inHeight)
{
    // Filled opaque white all over, so every point inside the key counts as a hit.
    juce::Image image(juce::Image::ARGB, inWidth, inHeight, true);
    image.clear(image.getBounds(), juce::Colours::white);
    const juce::File file{juce::String(inPath)};
    // JUCE's FileOutputStream writes after any existing content, so an old file is deleted first
    // to get a valid PNG.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, stream));
}

class KeyboardTest : public ::testing::Test
{
protected:
    // Keyboards from Build and from Make both record into mGenerator.
    KeyboardTest() { mContext.mGenerator = &mGenerator; }

    // A fresh folder with the marker and the named files (key files get PNGs of 20 x 100).
    std::string Folder(const std::vector<std::string>& inFiles, int inWidth = 20, int inHeight = 100)
    {
        // Each folder stays alive in mFolders until the test ends, so keyboards built from an
        // earlier folder still find their files.
        mFolders.push_back(std::make_unique<TempFolder>());
        const std::string folder = mFolders.back()->Path();
        // Written into every folder, because a folder without this file is refused.
        lumbra_test::WriteFile(folder + "/info.txt", "");
        for (const std::string& name : inFiles)
        {
            // Only names that start with "key" become images, so malformed key names still hold a
            // real PNG, and all other names are empty files.
            if (name.rfind("key", 0) == 0)
                WritePng(folder + "/" + name, inWidth, inHeight);
            else
                lumbra_test::WriteFile(folder + "/" + name, "");
        }
        return folder;
    }

    std::unique_ptr<Keyboard> Build(const std::string& inXml)
    {
        // The parsed XML stays in mXml until the next Build.
        mXml = std::make_unique<XmlText>(inXml);
        return std::unique_ptr<Keyboard>(Keyboard::Create(mXml->Root(), "kbd", mContext));
    }

    std::unique_ptr<Keyboard> Make(const std::string& inFolder, int inFirst, int inCount, bool inFit = false)
    {
        // Arguments are the name, the bitmap folder, the first parameter id, the first note, the
        // key count, the generator and whether to fit.
        return std::make_unique<Keyboard>("kbd", inFolder, kFirstId, inFirst, inCount, &mGenerator, inFit);
    }

    KeyboardKey* Key(Keyboard& inKeyboard, int inNote)
    {
        // Each key is a child named "kbd_" followed by its note number.
        return dynamic_cast<KeyboardKey*>(inKeyboard.FindChild("kbd_" + std::to_string(inNote)));
    }

    // A keyboard of notes 60 to 62 from generated plain bitmaps: white 20 x 100, black 12 wide, 60 deep.
    // The folder is written once for all tests.
    std::unique_ptr<Keyboard> Generated()
    {
        // Static, so the 256 bitmaps are generated once per process and shared by every test that
        // calls Generated.
        static const TempFolder sFolder;
        static const int sWritten = [] {
            lumbra_test::WriteFile(sFolder / "info.txt", "");
            // Arguments are white height 100, black depth 60, white width 20 and black width 12;
            // two images for each of the 128 MIDI notes give the 256 expected.
            return Keyboard::GenerateKeyBitmaps(sFolder.Path(), 100, 60, 20, 12);
        }();
        EXPECT_EQ(sWritten, 256);
        auto keyboard = Make(sFolder.Path(), 60, 3);
        // 40 wide because notes 60 and 62 are white keys of 20 side by side, with 61 laid over
        // their join.
        keyboard->setBounds(0, 0, 40, 100);
        keyboard->InitAsynchronouslyAtTheEnd();
        return keyboard;
    }

    std::vector<std::string> TakeCalls()
    {
        // Returns the recorded lines and empties the recorder, so each check sees only the calls
        // made since the last take.
        std::vector<std::string> calls = mGenerator.Calls();
        mGenerator.Calls().clear();
        return calls;
    }

    static std::string Set(std::uint32_t inId, unsigned inVelocity)
    {
        char value[32];
        // The velocity is scaled in float and printed with %g, which gives the text the fake
        // records; for example 31 gives 0.244094.
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(inVelocity * (1.0f / 127.0f)));
        return "SetValue " + std::to_string(inId) + " " + value + " notify";
    }

    // Declared first, so JUCE's GUI statics are set up before every other member and torn down
    // after them.
    juce::ScopedJuceInitialiser_GUI mGui;
    FakeControllerGenerator mGenerator;
    UIBuilderContext mContext;
    std::unique_ptr<XmlText> mXml;
    std::vector<std::unique_ptr<TempFolder>> mFolders;
};
} // namespace

TEST_F(KeyboardTest, KeysAreMadeAtTheEndOfTheBuildNamedAndBoundByNote)
{
    // Only notes 60 and 61 have bitmaps, matching nb-keys 2, and info_2.txt is let through.
    const std::string folder = Folder({"key_up_60_bounds_0_20.png", "key_down_60_bounds_0_20.png",
                                       "key_up_61_bounds_20_20.png", "key_down_61_bounds_20_20.png", "info_2.txt"});
    auto keyboard = Build("<keyboard param=\"" + std::to_string(kFirstId) + "\" img-path=\"" + folder +
                          "\" midi-first=\"60\" nb-keys=\"2\"/>");
    // Before InitAsynchronouslyAtTheEnd the keyboard has no key children.
    EXPECT_EQ(keyboard->FindChild("kbd_60"), nullptr);
    keyboard->InitAsynchronouslyAtTheEnd();

    ASSERT_NE(Key(*keyboard, 60), nullptr);
    ASSERT_NE(Key(*keyboard, 61), nullptr);
    // The x position and width come from the file name, and the height of 100 comes from the PNG.
    EXPECT_EQ(Key(*keyboard, 60)->getBounds(), juce::Rectangle<int>(0, 0, 20, 100));
    EXPECT_EQ(Key(*keyboard, 61)->getBounds(), juce::Rectangle<int>(20, 0, 20, 100));
    // One parameter per key, created in note order.
    EXPECT_EQ(mGenerator.Created(), (std::vector<std::uint32_t>{kFirstId, kFirstId + 1}));
    EXPECT_TRUE(Key(*keyboard, 60)->GetTriggerOnMouseDown());
    // The lower note lies in front.
    EXPECT_EQ(keyboard->getIndexOfChildComponent(Key(*keyboard, 60)), 1);
}

TEST_F(KeyboardTest, FolderNamesAndCountsAreChecked)
{
    // One up and one down bitmap, for note 60 only.
    const std::vector<std::string> base = {"key_up_60_bounds_0_20.png", "key_down_60_bounds_0_20.png"};
    const auto with = [&](std::vector<std::string> inMore) {
        inMore.insert(inMore.begin(), base.begin(), base.end());
        return inMore;
    };
    struct Case
    {
        std::vector<std::string> files;
        int first;
        int count;
        const char* error; // empty: builds; "*": any error
    };
    // As the cases expect, the key count must equal the number of notes from first to first +
    // count - 1 that have bitmaps: 60 to 61 has one, 59 to 60 has one, 61 alone has none and a
    // count of -1 has none, and each mismatch gives the "different of nb resources" error.
    const Case cases[] = {
        {base, 60, 1, ""},
        {base, 60, 2, "Nb keys in xml (2) is different of nb resources files (1)"},
        {base, 59, 2, "Nb keys in xml (2) is different of nb resources files (1)"},
        {base, 61, 1, "Nb keys in xml (1) is different of nb resources files (0)"},
        {base, 60, -1, "Nb keys in xml (-1) is different of nb resources files (0)"},
        {with({"key_up_72_bounds_0_20.png"}), 60, 1, ""},
        {with({"info_2.txt"}), 60, 1, ""},
        {with({"key__up_61_bounds_20.png", "key_down_61__bounds_20.png"}), 60, 2, ""},
        {with({"readme.txt"}), 60, 1, "Keyboard bitmap name not well formed : key_up_MIDI_bounds_POSXSTART_POSXEND "},
        {with({"_.png"}), 60, 1, "Keyboard bitmap name not well formed"},
        {with({"key_side_61_bounds_0.png"}), 60, 1, "Keyboard bitmap name not well formed"},
        {with({"key_up_61_bound_0.png"}), 60, 1, "Keyboard bitmap name not well formed"},
        {with({"key_up_61_bounds.png"}), 60, 1, "Keyboard bitmap name not well formed"},
        {with({"key_up_sixty_bounds_0.png"}), 60, 1, "*"},
        {with({"key_up_60_bounds_99999999999.png"}), 60, 1, "*"},
    };
    for (const Case& c : cases)
    {
        // Beyond key_up_72, which lies outside the range, info_2.txt and the doubled underscores
        // are let through; readme.txt and names that lack up or down, the word bounds, or a number
        // after it are refused, and a number that is not digits or is too large fails with any
        // message.
        const std::string folder = Folder(c.files);
        SCOPED_TRACE(c.files.back() + " first " + std::to_string(c.first) + " count " + std::to_string(c.count));
        try
        {
            // The constructor throws on any of these errors, so reaching the next line means the
            // keyboard built.
            Make(folder, c.first, c.count);
            EXPECT_STREQ(c.error, "");
        }
        catch (const std::exception& e)
        {
            EXPECT_STRNE(c.error, "") << e.what();
            // "*" accepts any message; every other expected text must appear in it.
            if (std::string(c.error) != "*")
            {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        }
    }

    // The marker is looked for in the image path; without it nothing builds.
    LogCapture log({"gui"});
    // A path below the first folder that doesn't exist holds no marker, so construction throws
    // CException and logs where it looked.
    EXPECT_THROW(Make(mFolders.front()->Path() + "/nowhere", 60, 1), CException);
    EXPECT_TRUE(log.Contains("[CONF] File not found on "));
}

TEST_F(KeyboardTest, ElementAttributes)
{
    const std::string folder = Folder({"key_up_60_bounds_0_20.png", "key_down_60_bounds_0_20.png"});
    const std::string common = "param=\"7\" img-path=\"" + folder + "\" midi-first=\"60\" nb-keys=\"1\"";
    struct Case
    {
        std::string attributes;
        bool fit;
    };
    // When transparency is given it alone decides fit: fit="1" with transparency="0" is not fit,
    // and transparency="1" fits without any fit attribute.
    const Case cases[] = {
        {common, false},
        {common + " fit=\"1\"", true},
        {common + " fit=\"1\" transparency=\"0\"", false},
        {common + " transparency=\"1\"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Build("<keyboard " + c.attributes + "/>")->IsFit(), c.fit) << c.attributes;

    // Each required attribute is left out in turn, with the others present, the numbers given as 1
    // and img-path given as the folder.
    for (const char* missing : {"img-path", "midi-first", "nb-keys"})
    {
        std::string xml = "<keyboard param=\"7\"";
        for (const char* name : {"img-path", "midi-first", "nb-keys"})
            if (std::string(name) != missing)
                xml += std::string(" ") + name + "=\"" + (std::string(name) == "img-path" ? folder : "1") + "\"";
        try
        {
            Build(xml + "/>");
            ADD_FAILURE() << missing;
        }
        catch (const CException& e)
        {
            // The error names the attribute that is missing.
            EXPECT_NE(std::string(e.what()).find(std::string("Attribute (") + missing + ") required not defined"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(KeyboardTest, VelocityGrowsWithTheDepthOfThePress)
{
    struct Case
    {
        float y;
        float height;
        unsigned velocity;
    };
    // The velocity is the press depth over the key height, times 127, with the fraction dropped
    // and kept between 1 and 127: 25 of 100 gives 31.75, read as 31; 99 gives 125.73, read as 125;
    // 0.5 gives 1. With a zero height, y 10 gives 127 and y 0 gives 1.
    const Case cases[] = {{0, 100, 1},     {0.5f, 100, 1}, {25, 100, 31}, {99, 100, 125}, {100, 100, 127},
                          {150, 100, 127}, {-5, 100, 1},   {10, 0, 127},  {0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Keyboard::VelocityFromHeight(c.y, c.height), c.velocity) << c.y << " of " << c.height;
}

TEST_F(KeyboardTest, PressAndReleaseWriteTheKeysParameter)
{
    LogCapture log({"gui_event", "midi"});
    // Notes 60 to 62, bound to parameters 100 to 102.
    auto keyboard = Generated();
    KeyboardKey& key = *Key(*keyboard, 62);
    // Drops the calls made while building, so the next check sees only the press.
    TakeCalls();

    // y 25 of 100 gives velocity 31, logged as 31 / 127 = 0.244.
    key.mouseDown(MouseAt(key, 5, 25));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"BeginEdit 102", Set(102, 31), "EndEdit 102"}));
    EXPECT_TRUE(key.GetToggleState());
    EXPECT_EQ(keyboard->GetCurrentKey(), 62);
    EXPECT_TRUE(log.Contains("Keyboard key clicked, param:param 102 velocity:0.244"));

    // The release writes 0 to the held key.
    key.mouseUp(MouseAt(key, 5, 25));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"BeginEdit 102", "SetValue 102 0 notify", "EndEdit 102"}));
    EXPECT_FALSE(key.GetToggleState());
    EXPECT_EQ(keyboard->GetCurrentKey(), -1);

    // A second release writes nothing and says why.
    log.Clear();
    // No key is held any more, so the release is refused with an error report in the midi
    // category.
    key.mouseUp(MouseAt(key, 5, 25));
    EXPECT_TRUE(TakeCalls().empty());
    const auto reports = lumbra_test::Reports(log);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().mCategory, "midi");
    EXPECT_EQ(reports.back().mLevel, "error");
    EXPECT_EQ(reports.back().mMessage, "Midi Note sent not enabled on Keyboard\n[LOG] ## mCurrentKey = -1");

    // Note 70 lies outside 60 to 62, so nothing is written and only the note number is logged.
    keyboard->SendNoteOn(70, 10);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(log.Contains("[LOG] ## inKeyNum = 70"));

    // A parameter set from elsewhere shows the key pressed, with its down bounds.
    key.SetValue(102, 0.5, true);
    EXPECT_TRUE(key.GetToggleState());
}

TEST_F(KeyboardTest, OverlappingKeysHitWhereTheirBitmapIsOpaque)
{
    auto keyboard = Generated();
    // Notes 60 (C), 61 (C#), 62 (D): the black key lies over the notches of both white keys.
    EXPECT_EQ(Key(*keyboard, 60)->getBounds(), juce::Rectangle<int>(0, 0, 20, 100));
    // The black key is centred on the join at 20, starting at 20 - 12 / 2 = 14, 12 wide and full
    // height.
    EXPECT_EQ(Key(*keyboard, 61)->getBounds(), juce::Rectangle<int>(14, 0, 12, 100));
    EXPECT_EQ(Key(*keyboard, 62)->getBounds(), juce::Rectangle<int>(20, 0, 20, 100));

    struct Case
    {
        int x, y;
        int note; // 0: none
    };
    // At (16,10) both 60 and 61 cover the point, but only 61's bitmap is opaque there; (24,90)
    // lies inside 61's bounds but below its depth of 60, so 62 is hit.
    const Case cases[] = {
        {16, 10, 61}, // the black key, through the white key's notch
        {16, 80, 60}, // below the black key's depth: the white key in front
        {22, 10, 61}, {30, 10, 62}, {5, 10, 60}, {24, 90, 62},
    };
    KeyboardKey& start = *Key(*keyboard, 60);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Each case starts from a fresh press on key 60, so each drag is tested on its own.
        start.mouseDown(MouseAt(start, 1, 50));
        TakeCalls();
        start.mouseDrag(MouseAt(start, static_cast<float>(c.x), static_cast<float>(c.y), 1, 50));
        EXPECT_EQ(keyboard->GetCurrentKey(), c.note);
        // The release clears the held key before the next case.
        start.mouseUp(MouseAt(start, 1, 1));
    }
}

TEST_F(KeyboardTest, GlissandoReleasesTheHeldKeyAndPressesTheNext)
{
    LogCapture log({"gui_event", "midi"});
    auto keyboard = Generated();
    KeyboardKey& start = *Key(*keyboard, 60);
    // The press is at y 90, but each drag's own y sets the velocity of the key it reaches.
    start.mouseDown(MouseAt(start, 5, 90));
    TakeCalls();

    start.mouseDrag(MouseAt(start, 17, 50, 5, 90)); // onto 61
    start.mouseDrag(MouseAt(start, 30, 50, 5, 90)); // onto 62
    const unsigned v = 63;                          // 50 of 100
    // Each move onto a new key first writes 0 to the held key's parameter and then writes the
    // velocity to the next key's: y 50 of 100 gives 63.5, read as 63.
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{"BeginEdit 100", "SetValue 100 0 notify", "EndEdit 100", "BeginEdit 101",
                                        Set(101, v), "EndEdit 101", "BeginEdit 101", "SetValue 101 0 notify",
                                        "EndEdit 101", "BeginEdit 102", Set(102, v), "EndEdit 102"}));
    EXPECT_TRUE(log.Contains("Drag kbd - release note 60"));
    EXPECT_TRUE(log.Contains("Drag kbd - release note 61"));
    EXPECT_TRUE(log.Contains("Drag event from 60 to 61(velo:63)"));

    // Inside one key every move rewrites the velocity; beyond the keys the held note stays.
    start.mouseDrag(MouseAt(start, 30, 99, 5, 90));
    // y 99 of 100 gives 125.73, read as 125.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"BeginEdit 102", Set(102, 125), "EndEdit 102"}));
    // x 45 is past the keyboard's 40 pixels, so nothing changes.
    start.mouseDrag(MouseAt(start, 45, 50, 5, 90));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(keyboard->GetCurrentKey(), 62);
}

TEST_F(KeyboardTest, KeysMoveToTheirDownBitmapWhilePressed)
{
    // The up bitmap starts at 10, while the down one starts at 8 and is 24 wide and 110 high.
    const std::string folder = Folder({"key_up_60_bounds_10_20.png"});
    WritePng(folder + "/key_down_60_bounds_8_24.png", 24, 110);
    auto keyboard = Make(folder, 60, 1);
    keyboard->InitAsynchronouslyAtTheEnd();
    KeyboardKey& key = *Key(*keyboard, 60);
    // Keys are placed relative to the leftmost bitmap start, 8, so the up bitmap sits at 10 - 8 =
    // 2.
    EXPECT_EQ(key.getBounds(), juce::Rectangle<int>(2, 0, 20, 100)); // origin 8
    keyboard->SendNoteOn(60, 100);
    // While the note is on, the key takes the down bitmap's bounds: 8 - 8 = 0, at its size of 24 x
    // 110.
    EXPECT_EQ(key.getBounds(), juce::Rectangle<int>(0, 0, 24, 110));
    keyboard->SendNoteOff();
    EXPECT_EQ(key.getBounds(), juce::Rectangle<int>(2, 0, 20, 100));
}

TEST_F(KeyboardTest, FitStretchesTheDrawingToTheComponent)
{
    // Two keys of 350 side by side span 700 x 100 pixels.
    const std::string folder = Folder({"key_up_60_bounds_0_350.png", "key_down_60_bounds_0_350.png",
                                       "key_up_61_bounds_350_350.png", "key_down_61_bounds_350_350.png"},
                                      350, 100);
    auto keyboard = Make(folder, 60, 2, true);
    keyboard->setBounds(0, 0, 350, 40);
    keyboard->InitAsynchronouslyAtTheEnd();
    // Fitting into 350 x 40 scales by 350 / 700 = 0.5 across and 40 / 100 = 0.4 down, giving 175 x
    // 40 per key.
    EXPECT_EQ(Key(*keyboard, 60)->getBounds(), juce::Rectangle<int>(0, 0, 175, 40));
    EXPECT_EQ(Key(*keyboard, 61)->getBounds(), juce::Rectangle<int>(175, 0, 175, 40));

    // The highest key has no down bitmap: nothing to scale by, so the keys stay as drawn.
    LogCapture log({"gui"});
    const std::string broken =
        Folder({"key_up_60_bounds_0_350.png", "key_down_60_bounds_0_350.png", "key_up_61_bounds_0_350.png"}, 350, 100);
    auto unfit = Make(broken, 60, 2, true);
    unfit->setBounds(0, 0, 350, 40);
    unfit->InitAsynchronouslyAtTheEnd();
    EXPECT_TRUE(log.Contains("cannot fit its keys"));
    // The key keeps its bitmap's 350 x 100.
    EXPECT_EQ(Key(*unfit, 60)->getBounds(), juce::Rectangle<int>(0, 0, 350, 100));
}

TEST_F(KeyboardTest, AKeyRefusesAListParameter)
{
    // The parameter for note 60 is a list with the choices off and on.
    FakeControllerGenerator lists({{kFirstId, FakeParameter{"Note", {"off", "on"}, 0.0f, 0.0f}}});
    const std::string folder = Folder({"key_up_60_bounds_0_20.png", "key_down_60_bounds_0_20.png"});
    Keyboard keyboard("kbd", folder, kFirstId, 60, 1, &lists, false);
    try
    {
        // The check happens when the keys are made, not at construction.
        keyboard.InitAsynchronouslyAtTheEnd();
        ADD_FAILURE();
    }
    catch (const CException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Do not use a discrete parameter for Keyboard keys"), std::string::npos);
    }
}

TEST_F(KeyboardTest, GeneratedAndCroppedBitmapsFollowTheNamingScheme)
{
    TempFolder folder;
    lumbra_test::WriteFile(folder / "info.txt", "");
    // Heights 50 and 30 and widths 10 and 6, so white keys sit 10 apart; note 127, the eighth note
    // of octave 10, has four white keys before it in its octave and sits at 10 x 70 + 4 x 10 =
    // 740.
    ASSERT_EQ(Keyboard::GenerateKeyBitmaps(folder.Path(), 50, 30, 10, 6), 256);
    // Note 0 at 0, the black key of note 1 at 10 - 3, note 12 one octave (7 white keys) on.
    for (const char* name : {"key_up_0_bounds_0_10.png", "key_down_1_bounds_7_6.png", "key_up_12_bounds_70_10.png",
                             "key_up_127_bounds_740_10.png"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    // The black key's bitmap is opaque black down to row 30 and transparent from row 31.
    const juce::Image black = juce::ImageFileFormat::loadFrom(juce::File(folder / "key_up_1_bounds_7_6.png"));
    EXPECT_EQ(black.getPixelAt(0, 30).getARGB(), 0xff000000U);
    EXPECT_EQ(black.getPixelAt(0, 31).getAlpha(), 0);
    // In a white key's bitmap the part under the neighbouring black key is cut out, so presses
    // there reach the black key.
    const juce::Image white = juce::ImageFileFormat::loadFrom(juce::File(folder / "key_down_0_bounds_0_10.png"));
    EXPECT_EQ(white.getPixelAt(9, 10).getAlpha(), 0); // the notch of the black key
    EXPECT_EQ(white.getPixelAt(9, 31).getARGB(), 0xffd3d3d3U);

    // Cropping: the transparent margins go, the position follows.
    TempFolder crop;
    lumbra_test::WriteFile(crop / "info.txt", "");
    std::filesystem::create_directory(crop / "up");
    // A 30 x 155 image whose only opaque columns are 5 to 16.
    juce::Image rendered(juce::Image::ARGB, 30, 155, true);
    rendered.clear({5, 0, 12, 155}, juce::Colours::white);
    {
        juce::FileOutputStream stream(juce::File(crop / "up/a.png"));
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(rendered, stream));
    }
    // The single image in up is cropped to its 12 opaque columns and written for note 48 at x 3.
    EXPECT_EQ(Keyboard::CropKeyBitmaps(crop.Path(), "up", 48, 3), 1);
    EXPECT_TRUE(std::filesystem::exists(crop / "key_up_48_bounds_3_12.png"));
}
