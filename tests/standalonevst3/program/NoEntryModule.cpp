// A shared object that loads but is no plug-in module: it exports none of the module's entry points.
extern "C" __attribute__((visibility("default"))) int lumbra_no_entry_module();

extern "C" int lumbra_no_entry_module()
{
    return 1;
}
