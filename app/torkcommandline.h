#pragma once
// The program's command line and the start values it decides: GUI mode,
// user level, debug mode, the first project and a runtime to generate.
#include <QString>
#include <QStringList>

// The configuration values the start-up reads before the window exists.
struct TorkStartConfig {
    QString defaultUiMode; // DefaultUiMode
    QString userLevelNames; // UserLevelNames
    QString userLevelPasswords; // UserLevelPasswords (one field per level)
    bool allowCmdLineArgs = false;
    bool allowDifferentUiMode = false;
};

struct TorkStartOptions {
    int guiMode = 0;
    int maxUserLevel = 0;
    int userLevel = 1;
    int debugMode = 0;
    bool startMinimized = false;
    QString projectPath;
    QString runtimeTarget;
    QString runtimeResource;
    // Lines for the debug log (never passwords).
    QStringList notes;
};

// Makes a relative project path and runtime target absolute in startFolder.
// A runtime resource given as a bare name stays a name (it is looked up
// among the program's runtime resources); one with a folder part is
// resolved too.
void resolveAgainstStartFolder(TorkStartOptions &options, const QString &startFolder);

class TorkCommandLine
{
public:
    // A flag of the configuration: its text converts to an integer above 0.
    static bool configFlag(const QString &text);
    static QStringList userLevelNames(const QString &text);
    // True when field `level` of the password list is not empty.
    static bool levelHasPassword(const QString &passwords, int level);

    // `arguments` are the program's arguments without the program name.
    static TorkStartOptions parse(const TorkStartConfig &config, const QStringList &arguments);
};
