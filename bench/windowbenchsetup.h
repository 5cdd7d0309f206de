#pragma once
// The set-up of a benchmark that runs the real main window (the flood
// benchmarks): offscreen unless a platform is set, home and settings in a
// temporary folder of the benchmark's, no questions to a person, then the
// program's style, a console prompt, its types and its program folder.
#include "app/prompt/torkprompt.h"
#include "app/torkconsoleprompt.h"
#include "app/torkwintypes.h"
#include "core/torkmessage.h"
#include "project/config/appresources.h"

#include <QApplication>
#include <QStyleFactory>

// Before the application object is made.
inline void prepareWindowBenchEnvironment(const QString &home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("TORKWIN_NONINTERACTIVE", "1");
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
}

// Once the application object exists.
inline void setUpWindowBenchProgram(const QString &programFolder)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
    static TorkConsolePrompt prompt;
    setTorkPrompt(&prompt);
    registerTorkwinTypes();
    TorkConfigInternal::setProgramFolder(programFolder);
}
