// Fonts by typeface name: installed faces, font files shipped under "fonts/", and names that are neither; the
// look's default faces from shipped files.
#include "tests/jucevelmarolib/LookTestSupport.h"

#include <filesystem>

#include "log/CException.h"

using Velmaro::JuceVelmaroLib::KFont;
using Velmaro::JuceVelmaroLib::KLookAndFeel;

namespace
{
// From fonts-dejavu-core.
constexpr const char* kInstalledFace = "DejaVu Sans";
constexpr const char* kDejaVuMonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class KFontTest : public lumbra_test::LookTest
{
protected:
    std::string ExpectLoadError(const std::string& inName)
    {
        try
        {
            KFont::GetInstance()->GetFont(inName);
            ADD_FAILURE() << "no exception for " << inName;
        }
        catch (const Velmaro::CException& e)
        {
            return e.what();
        }
        return {};
    }
};

TEST_F(KFontTest, AnInstalledFaceReadsNoFile)
{
    ASSERT_TRUE(juce::Font::findAllTypefaceNames().contains(kInstalledFace));
    // A file of that name would not be a font: it must not be read.
    lumbra_test::WriteFile(Resource(std::string("fonts/") + kInstalledFace), "not a font");
    const juce::Font font = KFont::GetInstance()->GetFont(kInstalledFace);
    EXPECT_EQ(font.getTypefaceName(), kInstalledFace);
    EXPECT_EQ(font.getTypefacePtr()->getName(), kInstalledFace);
    EXPECT_FALSE(mLog->Contains("not available on the system"));
    EXPECT_FALSE(mLog->Contains("File found on"));
}

TEST_F(KFontTest, AShippedFontFileLoadsOnce)
{
    const std::string shipped = Resource("fonts/Skin Face");
    std::filesystem::create_directories(std::filesystem::path(shipped).parent_path());
    std::filesystem::copy_file(kDejaVuMonoFile, shipped);

    KFont* fonts = KFont::GetInstance();
    const juce::Font first = fonts->GetFont("Skin Face");
    EXPECT_TRUE(mLog->Contains("Font Skin Face not available on the system"));
    ASSERT_NE(first.getTypefacePtr(), nullptr);
    EXPECT_EQ(first.getTypefacePtr()->getName(), "DejaVu Sans Mono");
    EXPECT_GT(first.getStringWidth("Cutoff"), 0);

    // The second request is served from memory.
    std::filesystem::remove(shipped);
    const juce::Font second = fonts->GetFont("Skin Face");
    EXPECT_EQ(second.getTypefacePtr(), first.getTypefacePtr());
}

TEST_F(KFontTest, ANameNeitherInstalledNorShippedIsAnError)
{
    // An installed face in another case than the system's is not installed.
    for (const char* name : {"No Such Face", "dejavu sans"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(ExpectLoadError(name), std::string("Font ") + name +
                                             " not existing on folder fonts/"
                                             "(Velmaro::JuceVelmaroLib::KFont::LoadFont::Line 64)");
    }
}

TEST_F(KFontTest, AnOversizedFontFileIsRefusedUnread)
{
    const std::string huge = Resource("fonts/Huge");
    std::filesystem::create_directories(std::filesystem::path(huge).parent_path());
    lumbra_test::WriteFile(huge, "");
    std::filesystem::resize_file(huge, 65u * 1024u * 1024u); // sparse: costs no disk
    EXPECT_EQ(ExpectLoadError("Huge"),
              "Failed to open file " + huge + "(Velmaro::JuceVelmaroLib::KFont::LoadFont::Line 69)");
}
}

// The look hands out a skin's shipped DejaVu files for the framework's default sans-serif (plain and bold)
// and monospaced faces, the faces the framework itself picks on a system with DejaVu alone; other styles, and
// a skin without those files, get the framework's own choice.
TEST_F(KFontTest, DefaultFacesComeFromTheSkinsShippedFiles)
{
    const std::string fonts = Resource("fonts");
    std::filesystem::create_directories(fonts);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
        std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + file, fonts + "/" + file);
    KLookAndFeel& look = *KLookAndFeel::GetInstance();
    KFont* shipped = KFont::GetInstance();
    struct Case
    {
        juce::Font font;
        const char* file; // null: not a shipped face
        const char* name;
    };
    const juce::Font sans(12.0f);
    const Case cases[] = {
        {sans, "DejaVuSans.ttf", "DejaVu Sans"},
        {sans.boldened(), "DejaVuSans-Bold.ttf", "DejaVu Sans"},
        {juce::Font(juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain), "DejaVuSansMono.ttf",
         "DejaVu Sans Mono"},
        {sans.italicised(), nullptr, "DejaVu Sans"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.font.getTypefaceStyle().toStdString() + " " + c.name);
        const juce::Typeface::Ptr typeface = look.getTypefaceForFont(c.font);
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), c.name);
        if (c.file != nullptr)
            EXPECT_EQ(typeface, shipped->FindShippedTypeface(c.file));
        else
            EXPECT_NE(typeface, shipped->FindShippedTypeface("DejaVuSans.ttf"));
    }
}

TEST_F(KFontTest, WithoutShippedFilesTheFrameworkChoosesTheDefaultFaces)
{
    KLookAndFeel& look = *KLookAndFeel::GetInstance();
    const juce::Typeface::Ptr typeface = look.getTypefaceForFont(juce::Font(12.0f));
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "DejaVu Sans");
    EXPECT_EQ(KFont::GetInstance()->FindShippedTypeface("DejaVuSans.ttf"), nullptr);
}
