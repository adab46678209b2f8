#pragma once

#include "log/CSingleton.h"

// A singleton instantiated both in the test program and in the test modules.
class SharedSingleton : public CSingleton<SharedSingleton>
{
public:
    int value = 7;
};
