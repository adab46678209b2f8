#pragma once
// The build constants of the AAX module.

#include <cstdint>

#include "platform/FourCharCode.h"

constexpr char BUNDLE_ID[] = "com.velmaro.aax.Lumbra-Q";
// Which form of the plug-in module is hosted: "vst" (VST2) or "vst3". Each build of the module defines it
// (module/TesselKind.cpp); a test program that links the adapter's library defines its own.
extern const char VST_PLUGIN_KIND[];
constexpr char VST_PLUGIN_NAME[] = "Lumbra Q";
constexpr char WRAPPER_VERSION[] = "1.1.0";
constexpr char GIT_REVISION[] = "e04dd84";
constexpr char MAKER_NAME[] = "Velmaro";
// Below the ProgramData known folder.
constexpr char PROGRAM_DATA_FOLDER[] = "/Velmaro/";

constexpr uint32_t kManufacturerCode = Velmaro::Platform::FourCharCode("Velm");
constexpr uint32_t kProductCode = Velmaro::Platform::FourCharCode("Lumb");
