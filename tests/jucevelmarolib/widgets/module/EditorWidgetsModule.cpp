// A loadable module with a UI framework of its own: the test opens an editor's widgets in it and unloads it,
// or ends the program, without closing them.

#include "tests/jucevelmarolib/widgets/module/EditorWidgets.h"

extern "C" __attribute__((visibility("default"))) int OpenEditorWidgets(const char* inSoundFile)
{
    return lumbra_test::OpenEditorWidgetsAndLeaveThem(inSoundFile);
}
