#pragma once

#include <string>

namespace Velmaro::Platform
{
// The per-user and system folders the product looks up. Each maps to a Linux folder and can be
// moved by the environment (XDG variables, HOME and the LUMBRA_PROGRAM_FILES ones), which is how tests use
// temporary folders.
enum class KnownFolder
{
    ProgramData,     // $XDG_DATA_HOME, else $HOME/.local/share
    ProgramFilesX86, // $LUMBRA_PROGRAM_FILES_X86_DIR, else /opt
    ProgramFiles,    // $LUMBRA_PROGRAM_FILES_DIR, else /opt
    Desktop,         // $XDG_DESKTOP_DIR, else $HOME/Desktop
    Downloads,       // $XDG_DOWNLOAD_DIR, else $HOME/Downloads
    Profile,         // $HOME
};

// Stores the folder's path, without a trailing separator, in `path` and returns true.
// Returns false with `path` unchanged for an unknown folder id or when no home folder can be found.
// Environment values that are empty or not absolute are ignored. The folder need not exist.
bool GetKnownFolder(KnownFolder folder, std::string& path);

// $HOME, else the account's home folder from the user database; false when neither is known.
bool GetHomeFolder(std::string& path);
}
