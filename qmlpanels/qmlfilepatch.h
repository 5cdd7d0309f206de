#pragma once
// Conversion of user panel folders written for the older QML generation:
// QtQuick 1.x / 2.0 and QtDesktop imports become current ones, and the
// Connections handlers on the former context property TorkUi become
// functions of the root object that the QML bridge calls by name.
#include <QString>

// The message shown while panel code still refers to "TorkUi.".
QString obsoleteTorkUiMessage();

// Rewrites every *.qml file of the folder of the main file in place (each
// through a ".patch" file renamed over it); only the main file gets the
// handler conversion. When imports were patched and the folder is built on
// TorkElement.qml, the newer element files are copied in from
// TorkQtQuickPatch in the program folder. errorText is cleared first and
// collects one line per problem; true when it stays empty.
bool patchQmlFolder(const QString &mainFilePath, QString &errorText);

// True when a *.qml or *.js file of the folder (not of its sub-folders)
// contains "TorkUi.".
bool usesObsoleteTorkUi(const QString &folder);

// The leading brace-balanced block of a text, cut line by line at CR LF.
// A line with both braces counts only its "{".
QString extractBraceBlock(const QString &text);
// The text between the first "{" and the last "}" after it, trimmed; empty
// when either is missing.
QString innerBraceBody(const QString &text);

namespace TorkQmlPatchInternal {
// The folder the replacement element files are copied from.
QString replacementFolder();
} // namespace TorkQmlPatchInternal
