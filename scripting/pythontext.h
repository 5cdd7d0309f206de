#pragma once
// Texts the Python bridge builds and reads: string literals for the
// Python code it generates, and the failing line of a traceback.
#include <QString>

// The text as a Python string literal in double quotes: backslash, quote
// and control characters escaped, everything else as it is (the code is
// handed over as UTF-8). A path put into generated code this way can
// neither end the literal nor add code.
QString pythonStringLiteral(const QString &text);

// The failing line of a traceback. With scriptFile: the line of the last
// (innermost) frame 'File "<scriptFile>", line N', 0 when no frame is of
// that file. Without: the number after the last ", line ": up to the first
// blank after it, cut earlier at a comma and then at a line feed before
// that blank; to the end of the text when no blank follows. 0 when there
// is no ", line " or the part is not a decimal number.
int pythonErrorLine(const QString &errorText, const QString &scriptFile = QString());
