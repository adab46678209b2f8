#include "updater/src/JUCEUpdaterApplication.h"

// Our own entry point around the JUCE application: the relaunch (execv) happens after the message loop.
int main(int argc, char* argv[])
{
    return Velmaro::Updater::RunUpdater(argc, argv);
}
