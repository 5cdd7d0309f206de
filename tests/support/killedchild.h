#pragma once
// Runs a test's child program until it prints a given line on its standard
// output, then ends it with SIGKILL: a crash at a moment the test chooses,
// for checking what a recording left on disk.
#include <QString>
#include <QStringList>

struct KilledChild {
    bool sawLine = false; // the line came before the time-out
    bool killed = false; // the child ended by SIGKILL
    QString output; // its standard output and error
};

KilledChild killAfterLine(const QString &program, const QStringList &arguments, const QString &line,
                          int timeoutMs = 60000);
