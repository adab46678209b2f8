#include "tools/skinbuild/ControllerSkinBuild.h"

#include "jucedwrapperlib/src/DeclarativeUI/JucedUIBuilder.h"
#include "log/Resources.h"
#include "tests/support/ControllerSession.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"

namespace lumbra_skinbuild
{
namespace
{
class ToolEditorBuilder : public Velmaro::JucedWrapperLib::DeclarativeUI::JucedUIBuilder
{
public:
    using JucedUIBuilder::JucedUIBuilder;

    // The tool's own collection of the log stays the logger's sink: a skin's log view gets no lines here.
    void InstallLogView(Velmaro::JuceVelmaroLib::LoggerOutputView* /*inView*/) override {}
};
} // namespace

ControllerSkinBuild::ControllerSkinBuild(const std::string& inContentsPath, const std::string& inSkinPath,
                                         bool inStrict)
{
    // The controller points the resources folder at its contents file's folder; the tool's folder holds the skin.
    const std::string resources = Velmaro::Resources::GetInstance()->GetResourcesFolder();
    mSession = std::make_unique<lumbra_test::ControllerSession>(inContentsPath, inSkinPath);
    Velmaro::Resources::GetInstance()->SetResourcesFolder(resources);
    const bool ready = mSession->IsReady();
    Velmaro::WrapperLib::BaseController& controller = mSession->Controller();
    mBuild = std::make_unique<SkinBuild>(
        [ready,
         &controller](juce::Component* inRoot) -> std::unique_ptr<Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder> {
            if (!ready)
                return nullptr;
            return std::make_unique<ToolEditorBuilder>(controller.GetPresetManager(), inRoot, &controller,
                                                       controller.GetMidiAssignmentManager());
        },
        inStrict);
}

ControllerSkinBuild::~ControllerSkinBuild()
{
    // The widgets' controllers go before the edit controller they listen to.
    mBuild.reset();
    mSession.reset();
}

bool ControllerSkinBuild::IsLoaded() const
{
    return mBuild->IsLoaded();
}

std::uint32_t ControllerSkinBuild::FindId(const std::string& inName) const
{
    const auto& names = Velmaro::WrapperLib::ParameterDescriptors::GetInstance()->mParamNames;
    const auto found = names.find(inName);
    return found != names.end() ? found->second : kUnknownId;
}

void ControllerSkinBuild::SetValue(std::uint32_t inId, float inValue)
{
    Velmaro::WrapperLib::BaseController& controller = mSession->Controller();
    if (!Velmaro::WrapperLib::InternalParamIds::IsInternalParam(inId))
    {
        controller.setParamNormalized(inId, inValue);
        return;
    }
    Velmaro::WrapperLib::ParamValue value;
    value.SetFloat(inValue);
    controller.SendValueToHost(Velmaro::WrapperLib::kTokenInternal, inId, value, false);
}
} // namespace lumbra_skinbuild
