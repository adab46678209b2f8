#pragma once

namespace Velmaro::WrapperLib
{
// Live processor and controller objects of the process. When the last one goes, the logger is
// destroyed (it is created again on its next use).
class InstanceCounter
{
public:
    // Adds one and prints "FirstCtor <count>" to the logger's output.
    static void AddInstance();
    // Subtracts one and prints "<text> <count>"; at zero or below also " KILL" and destroys the logger.
    static void RemoveInstance(const char* text);
    static int GetCount();
};
}
