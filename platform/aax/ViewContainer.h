#pragma once
// The AAX host's view that a plug-in editor is put into.

#include <cstdint>

#include "platform/aax/AaxTypes.h"

namespace Velmaro::Aax
{
// What GetPtr() of a container is.
enum class ViewContainerType : int32_t
{
    kNull = 0,
    kNSView = 1,
    kHIView = 2,
    kHWND = 3,
    // An X11 window id, carried in the pointer's value.
    kX11Window = 4
};

// Used on the AAX host's GUI thread.
class IViewContainer
{
public:
    virtual ~IViewContainer() = default;
    virtual ViewContainerType GetType() = 0;
    // The native parent window the editor opens in.
    virtual void* GetPtr() = 0;
    // Asks the host to give the view this size.
    virtual Result SetViewSize(Point& size) = 0;
};
} // namespace Velmaro::Aax
