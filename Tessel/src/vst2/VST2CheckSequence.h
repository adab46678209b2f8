#pragma once
// A diagnostic run on a freshly opened VST2 plug-in, for when the "bundle" log category is at debug: the build's
// type sizes, the plug-in's properties, programs, parameters and capabilities, and five silent blocks. Every line
// goes to the category "init".

#include "platform/DynamicLibrary.h"
#include "platform/vst2/Vst2Types.h"

// Logs the build's type sizes; false when they do not fit the plug-in interface.
bool VST2PlatformCheck();
// Gathers and logs the plug-in's properties, then drives five blocks of 512 silent samples through it.
void VST2CheckSequence(Velmaro::Platform::DynamicLibrary& module, Velmaro::Vst2::AEffect* effect);
void VST2GatherProperties(Velmaro::Vst2::AEffect* effect);
void VST2CheckProcessing(Velmaro::Vst2::AEffect* effect);
