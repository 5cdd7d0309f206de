#pragma once
// The drivers' own debug logs ("candriversimulator", ...): a line log in
// the program folder, opened only at a high debug mode.
#include <QObject>
#include <QString>

// The debug mode of this start, from the settings store (key DebugMode).
int canDriverDebugMode();

// Creates a debug log without parent and opens it with this postfix.
// Null when the build has no debug log. The caller owns the object.
QObject *openCanDriverDebugLog(const QString &postfix);

// Writes one line to a log made by openCanDriverDebugLog; any thread may
// call it. Nothing happens for a null log.
void writeCanDriverDebugLog(QObject *log, const QString &line);
