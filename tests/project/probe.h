#pragma once
// Runs the test probe program from a temporary program folder.
#include <QMap>
#include <QString>
#include <QStringList>

struct ProbeResult {
    int exitCode = -1;
    QString output;
    QMap<QString, QString> values; // "key=value" lines of the output
};

// Copies the probe program into the folder; returns its path.
QString installProbe(const QString &programFolder);
ProbeResult runProgram(const QString &program, const QStringList &arguments);
