#include "project/files/outsidexml.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tooLargeText(qint64 size, qint64 maxBytes = kOutsideXmlMaxBytes)
{
    return QStringLiteral("The file is too large to read (%1 MB; at most %2 MB are accepted).")
        .arg((size + (1 << 20) - 1) >> 20)
        .arg(maxBytes >> 20);
}

QString positionText(qint64 line, qint64 column)
{
    return QStringLiteral("Line %1, column %2: ").arg(line).arg(column);
}

// The stream reader counts columns from 0, the DOM parser from 1.
QString positionText(const QXmlStreamReader &reader)
{
    return positionText(reader.lineNumber(), reader.columnNumber() + 1);
}

// A declaration with anything between its brackets declares something:
// entities (the expansion bomb), elements, attributes or notations.
bool declaresInternalSubset(const QStringRef &dtd)
{
    const int open = dtd.indexOf(QLatin1Char('['));
    if (open < 0)
        return false;
    const int close = dtd.lastIndexOf(QLatin1Char(']'));
    return close <= open || !dtd.mid(open + 1, close - open - 1).trimmed().isEmpty();
}

// The scan itself: QXmlStreamReader keeps its open elements in a list, not
// on the stack, and reports the document type declaration before anything
// declared in it can be used.
QString scan(QXmlStreamReader &reader)
{
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.dtdPublicId().isEmpty() || !reader.dtdSystemId().isEmpty())
                return positionText(reader)
                    + QStringLiteral("the document type declaration refers to an external definition, "
                                     "which is not accepted.");
            if (declaresInternalSubset(reader.text()))
                return positionText(reader)
                    + QStringLiteral("the document type declaration declares entities or other "
                                     "definitions, which are not accepted.");
            break;
        case QXmlStreamReader::StartElement:
            if (++depth > kOutsideXmlMaxDepth)
                return positionText(reader)
                    + QStringLiteral("elements are nested deeper than %1 levels.").arg(kOutsideXmlMaxDepth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        QString message = reader.errorString();
        if (!message.endsWith(QLatin1Char('.')))
            message += QLatin1Char('.');
        return positionText(reader) + message;
    }
    return QString();
}

template <typename Text>
bool parseChecked(QDomDocument &document, const Text &text, bool namespaceProcessing, QString *reason)
{
    QString problem = outsideXmlProblem(text);
    if (problem.isEmpty()) {
        QString message;
        int line = 0;
        int column = 0;
        if (document.setContent(text, namespaceProcessing, &message, &line, &column))
            return true;
        problem = positionText(line, column) + message;
        if (!problem.endsWith(QLatin1Char('.')))
            problem += QLatin1Char('.');
    }
    document = QDomDocument();
    if (reason)
        *reason = problem;
    return false;
}

} // namespace

QString outsideXmlProblem(const QString &text)
{
    // Counted in UTF-8 bytes would be exact, but characters are a fair and
    // cheap bound: every character is at least one byte in any encoding.
    if (text.size() > kOutsideXmlMaxBytes)
        return tooLargeText(text.size());
    QXmlStreamReader reader(text);
    return scan(reader);
}

QString outsideXmlProblem(const QByteArray &bytes)
{
    if (bytes.size() > kOutsideXmlMaxBytes)
        return tooLargeText(bytes.size());
    QXmlStreamReader reader(bytes);
    return scan(reader);
}

bool parseOutsideXml(QDomDocument &document, const QString &text, bool namespaceProcessing, QString *reason)
{
    return parseChecked(document, text, namespaceProcessing, reason);
}

bool parseOutsideXml(QDomDocument &document, const QByteArray &bytes, bool namespaceProcessing, QString *reason)
{
    return parseChecked(document, bytes, namespaceProcessing, reason);
}

OutsideFileRead readOutsideFile(const QString &path, QByteArray &bytes, QString *reason)
{
    return readOutsideFile(path, bytes, kOutsideXmlMaxBytes, reason);
}

OutsideFileRead readOutsideFile(const QString &path, QByteArray &bytes, qint64 maxBytes, QString *reason)
{
    bytes.clear();
    const auto fail = [reason](OutsideFileRead result, const QString &text) {
        if (reason)
            *reason = text;
        return result;
    };
    if (path.isEmpty())
        return fail(OutsideFileRead::CannotOpen, QStringLiteral("The file could not be opened."));
    // Opened without waiting and its kind asked of what was opened: a FIFO
    // would block the open for good, a device would never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(OutsideFileRead::CannotOpen, QStringLiteral("The file could not be opened."));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail(OutsideFileRead::CannotOpen,
                    folder ? QStringLiteral("The file could not be opened.")
                           : QStringLiteral("Only a regular file can be read here."));
    }
    // Asked before reading: Qt hands back an empty array without an error for
    // a file beyond what one array can hold, which would read as "empty".
    if (qint64(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(OutsideFileRead::TooLarge, tooLargeText(st.st_size, maxBytes));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(OutsideFileRead::CannotOpen, QStringLiteral("The file could not be opened."));
    }
    // One byte more than allowed tells a file that grew since.
    bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return fail(OutsideFileRead::ReadFailed,
                    QStringLiteral("The file could not be read: %1").arg(file.errorString()));
    }
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return fail(OutsideFileRead::TooLarge, tooLargeText(maxBytes + 1, maxBytes));
    }
    return OutsideFileRead::Read;
}
