#pragma once

// Installer files for the install tests: a file with its confirm file as a verified download leaves them, what
// the product description says of such a file, and a look into the test's update-manager log.

#include <cstdint>
#include <stdexcept>
#include <string>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include "tests/support/TempDir.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updatemanager/src/download/FileDigest.h"
#include "updatemanager/src/install/ConfirmFile.h"
#include "updatemanager/src/install/Installer.h"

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

// The size and MD5 of `content`, as a description gives them.
inline Velmaro::UpdateManager::Installer::Expected Described(const std::string& content)
{
    Poco::MD5Engine engine;
    engine.update(content);
    return {static_cast<std::int64_t>(content.size()), Poco::DigestEngine::digestToHex(engine.digest())};
}

inline bool Logged(const UpdaterLogSession& log, const std::string& text)
{
    return !log.LinesContaining(text).empty();
}
} // namespace lumbra_test::updater
