/*
 * Turns text into Python source literals and takes the failing line number out of Python error
 * text. The two functions do not depend on each other and share no state, so they may be called in
 * any order. Neither one reports failure separately: a literal comes back closed whatever the text
 * holds, and a line number that cannot be found comes back as 0.
 */
#include "scripting/pythontext.h"

QString pythonStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Python reads exactly two hex digits after \x, hence the padding: code 7 becomes
            // \x07, and a digit that follows it in the text stays a character of its own.
            if (u < 0x20 || u == 0x7f)
                out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

int pythonErrorLine(const QString &errorText, const QString &scriptFile)
{
    if (!scriptFile.isEmpty()) {
        // The innermost frame of the script's own file: frames of library
        // code below it and numbers inside the message do not count.
        const QString marker = QStringLiteral("File \"%1\", line ").arg(scriptFile);
        const int at = errorText.lastIndexOf(marker);
        if (at < 0)
            return 0;
        int p = at + marker.size();
        int e = p;
        // Only the run of ASCII digits is converted, because toInt fails on trailing text: "12, in
        // f" gives 12. isDigit alone would also accept the digits of other scripts.
        while (e < errorText.size() && errorText.at(e).isDigit() && errorText.at(e).unicode() < 128)
            ++e;
        bool ok = false;
        const int line = errorText.mid(p, e - p).toInt(&ok, 10);
        return ok ? line : 0;
    }

    static const QString marker = QStringLiteral(", line ");
    const int at = errorText.lastIndexOf(marker);
    if (at < 0)
        return 0;
    const int p = at + marker.size();
    int e = errorText.indexOf(QLatin1Char(' '), p);
    if (e < 0) {
        e = errorText.size();
    } else {
        // In "7, in f" the first blank comes after the comma, so the cut moves back to the comma
        // and leaves "7".
        const int comma = errorText.indexOf(QLatin1Char(','), p);
        if (comma >= 0 && comma < e)
            e = comma;
        const int lineFeed = errorText.indexOf(QLatin1Char('\n'), p);
        if (lineFeed >= 0 && lineFeed < e)
            e = lineFeed;
    }
    bool ok = false;
    const int line = errorText.mid(p, e - p).toInt(&ok, 10);
    return ok ? line : 0;
}
