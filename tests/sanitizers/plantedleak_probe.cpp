// A small program for the sanitizer checks: code of ours called from a
// library leaks a block when asked to ("plant"), so that LeakSanitizer must
// report it under the project's suppressions, named by our function; the
// same run without the leak ("clean") must leave no report. Three places
// where a suppression naming a whole library would hide it:
//   script  - a Qt Script native function (Qt Script's own one-time blocks
//             are set up as the test executables do);
//   python  - a native function of an embedded Python module, called by
//             the interpreter;
//   paint   - a widget's paint event under the offscreen platform.
// Arguments: "plant" or "clean", then the place (script when none).
// Python's headers use "slots" as a name, which Qt defines as a macro.
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#pragma pop_macro("slots")

#include "support/qtscriptsetup.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScriptEngine>
#include <QWidget>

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

int runScript(int argc, char **argv)
{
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

// --- python --------------------------------------------------------------------

__attribute__((noinline)) void allocateForPython()
{
    char *volatile block = new char[4096];
    block[0] = 1;
    if (!g_plant)
        delete[] block;
    block = nullptr;
}

PyObject *plantedLeakPython(PyObject *, PyObject *)
{
    allocateForPython();
    return PyLong_FromLong(1);
}

PyMethodDef g_methods[] = {
    {"native", plantedLeakPython, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "probe", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

PyObject *initProbeModule()
{
    return PyModule_Create(&g_module);
}

int runPython()
{
    PyImport_AppendInittab("probe", &initProbeModule);
    Py_InitializeEx(0);
    const int failed = PyRun_SimpleString("import probe\n"
                                          "s = 0\n"
                                          "for i in range(10):\n"
                                          "    s += probe.native()\n"
                                          "print('sum', s)\n");
    std::fflush(stdout);
    if (g_plant)
        std::printf("planted 10\n");
    return Py_FinalizeEx() < 0 || failed != 0 ? 2 : 0;
}

// --- paint ---------------------------------------------------------------------

__attribute__((noinline)) void allocateForPaint()
{
    char *volatile block = new char[256];
    block[0] = 1;
    if (!g_plant)
        delete[] block;
    block = nullptr;
}

class PlantedLeakWidget : public QWidget
{
public:
    int painted = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        allocateForPaint();
        QPainter(this).fillRect(rect(), Qt::white);
        ++painted;
    }
};

int runPaint(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int painted = 0;
    {
        PlantedLeakWidget widget;
        widget.resize(40, 30);
        widget.show();
        for (int i = 0; i < 5; ++i) {
            widget.repaint();
            QCoreApplication::processEvents();
        }
        painted = widget.painted;
    }
    std::printf("painted %d\n", painted > 0 ? 1 : 0);
    if (g_plant)
        std::printf("planted %d\n", painted);
    // A leak report ends the process without flushing.
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    g_plant = argc > 1 && std::strcmp(argv[1], "plant") == 0;
    const char *place = argc > 2 ? argv[2] : "script";
    if (std::strcmp(place, "python") == 0)
        return runPython();
    if (std::strcmp(place, "paint") == 0)
        return runPaint(argc, argv);
    return runScript(argc, argv);
}
