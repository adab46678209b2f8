#pragma once

// A skin build the way the editor makes it: the editor's builder over a real edit controller initialised on
// the contents file, the gestures the host sees recorded by the controller's component handler. For
// skinbuild and widget_probe's --controller. UI thread only; the caller keeps the UI framework initialised.

#include <cstdint>
#include <memory>
#include <string>

#include "tools/skinbuild/SkinBuildRun.h"

namespace lumbra_test
{
class ControllerSession;
}

namespace lumbra_skinbuild
{
class ControllerSkinBuild
{
public:
    static constexpr std::uint32_t kUnknownId = 0xFFFFFFFFU;

    // inSkinPath also names the controller's default preset. The resources folder stays the one set before.
    ControllerSkinBuild(const std::string& inContentsPath, const std::string& inSkinPath, bool inStrict);
    ~ControllerSkinBuild();
    ControllerSkinBuild(const ControllerSkinBuild&) = delete;
    ControllerSkinBuild& operator=(const ControllerSkinBuild&) = delete;

    // The controller started; the skin is not built yet.
    bool IsLoaded() const;
    SkinBuild& Build() { return *mBuild; }
    lumbra_test::ControllerSession& Session() { return *mSession; }

    // The parameter the name gives, host-visible or internal; kUnknownId when none.
    std::uint32_t FindId(const std::string& inName) const;
    // A host-visible parameter as the host sets it; an internal one as the controller's own change.
    void SetValue(std::uint32_t inId, float inValue);

private:
    std::unique_ptr<lumbra_test::ControllerSession> mSession;
    std::unique_ptr<SkinBuild> mBuild;
};
} // namespace lumbra_skinbuild
