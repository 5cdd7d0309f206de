#pragma once
// The program's entry: application object, resources and configuration,
// command line, settings, debug handler, main window, first project, event
// loop.
#include <QStringList>

#include <functional>

class Torkwin;

// The whole start; the process exit code.
int torkwinMain(int argc, char **argv);

// The start once the application object exists: from loading the
// application resources to the end of the event loop. `arguments` are the
// program's arguments without the program name. `beforeEventLoop`, when
// given, runs after the window was shown (tests end the loop from there).
int runTorkwin(const QStringList &arguments, const std::function<void(Torkwin *)> &beforeEventLoop = {});
