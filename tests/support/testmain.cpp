// Shared main of every test executable: an isolated home, the offscreen
// platform and one application object for the whole run.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qtscriptsetup.h"
#include "support/testenv.h"

namespace {
QString g_homeDir;
}

QString testHomeDir()
{
    return g_homeDir;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("TORKWIN_BIN_DIR"))
        qputenv("TORKWIN_BIN_DIR", TORKWIN_TEST_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("TORKWIN_SOURCE_DIR"))
        qputenv("TORKWIN_SOURCE_DIR", TORKWIN_TEST_SOURCE_DIR);

    // Each test process gets its own home, configuration and working folder
    // so tests never see the user's files nor each other's.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/torkwin-test-XXXXXX"));
    if (!home.isValid()) {
        fprintf(stderr, "cannot create a temporary home folder\n");
        return 2;
    }
    g_homeDir = home.path();
    const QByteArray h = QFile::encodeName(home.path());
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_RUNTIME_DIR", h + "/run");
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // Qt insists on a private runtime folder and warns otherwise.
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir::setCurrent(home.path());

    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    installQtThreadBridge();
    setUpQtScriptUnchecked();
    QApplication::setOrganizationName(QStringLiteral("TorkwinTests"));
    QApplication::setApplicationName(QStringLiteral("TorkwinTests"));
    for (TestInitHook hook : testInitHooks())
        hook();
    return RUN_ALL_TESTS();
}
