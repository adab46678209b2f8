#pragma once

// A temporary folder and whole-file helpers for tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace lumbra_test
{
// A fresh folder under the system's temporary folder (or the given one), removed with everything in it.
class TempFolder
{
public:
    TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}
    explicit TempFolder(const std::filesystem::path& inBase)
    {
        std::string pattern = (inBase / "lumbra_test_XXXXXX").string();
        if (::mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // A test may have locked the folder to provoke write errors.
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& inName) const { return mPath + "/" + inName; }

private:
    std::string mPath;
};

inline void WriteFile(const std::string& inPath, const std::string& inContent)
{
    std::filesystem::create_directories(std::filesystem::path(inPath).parent_path());
    std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
    file << inContent;
}

inline std::string ReadFile(const std::string& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
} // namespace lumbra_test
