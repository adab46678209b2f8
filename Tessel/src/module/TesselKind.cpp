/*
 * Exports the hosted plug-in kind, which each module build must define.
 */
#include "Tessel/src/aax/TesselConstants.h"

#ifndef TESSEL_PLUGIN_KIND
#error "each build of the module says which form of the plug-in it hosts"
#endif

extern const char VST_PLUGIN_KIND[];
const char VST_PLUGIN_KIND[] = TESSEL_PLUGIN_KIND;
