/*
 * Entry point: starts the standalone application class as the program.
 */
#include "standalonevst3/src/app/StandaloneVST3Application.h"

START_JUCE_APPLICATION(Velmaro::Standalone::StandaloneVST3Application)
