// The subset's Linux reference counting adds atomically but then reads the counter again without
// synchronisation, so two threads releasing one object can both see zero (double delete) or neither
// (leak). Every link that uses the SDK library routes the calls here instead (linker --wrap).
#include "pluginterfaces/base/funknown.h"

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is the one the linker's --wrap looks for
extern "C" Steinberg::int32 __wrap__ZN9Steinberg15FUnknownPrivate9atomicAddERii(Steinberg::int32& var,
                                                                                Steinberg::int32 d)
{
    return __atomic_add_fetch(&var, d, __ATOMIC_ACQ_REL);
}
