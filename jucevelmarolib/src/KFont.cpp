/*
 * Resolves font names for the skin. GetFont uses an installed typeface when the name is one. Names
 * that look like font files skip the system query, and any other name is loaded from "fonts/" in
 * the resources and kept in mFonts. FindShippedTypeface shares that cache, keyed by file name, but
 * answers null instead of throwing. Both read files through ReadRegularFile with kMaxFontFileBytes
 * as the limit, then hand the bytes to the framework.
 */
#include "jucevelmarolib/src/KFont.h"

#include <cctype>
#include <cstddef>

#include "log/CException.h"
#include "log/CLog.h"
#include "log/Resources.h"
#include "platform/FileRead.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kLoadFontSource = "Velmaro::JuceVelmaroLib::KFont::LoadFont";
constexpr int kLineNotFound = 64;
constexpr int kLineCannotOpen = 69;
// Far above any real font file; a planted huge file is refused instead of read into memory.
constexpr std::size_t kMaxFontFileBytes = 64u * 1024u * 1024u;

bool IsFontFileName(const std::string& inName)
{
    // The extension is the text after the last dot, compared without case. "Font.TTF" counts,
    // while "Arial" and "a.ttf.bak" do not.
    const std::size_t dot = inName.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = inName.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "ttf" || extension == "otf" || extension == "ttc";
}

// The typeface of a font file's bytes; null when the framework cannot read them.
juce::Typeface::Ptr ReadTypeface(const std::string& inPath)
{
    std::string bytes;
    // Any status other than kOk, an oversized file included, gives null.
    if (Platform::ReadRegularFile(inPath, kMaxFontFileBytes, bytes) != Platform::FileReadStatus::kOk)
        return nullptr;
    // The typeface keeps its own copy of the font data.
    return juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size());
}
}

KFont::KFont() = default;

const std::set<std::string>& KFont::InstalledTypefaces()
{
    // The system is asked only on the first call. Later calls reuse the set.
    if (!mInstalledTypefacesTaken)
    {
        for (const juce::String& name : juce::Font::findAllTypefaceNames())
            mInstalledTypefaces.insert(name.toStdString());
        mInstalledTypefacesTaken = true;
    }
    return mInstalledTypefaces;
}

juce::Font KFont::GetFont(const std::string& inName)
{
    // A font file's name never reaches InstalledTypefaces, so it never starts the system's scan of
    // installed fonts.
    if (!IsFontFileName(inName) && InstalledTypefaces().count(inName) != 0)
    {
        juce::Font font;
        font.setTypefaceName(juce::String::fromUTF8(inName.c_str()));
        return font;
    }
    // This is logged on every such call, cache hits included, because the log comes before the
    // cache lookup.
    CLog::LogInfo("gui", "Font ", inName, " not available on the system");
    const auto cached = mFonts.find(inName);
    if (cached != mFonts.end())
        return cached->second;
    // If LoadFont throws, nothing is cached, so the next call searches and reads again.
    juce::Font font = LoadFont(inName);
    mFonts.emplace(inName, font);
    return font;
}

juce::Font KFont::LoadFont(const std::string& inName)
{
    std::string path;
    // The name is joined to "fonts/" as given, and Resources searches its folders for it.
    if (!Resources::GetInstance()->FindFile("fonts/" + inName, path))
        throw CException("Font " + inName + " not existing on folder fonts/", kLoadFontSource, kLineNotFound);

    std::string bytes;
    if (Platform::ReadRegularFile(path, kMaxFontFileBytes, bytes) != Platform::FileReadStatus::kOk)
        throw CException("Failed to open file " + path, kLoadFontSource, kLineCannotOpen);

    // The typeface keeps its own copy of the font data.
    const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size());
    return juce::Font(typeface);
}

juce::Typeface::Ptr KFont::FindShippedTypeface(const std::string& inFileName)
{
    // The cache is the one GetFont uses, so a file loaded by either method is reused by the other.
    const auto cached = mFonts.find(inFileName);
    if (cached != mFonts.end())
        return cached->second.getTypefacePtr();
    std::string path;
    if (!Resources::GetInstance()->FindFile("fonts/" + inFileName, path))
        return nullptr;
    juce::Typeface::Ptr typeface = ReadTypeface(path);
    // A search or read that fails is not cached, so each later call tries again.
    if (typeface != nullptr)
        mFonts.emplace(inFileName, juce::Font(typeface));
    return typeface;
}
}
