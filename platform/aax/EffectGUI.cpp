#include "platform/aax/EffectGUI.h"

namespace Velmaro::Aax
{
Result EffectGUI::Initialize(EffectParameters* effect)
{
    try
    {
        mEffect = effect;
        CreateViewContents();
        return kSuccess;
    }
    catch (...)
    {
        return kErrorFailed;
    }
}

Result EffectGUI::SetViewContainer(IViewContainer* container)
{
    Result result = kSuccess;
    if (mContainer != nullptr)
    {
        try
        {
            DeleteViewContainer();
        }
        catch (...)
        {
            result = kErrorFailed;
        }
        // Gone either way: the host takes the container back.
        mContainer = nullptr;
    }
    if (container != nullptr)
    {
        // Kept set when the view fails half-way, so that its delete still runs and cleans up.
        mContainer = container;
        try
        {
            CreateViewContainer();
        }
        catch (...)
        {
            result = kErrorFailed;
        }
    }
    return result;
}

Result EffectGUI::Uninitialize()
{
    const Result result = SetViewContainer(nullptr);
    // Whatever the view did, the container and the parameters object are not ours to keep.
    mContainer = nullptr;
    mEffect = nullptr;
    return result;
}

Result EffectGUI::GetViewSize(Point* size)
{
    return size != nullptr ? kSuccess : kErrorBadArgument;
}

Result EffectGUI::TimerWakeup()
{
    return kSuccess;
}
} // namespace Velmaro::Aax
