// A small program for the sanitizer checks: a script calls a native
// function of ours. With "plant", that function leaks a block on each call:
// a leak LeakSanitizer must report under the project's suppressions, named
// by the function. Without it, the same calls must leave no report (Qt
// Script's own one-time blocks are set up as the test executables do).
#include "support/qtscriptsetup.h"

#include <QCoreApplication>
#include <QScriptEngine>

#include <cstdio>
#include <cstring>

namespace {

bool g_plant = false;

__attribute__((noinline)) void allocateForScript()
{
    char *volatile block = new char[64];
    block[0] = 1;
    if (!g_plant)
        delete[] block;
    block = nullptr;
}

QScriptValue plantedLeakNative(QScriptContext *, QScriptEngine *engine)
{
    allocateForScript();
    return QScriptValue(engine, 1);
}

} // namespace

int main(int argc, char **argv)
{
    g_plant = argc > 1 && std::strcmp(argv[1], "plant") == 0;
    QCoreApplication app(argc, argv);
    setUpQtScriptUnchecked();
    int sum = 0;
    {
        QScriptEngine engine;
        engine.globalObject().setProperty(QStringLiteral("native"), engine.newFunction(plantedLeakNative));
        sum = engine.evaluate(QStringLiteral("var s = 0; for (var i = 0; i < 10; ++i) s += native(); s")).toInt32();
    }
    std::printf("sum %d\n", sum);
    return 0;
}
