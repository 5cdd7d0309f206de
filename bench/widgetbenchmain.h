#pragma once
// The main of a benchmark of panels and widgets: an offscreen Qt widget
// application (unless a platform is set) with the module message types
// registered.
#include "benchmain.h"

#include <QApplication>

// quietDebug keeps the debug lines of the panels' construction, which are
// not what is measured, out of the output.
inline int runWidgetBenchmarks(int argc, char **argv, bool quietDebug)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (quietDebug)
        qputenv("QT_LOGGING_RULES", "default.debug=false");
    QApplication app(argc, argv);
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    return runBenchmarks(argc, argv);
}
