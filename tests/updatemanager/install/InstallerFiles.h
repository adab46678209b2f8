#pragma once

// Installer files for the install tests: a file with its confirm file as a verified download leaves them,
// and a look into the test's update-manager log.

#include <string>

#include "tests/support/TempDir.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/download/FileDigest.h"
#include "updatemanager/src/install/ConfirmFile.h"

namespace lumbra_test::updater
{
// Writes `content` at `path` and its confirm file (size and MD5) beside it.
inline void WriteConfirmedInstaller(const std::string& path, const std::string& content)
{
    WriteFile(path, content);
    std::string error;
    if (!Velmaro::UpdateManager::WriteConfirmText(path + ".confirm", static_cast<std::int64_t>(content.size()),
                                                  Velmaro::UpdateManager::ComputeFileMd5(path), error))
        throw std::runtime_error("confirm file: " + error);
}

inline bool Logged(const UpdaterLogSession& log, const std::string& text)
{
    return !log.LinesContaining(text).empty();
}
} // namespace lumbra_test::updater
