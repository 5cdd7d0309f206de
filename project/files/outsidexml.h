#pragma once
// The one entry for XML that comes from outside the program: project files,
// clipboard and dropped text, object lists in messages, device descriptions,
// catalogues, configuration documents. Qt's DOM parser recurses once per
// nested element and expands entities without bound, so a hostile file can
// overflow the stack or exhaust memory before it reports anything. Every
// such text is therefore scanned first, without recursion and without
// expanding anything, and refused when
//   - it is larger than kOutsideXmlMaxBytes,
//   - its document type declaration declares anything (an internal subset,
//     or a public or system identifier); a bare <!DOCTYPE name> is fine,
//   - elements are nested deeper than kOutsideXmlMaxDepth,
//   - it is not well-formed.
// Only then does the DOM parser see it. A refusal comes back as false with
// the reason in one sentence, ready to follow "... contains invalid XML.";
// nothing is shown and nothing thrown.
#include <QByteArray>
#include <QString>

class QDomDocument;

// Far above any real project or device description, far below what would
// endanger the stack of any thread that parses.
constexpr int kOutsideXmlMaxDepth = 256;
// Far above any real document; beyond it the text alone costs gigabytes once
// decoded and parsed.
constexpr qint64 kOutsideXmlMaxBytes = 256LL * 1024 * 1024;

// The reason the text is refused, or an empty string when it may be parsed.
QString outsideXmlProblem(const QString &text);
// The same for undecoded bytes (the XML declaration or a byte order mark
// chooses the encoding, as for the DOM parser).
QString outsideXmlProblem(const QByteArray &bytes);

// Checks, then parses into document. On failure document is left empty and
// reason (when given) names the refusal or the parser's complaint with its
// line and column.
bool parseOutsideXml(QDomDocument &document, const QString &text, bool namespaceProcessing = false,
                     QString *reason = nullptr);
bool parseOutsideXml(QDomDocument &document, const QByteArray &bytes, bool namespaceProcessing = false,
                     QString *reason = nullptr);

// Reads a whole file of outside data, refusing one above kOutsideXmlMaxBytes
// (or maxBytes) before a byte is read (the reason says it is too large),
// and anything but a regular file (a FIFO, a device, a folder: CannotOpen)
// without waiting on it. A file that cannot be opened or read gives its reason as
// well.
enum class OutsideFileRead { Read, CannotOpen, TooLarge, ReadFailed };
OutsideFileRead readOutsideFile(const QString &path, QByteArray &bytes, QString *reason = nullptr);
OutsideFileRead readOutsideFile(const QString &path, QByteArray &bytes, qint64 maxBytes, QString *reason = nullptr);
