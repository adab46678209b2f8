// A loadable module without the engine export, for the loader's missing-export case.

extern "C" __attribute__((visibility("default"))) int NotAnEngine()
{
    return 0;
}
