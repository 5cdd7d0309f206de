#pragma once
// Reading and writing script files. Python 3 reads its source as UTF-8,
// so scripts are written as UTF-8; a file whose bytes are not UTF-8 (an
// older script in an 8-bit code page) is read as Latin-1.
#include <QString>

// Far above any real script; a file beyond it is refused unread.
constexpr qint64 kMaxScriptFileBytes = 16LL * 1024 * 1024;

// False when the file cannot be opened or read, is not a regular file (a
// FIFO, a device such as /dev/zero) or is larger than kMaxScriptFileBytes;
// the text is then empty and reason (when given) says why.
bool readScriptFile(const QString &path, QString &text, QString *reason = nullptr);
// The text as UTF-8 through a temporary file renamed into place, so a
// failed write keeps the old file. False when any step fails.
bool writeScriptFile(const QString &path, const QString &text);
// The bytes as UTF-8 when they are valid UTF-8, else as Latin-1.
QString decodeScriptBytes(const QByteArray &bytes);
