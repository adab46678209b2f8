#pragma once

namespace Velmaro::JuceVelmaroLib
{
// Whether the X display a window would open on ($DISPLAY) has a compositing manager: only then do the
// translucent pixels of a window blend with what lies under it. Without one (or without a display) they
// show as dark ones, so a floating window has to be drawn opaque.
bool DisplayHasCompositing();
} // namespace Velmaro::JuceVelmaroLib
