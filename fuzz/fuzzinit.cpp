// Start-up of every libFuzzer executable (not of the replay in the test
// suite, whose main does the same): the application object, and Qt
// Script's one-time set-up made with leak checking paused, so that the
// first input that makes a script engine is not blamed for Qt's blocks.
#include "fuzz/fuzzsupport.h"
#include "tests/support/qtscriptsetup.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TorkwinFuzz::ensureGuiApplication();
    setUpQtScriptUnchecked();
    return 0;
}
