/*
 * Starts the program in two stages. torkwinMain prepares the process: plugin path, message types,
 * application object, stop-signal handling, prompts, type and tool registration. It then hands the
 * remaining arguments to runTorkwin, which loads resources, turns configuration and command line
 * into options, stores the modes in the settings, builds the window and drives it through
 * application-control commands. With a project and a runtime target it generates the runtime and
 * returns without showing the window; otherwise it runs the event loop.
 */
#include "app/torkwinmain.h"

#include "app/applog.h"
#include "app/debuglog/torklogrules.h"
#include "app/debuglog/torkqtmsghandler.h"
#include "app/prompt/torkprompt.h"
#include "app/torkcommandline.h"
#include "app/torkconsoleprompt.h"
#include "app/torksignalexit.h"
#include "app/torkwin.h"
#include "app/torkwintools.h"
#include "app/torkwintypes.h"
#include "core/torkmessage.h"
#include "core/torkmoduleshost.h"
#include "project/config/appresources.h"
#include "project/config/configvariables.h"
#include "project/workfolders.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStyleFactory>

#include <memory>

namespace {
// Built on the first call and kept until the process ends, so the pointer given to setTorkPrompt
// stays valid after the caller returns. Callers must not delete it.
TorkConsolePrompt *consolePrompt()
{
    static TorkConsolePrompt prompt;
    return &prompt;
}
} // namespace

// Returns 1 when the resources are missing, 0 or 1 for a runtime generation, 0 after a stop
// request during the start, and otherwise the event loop's own code.
int runTorkwin(const QStringList &arguments, const std::function<void(Torkwin *)> &beforeEventLoop)
{
    if (!loadApplicationResources()) {
        torkPrompt().critical(nullptr, QString(),
                              QStringLiteral("Missing '%1' application files.<br>Please contact technical support.")
                                  .arg(QStringLiteral("Torkwin.rcc")),
                              QMessageBox::Ok);
        return 1;
    }
    // These names decide where a default-constructed QSettings stores its values, so they must be
    // set before the settings object below is created.
    QCoreApplication::setOrganizationName(configValue(QStringLiteral("OrganizationName")));
    QCoreApplication::setOrganizationDomain(configValue(QStringLiteral("InfoUrl")));
    QCoreApplication::setApplicationName(configValue(QStringLiteral("AppTitle")));

    TorkStartConfig config;
    config.defaultUiMode = configValue(QStringLiteral("DefaultUiMode"));
    config.userLevelNames = configValue(QStringLiteral("UserLevelNames"));
    config.userLevelPasswords = configValue(QStringLiteral("UserLevelPasswords"));
    config.allowCmdLineArgs = configFlag(QStringLiteral("AllowCmdLineArgs"));
    config.allowDifferentUiMode = configFlag(QStringLiteral("AllowDifferentUiMode"));
    TorkStartOptions options = TorkCommandLine::parse(config, arguments);
    // Paths on the command line mean the folder the program was started
    // in; the window moves the working folder to the Projects folder.
    resolveAgainstStartFolder(options, QDir::currentPath());

    // The modes are stored before the window exists, because Torkwin's constructor takes no mode
    // argument.
    auto settings = std::make_unique<QSettings>();
    settings->setValue(QStringLiteral("GuiMode"), options.guiMode);
    settings->setValue(QStringLiteral("DebugMode"), options.debugMode);
    settings->sync();
    applyTorkLogRules(options.debugMode);

    // Stays null without debug mode; the deletes further down then do nothing.
    TorkQtMsgHandler *handler = nullptr;
    if (options.debugMode > 0) {
        qputenv("QML_IMPORT_TRACE", "1");
        handler = new TorkQtMsgHandler();
        installTorkQtMsgHandler(handler);
    }
    for (const QString &note : options.notes)
        qCWarning(lcApp).noquote() << note;

    int result = 0;
    {
        auto window = std::make_unique<Torkwin>();
        // A stop request from the system ends the program like Exit, but
        // without questions: every prompt from now on takes its safe answer.
        if (TorkSignalExit *stop = TorkSignalExit::instance()) {
            // The window is the context object, so Qt drops the connection when the window is
            // destroyed and the captured raw pointer is not used after that.
            QObject::connect(stop, &TorkSignalExit::stopRequested, window.get(),
                             [w = window.get()](int sig) {
                                 qCInfo(lcApp).noquote()
                                     << QStringLiteral("Stop request (signal %1): ending without questions").arg(sig);
                                 // The prompt is swapped before the loops are ended, so a question
                                 // raised while they unwind already gets the console prompt's
                                 // answer.
                                 setTorkPrompt(consolePrompt());
                                 w->endWithoutPrompts();
                             });
        }
        if (options.userLevel != 1)
            window->changeUserLevel(options.userLevel);

        // A runtime target counts only together with a project path; without a path the start goes
        // straight to "new".
        if (!options.projectPath.isEmpty()) {
            const bool opened = window->appControl(QStringLiteral("open,") + options.projectPath);
            if (!options.runtimeTarget.isEmpty()) {
                if (!opened) {
                    result = 1;
                } else {
                    // Commands are comma-separated text: target "out" with resource "r.bin" gives
                    // "generateruntime,out,r.bin", and without a resource just
                    // "generateruntime,out".
                    QString command = QStringLiteral("generateruntime,") + options.runtimeTarget;
                    if (!options.runtimeResource.isEmpty())
                        command += QLatin1Char(',') + options.runtimeResource;
                    result = window->appControl(command) ? 0 : 1;
                }
                // Here the window goes before the handler, so messages from its destruction still
                // reach the handler.
                window.reset();
                delete handler;
                return result;
            }
        } else {
            window->appControl(QStringLiteral("new"));
        }

        if (options.startMinimized)
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
        window->show();
        if (configFlag(QStringLiteral("ShowAboutOnStartup")))
            window->showAbout();
        if (beforeEventLoop)
            beforeEventLoop(window.get());
        // A stop request during the start (in a dialog's loop) ends it here.
        result = window->isEndingWithoutPrompts() ? 0 : QApplication::exec();
        // Ended by a stop request: the window closes as on Exit, the
        // project with it.
        if (window->isEndingWithoutPrompts())
            window->close();
        // Messages after the loop (while the window goes) are dropped.
        delete handler;
        handler = nullptr;
    }
    return result;
}

// The order matters: the runtime generator must be installed before runTorkwin, since a
// "generateruntime" from the command line fails without one.
int torkwinMain(int argc, char **argv)
{
    // Set before QApplication is constructed, because that constructor already loads the platform
    // plugin. The relative path is resolved against the current working folder.
    QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    clearTorkQtMsgHandler();

    // QApplication takes argc by reference and removes the options it handles itself, so the loop
    // below sees only what is left: "-platform offscreen a.x" leaves "a.x".
    QApplication app(argc, argv);
    useQtDispatcherForNewThreads();
    TorkSignalExit::install();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
    if (torkNonInteractiveRequested())
        setTorkPrompt(consolePrompt());
    registerTorkwinTypes();
    installTorkwinTools();
    // Working folders of earlier runs that were killed: their lock is free.
    removeStaleWorkFolders();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    return runTorkwin(arguments);
}
