#pragma once
// The environment for starting the built program as a separate process in a
// test or benchmark: offscreen, no questions to a person, and home, settings
// and temporary files inside `root` (root/home, root/home/.config, root/tmp;
// the caller makes home and tmp).
#include <QProcessEnvironment>
#include <QString>

inline QProcessEnvironment isolatedProgramEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORKWIN_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    return env;
}
