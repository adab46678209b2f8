#include "updater/src/JUCEUpdaterApplication.h"

namespace Velmaro::Updater
{
JUCEUpdaterApplication::JUCEUpdaterApplication(std::string sku) : mSku(std::move(sku))
{
}

JUCEUpdaterApplication::~JUCEUpdaterApplication() = default;

const juce::String JUCEUpdaterApplication::getApplicationName()
{
    return "Updater";
}

const juce::String JUCEUpdaterApplication::getApplicationVersion()
{
    return "1.0.0.390";
}

bool JUCEUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEUpdaterApplication::initialise(const juce::String& commandLine)
{
}

void JUCEUpdaterApplication::shutdown()
{
}

void JUCEUpdaterApplication::anotherInstanceStarted(const juce::String& commandLine)
{
}

juce::JUCEApplicationBase* CreateApplication()
{
    return nullptr;
}

int RunUpdater(int argc, char* argv[])
{
    return 1;
}
} // namespace Velmaro::Updater
