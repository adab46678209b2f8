#pragma once

#include <string>

#include <juce_data_structures/juce_data_structures.h>

namespace Velmaro::Standalone
{
// "standalone.pref": the program's settings, in the UI framework's XML properties format. The framework's own
// file handling would open whatever stands at the path with a blocking open (a FIFO there hangs the program)
// and read it whole; here the file is read only when it is a regular file of bounded size, without blocking,
// and written through the safe writer: a failed write keeps the previous file. The framework's own saving is
// left without a file, so it never touches the path.
//
// Message thread only, like every user of the settings.
class PreferencesFile : public juce::PropertiesFile
{
public:
    // Largest settings file read.
    static constexpr std::size_t kMaxBytes = 1u << 20;

    enum class Found
    {
        kRead,    // a settings file was read
        kMissing, // none yet: the program's first start
        kRefused  // something unreadable stands there (logged); it is left alone until a setting changes
    };

    explicit PreferencesFile(std::string inPath);
    // Writes pending changes.
    ~PreferencesFile() override;

    Found GetFound() const { return mFound; }
    const std::string& GetPath() const { return mPath; }

    // Writes every setting now. False, logged, when the file cannot be written (the old one is kept).
    bool Write();
    // Writes when a setting changed since the last write.
    bool WriteIfChanged();

protected:
    void propertyChanged() override;

private:
    void Load();

    std::string mPath;
    Found mFound = Found::kMissing;
    bool mChanged = false;
};
} // namespace Velmaro::Standalone
