#pragma once
// Reading and writing script files. Python 3 reads its source as UTF-8,
// so scripts are written as UTF-8. A file is read in the encoding its
// coding line names (Python's "# -*- coding: <name> -*-" in the first two
// lines) when that encoding is known; otherwise as UTF-8 when its bytes are
// valid UTF-8, else as Latin-1 (an older script in an 8-bit code page). The
// text handed on is then Unicode: the interpreter must not decode it again
// by the coding line (the bridge runs scripts with the cookie ignored).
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
// Keeps the file's current bytes as "<path>.bak" before it is replaced.
// True when there is nothing to keep or it was kept.
bool backUpScriptFile(const QString &path);
// The bytes decoded as described above (a UTF-8 byte order mark dropped).
QString decodeScriptBytes(const QByteArray &bytes);
// The encoding named by the coding line of the first two lines; empty
// when there is none.
QByteArray scriptCodingName(const QByteArray &bytes);
// The text as bytes that Python reads back to the same text: in the
// encoding its coding line names when that one is known and can carry the
// text, else as UTF-8 with the coding line's name changed to utf-8.
QByteArray encodeScriptText(const QString &text);
// True when a start argument names a script file rather than carrying
// script text: one line that ends with ".py" in any letter case, is an
// absolute path, names an existing file (a bare name in the current
// folder), or has the form of a file name (a dotted suffix and no
// brackets, quotes, "=" or ";", which a one-line script would need).
bool namesScriptFile(const QString &argument);
