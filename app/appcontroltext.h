#pragma once
// Texts of the application-control channel: splitting a command into its
// word and arguments, fields of the arguments, and what "startprocess"
// starts. Pure text work except the program lookup, which looks at files.
#include <QString>
#include <QStringList>

struct AppControlCommand {
    QString word; // lower-cased, trimmed
    QString arguments; // trimmed, configuration variables expanded
};

// The word is the text before the first comma; the arguments are the text
// after it (empty without a comma).
AppControlCommand splitAppControlCommand(const QString &text);

// Field n of the arguments split at every comma (empty when missing), and
// field n with everything after it, commas included.
QString appControlField(const QString &arguments, int n);
QString appControlFieldsFrom(const QString &arguments, int n);

// The command text as it arrived, after its first comma (untrimmed,
// unexpanded); empty without a comma.
QString rawTextAfterFirstComma(const QString &commandText);
// The raw text after the first line feed that follows the first comma.
QString rawTextAfterFirstLineFeed(const QString &commandText);

struct StartProcessCall {
    QString programPath;
    QStringList arguments;
};

// "\"program, with commas\",arg1,arg2" or "program,arg1,arg2"; empty
// fields are dropped, arguments are kept as they are.
StartProcessCall parseStartProcessArguments(const QString &arguments);

struct ResolvedProgram {
    QString program; // absolute path of the file to run; empty when not found
    QString workingDirectory; // the folder part of the given path made absolute
};

// A program given with a folder runs from that folder made absolute (against
// the current folder). A bare name is looked up in the program folder, then
// the current folder, then PATH, and runs in the current folder. Only
// executable regular files are taken.
ResolvedProgram resolveStartProgram(const QString &programPath, const QString &programFolder);
