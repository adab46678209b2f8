/*
 * Holds the ring of installers and the install thread's queueing, completion and stop calls. As
 * the bodies stand, pushes and enqueues answer false, pops answer null, Empty answers true, and
 * Run and Stop do nothing.
 */
#include "updatemanager/src/InstallThread.h"

namespace Velmaro::UpdateManager
{
bool InstallerRing::Push(Installer* installer)
{
    return false;
}

Installer* InstallerRing::Pop()
{
    return nullptr;
}

bool InstallerRing::Empty() const
{
    return true;
}

bool InstallThread::Enqueue(Installer* installer)
{
    return false;
}

bool InstallThread::CompletedAvailable()
{
    return false;
}

Installer* InstallThread::PopCompleted()
{
    return nullptr;
}

void InstallThread::Stop()
{
}

InstallThread::InstallThread() = default;

InstallThread::~InstallThread() = default;

void InstallThread::Run()
{
}

bool InstallThread::Push(Installer* installer)
{
    return false;
}

Installer* InstallThread::TakeCompleted()
{
    return nullptr;
}
} // namespace Velmaro::UpdateManager
