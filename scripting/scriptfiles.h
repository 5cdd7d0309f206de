#pragma once
// Reading and writing script files. Python 3 reads its source as UTF-8,
// so scripts are written as UTF-8; a file whose bytes are not UTF-8 (an
// older script in an 8-bit code page) is read as Latin-1.
#include <QString>

// False when the file cannot be opened or read; the text is then empty.
bool readScriptFile(const QString &path, QString &text);
// The text as UTF-8 through a temporary file renamed into place, so a
// failed write keeps the old file. False when any step fails.
bool writeScriptFile(const QString &path, const QString &text);
// The bytes as UTF-8 when they are valid UTF-8, else as Latin-1.
QString decodeScriptBytes(const QByteArray &bytes);
