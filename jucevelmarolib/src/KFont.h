#pragma once

#include <map>
#include <set>
#include <string>

#include <juce_graphics/juce_graphics.h>

#include "log/CSingleton.h"

namespace Velmaro::JuceVelmaroLib
{
// Fonts by typeface name: a typeface installed on the system is used as it is; any other name is loaded
// once from the font file "fonts/<name>" of the resource search folders and kept. A font file's name
// ("DejaVuSans.ttf") is never a typeface's: it is loaded without asking the system for its typefaces, which
// reads every installed font file. UI thread only.
class KFont : public CSingleton<KFont>
{
public:
    // An installed typeface (exact name), or the shipped font file of that name; throws CException when
    // neither exists or the file cannot be read.
    juce::Font GetFont(const std::string& inName);

    // Reads "fonts/<name>" into a typeface; throws CException when it is not found or cannot be read.
    juce::Font LoadFont(const std::string& inName);

    // The typeface of the shipped font file "fonts/<file name>", loaded once; null when there is none or it
    // cannot be read (nothing is logged).
    juce::Typeface::Ptr FindShippedTypeface(const std::string& inFileName);

protected:
    KFont();
    ~KFont() override = default;

private:
    friend class CSingleton<KFont>;

    const std::set<std::string>& InstalledTypefaces();

    std::map<std::string, juce::Font> mFonts;
    // Taken once, at the first name that is not a font file's: fonts installed while the instance lives are
    // not seen.
    std::set<std::string> mInstalledTypefaces;
    bool mInstalledTypefacesTaken = false;
};
}
