/*
 * Moves Python scripts between disk and Unicode text, and decides whether a start argument is a
 * file or code. scriptCodingName finds the encoding a script declares and codecForCoding turns
 * that name into a codec; decoding and encoding both build on this pair, so they agree on what a
 * name means. Decoding falls back from the declared encoding to UTF-8 and then to Latin-1, which
 * accepts every byte, so it has a result for whatever bytes it gets.
 */
#include "scripting/scriptfiles.h"

#include "project/files/outsidexml.h"
#include "scripting/scriptinglog.h"

#include <QDebug>
#include "project/files/filehelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>

namespace {

// Null when Qt has no codec of that name, which both callers test for. Letter case and underscores
// are evened out first, so Latin_1 is compared as latin-1.
QTextCodec *codecForCoding(const QByteArray &coding)
{
    QByteArray name = coding.toLower();
    name.replace('_', '-');
    // Python's own spellings of its two built-in encodings.
    if (name == "utf8" || name.startsWith("utf-8"))
        return QTextCodec::codecForName("UTF-8");
    for (const char *latin1 : {"latin-1", "iso-8859-1", "iso-latin-1", "latin1", "l1", "iso8859-1"}) {
        // A suffix counts only after a dash: iso-8859-1-unix is Latin-1, but iso-8859-15 is a
        // different encoding and goes on to the lookup by name.
        if (name == latin1 || name.startsWith(QByteArray(latin1) + '-'))
            return QTextCodec::codecForName("ISO-8859-1");
    }
    return QTextCodec::codecForName(name);
}

} // namespace

QByteArray scriptCodingName(const QByteArray &bytes)
{
    // The rule of Python's tokenizer: a comment in line 1 or 2 that holds
    // "coding:" or "coding=" and a name.
    static const QRegularExpression cookie(QStringLiteral("^[ \\t\\f]*#.*?coding[:=][ \\t]*([-\\w.]+)"));
    int from = 0;
    for (int line = 0; line < 2 && from < bytes.size(); ++line) {
        int end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        // Latin-1 gives one character for each byte, so the line can be searched before its
        // encoding is known.
        const QString text = QString::fromLatin1(bytes.mid(from, end - from));
        const QRegularExpressionMatch m = cookie.match(text);
        if (m.hasMatch())
            return m.captured(1).toLatin1();
        // Only a blank or comment first line lets the second line count.
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            break;
        from = end + 1;
    }
    return QByteArray();
}

QString decodeScriptBytes(const QByteArray &bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray coding = scriptCodingName(bytes);
    // A byte order mark already settles the encoding as UTF-8, so the declared name is not
    // consulted then.
    if (!coding.isEmpty() && !bytes.startsWith(bom)) {
        if (QTextCodec *codec = codecForCoding(coding)) {
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
            // A single invalid byte rejects the declared encoding for the whole file; the text is
            // then decoded again below rather than returned with replacement characters in it.
            if (state.invalidChars == 0)
                return text;
        }
    }
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars > 0 ? QString::fromLatin1(bytes) : text;
}

QByteArray encodeScriptText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const QByteArray coding = scriptCodingName(utf8);
    if (coding.isEmpty())
        return utf8;
    QTextCodec *codec = codecForCoding(coding);
    // Asked first because fromUnicode puts a substitute in place of a character the codec lacks. A
    // euro sign under a latin-1 coding line therefore leads to UTF-8 output.
    if (codec && codec->canEncode(text)) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
        if (state.invalidChars == 0)
            return bytes;
    }
    // The coding line names the encoding the bytes are in: UTF-8 now.
    QString relabelled = text;
    const int at = relabelled.indexOf(QString::fromLatin1(coding));
    if (at >= 0)
        relabelled.replace(at, coding.size(), QStringLiteral("utf-8"));
    return relabelled.toUtf8();
}

bool readScriptFile(const QString &path, QString &text, QString *reason)
{
    text.clear();
    QByteArray bytes;
    QString problem;
    if (readOutsideFile(path, bytes, kMaxScriptFileBytes, &problem) != OutsideFileRead::Read) {
        qCWarning(lcScripting).noquote() << QStringLiteral("Script file %1: %2").arg(path, problem);
        if (reason)
            *reason = problem;
        return false;
    }
    text = decodeScriptBytes(bytes);
    return true;
}

bool writeScriptFile(const QString &path, const QString &text)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool backUpScriptFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so the error is checked before a
    // partial copy can replace an earlier backup.
    if (file.error() != QFileDevice::NoError)
        return false;
    return writeFileBytes(path + QStringLiteral(".bak"), bytes);
}

bool namesScriptFile(const QString &argument)
{
    // A line break marks script text even when the last line ends in ".py".
    if (argument.isEmpty() || argument.contains(QLatin1Char('\n')) || argument.contains(QLatin1Char('\r')))
        return false;
    if (argument.endsWith(QLatin1String(".py"), Qt::CaseInsensitive))
        return true;
    static const QRegularExpression absolute(QStringLiteral("^(/|~|[A-Za-z]:[\\\\/])"));
    if (absolute.match(argument).hasMatch())
        return true;
    QString path = argument;
    // Works on a copy, because the last test needs the argument as it was given.
    makeAbsoluteInCurrentDir(path);
    if (QFileInfo(path).isFile())
        return true;
    // The file need not exist for this: "job.cfg" passes by its form, while "print(1.5)" fails on
    // its brackets.
    static const QRegularExpression fileForm(QStringLiteral("^[^()\\[\\]{}'\"=;#]+\\.[A-Za-z0-9_~-]{1,10}$"));
    return fileForm.match(argument).hasMatch();
}
