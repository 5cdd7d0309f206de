#pragma once
// CAN macros: a macro name directly followed by a parenthesised script
// expression, replaced by the expression's value as frame text:
//   canid(0x600+5)        -> "605h"
//   canunsigned16(0x1018) -> "18 10"
//   caninteger8(-2)       -> "fe"
//   canreal32(1.5)        -> "00 00 c0 3f"
// Expressions run in the caller's engine, so script variables are shared
// with whatever else that engine evaluated.
#include <QByteArray>
#include <QScriptValue>
#include <QString>

class QScriptEngine;

// Evaluates the text (empty file name, line 1). A script error gives the
// error value and leaves no pending exception behind.
QScriptValue evaluateScript(QScriptEngine &engine, const QString &text);

// The value as a number (asText false) or a text, converted by an
// evaluation: an object's valueOf or toString is script code that may run
// long, and only an evaluation can be cancelled (ScriptCancelGuard). A
// conversion that throws gives an undefined value.
QScriptValue scriptPrimitive(QScriptEngine &engine, const QScriptValue &value, bool asText);
// The text evaluated and converted to a 32-bit integer as above.
qint32 evaluateScriptInt32(QScriptEngine &engine, const QString &text);

struct CanMacroMatch {
    QString name; // from the macro name's start up to the "("
    QString argument; // between the parentheses
    int start = -1; // the macro name's first character
    int end = -1; // the closing parenthesis
};

// The first macro name (in the order canid, canunsigned8, canunsigned16,
// canunsigned32, caninteger8, caninteger16, caninteger32, canreal32) that
// occurs in the text, with the first "(" after it and the first ")" after
// that; false when the name, the "(" or the ")" is missing.
bool findCanMacro(const QString &text, CanMacroMatch &match);

// Replaces the macros of each line one after another until none is left
// in it. A macro whose name text is not exactly a macro name (a blank
// before the parenthesis) becomes the plain text of its value. A line gives
// up after MaxCanMacroReplacements, so a value that spells a macro again
// cannot loop for ever; the cap counts per line, so a long script of many
// lines is expanded in full. False when a line still holds a macro.
constexpr int MaxCanMacroReplacements = 1000;
bool evaluateCanMacros(QScriptEngine &engine, QString &text);

// The macros expanded, then the text's hexadecimal digit pairs as bytes
// (other characters skipped).
QByteArray canMacroTextToBytes(QScriptEngine &engine, const QString &text);
