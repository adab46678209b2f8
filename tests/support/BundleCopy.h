#pragma once

// Copies a built plug-in bundle for one test run, without what the plug-in wrote into it at run time.

#include <filesystem>
#include <string>
#include <system_error>

namespace lumbra_test
{
// Folders of a bundle that the plug-in itself fills while it runs.
inline bool IsRunTimeFolder(const std::filesystem::path& inRelative)
{
    const std::string text = inRelative.generic_string();
    return text == "Contents/tmp" || text == "Contents/preset/User";
}

// The bundle at inSource copied to inTarget; false when anything failed. The modules are big: linked where
// the file system allows it. Data files are copied, so the plug-in can never write through to the build tree.
inline bool CopyBundleTree(const std::filesystem::path& inSource, const std::filesystem::path& inTarget)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(inTarget, error);
    for (auto it = fs::recursive_directory_iterator(inSource, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        const fs::path relative = fs::relative(it->path(), inSource);
        if (it->is_directory() && IsRunTimeFolder(relative))
        {
            it.disable_recursion_pending();
            continue;
        }
        const fs::path to = inTarget / relative;
        if (it->is_directory())
        {
            fs::create_directories(to, error);
            continue;
        }
        std::error_code linkError;
        if (it->path().extension() == ".so")
            fs::create_hard_link(it->path(), to, linkError);
        if (it->path().extension() != ".so" || linkError)
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, error);
    }
    return !error;
}
} // namespace lumbra_test
