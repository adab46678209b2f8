// Fonts by typeface name: installed faces, font files shipped under "fonts/", and names that are neither.
#include "tests/jucevelmarolib/LookTestSupport.h"

#include <filesystem>

#include "log/CException.h"

using Velmaro::JuceVelmaroLib::KFont;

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
