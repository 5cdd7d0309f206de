#pragma once
// The XOR scrambler of the configuration documents. A scrambled document is
// text of hexadecimal pairs (anything else, such as line breaks, is skipped);
// each byte is chained to the scrambled byte before it and keyed by a walk
// over the program's 11-letter key word.
#include <QByteArray>
#include <QString>

// The key word shared by the program and the configuration tool.
QByteArray configKeyWord();

// Scrambles Latin-1 bytes into lower-case hex, 64 digits a line.
QString scrambleConfigBytes(const QByteArray &plain);
// The plain document, one Latin-1 character per byte.
QString descrambleConfigText(const QString &text);
