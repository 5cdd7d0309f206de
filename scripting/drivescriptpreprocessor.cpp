/*
 * Converts scripts between the PC form, which calls "drive", and the drive form, which calls
 * "targetlib", and translates the trace messages a traced script sends back into line numbers and
 * watch values. The way to the drive form first normalises to the PC form, renames the module,
 * resolves dictionary calls and, with tracing on, inserts report calls in front of statements.
 * Dictionaries live from one conversion to the next, while bracket depths and the line map are
 * reset each time. Inserted calls carry a code base plus the line number, so encoding and decoding
 * must use the same bases.
 */
#include "scripting/drivescriptpreprocessor.h"

#include "models/objectroles.h"
#include "models/torkdevicedictmodel.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"

#include <QCursor>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QThread>

namespace {

// The drive API's names in their own spelling, in the order they are set.
const char *const kApiNames[] = {
    "SendEmcyMsg",    "SendTxPdo",      "ChkRxPdo",        "SetLedStatus",    "SetLedError",
    "GetDigitalIO",   "SetDigitalIO",   "WriteObjectByte", "WriteObjectWord", "WriteObjectDword",
    "ReadObjectByte", "ReadObjectWord", "ReadObjectDword", "WriteControl",    "Power",
    "PowerQuit",      "StopMotion",     "Speed",           "LoadParameter",   "StoreParameter",
    "Mode",           "GetPosition",    "SetError",        "sys.wait",        "sys.time",
    "sys.gc",         "true",           "false",
};

QRegularExpression caseless(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// The wait cursor of a build, only in the GUI thread of a GUI application.
class WaitCursor
{
public:
    // Without an application object the cast gives null and the thread test is not evaluated. The
    // outcome is kept because override cursors form a stack: the destructor may only take off what
    // was put on here.
    WaitCursor()
    {
        m_active = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (m_active)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_active = false;
};

} // namespace

DriveScriptPreprocessor::DriveScriptPreprocessor()
{
    // Fills the code bases and the templates, which instrumentation and decoding need before their
    // first use.
    setCodeScheme(2);
}

DriveScriptPreprocessor::~DriveScriptPreprocessor()
{
    clearDictionaries();
}

namespace {
// The module names as whole words only: "mytargetlib.xdd" or
// "mydrive.xdd" in a dictionary directive are file names, not the module.
const QRegularExpression &targetLibWord()
{
    static const QRegularExpression word = caseless(QStringLiteral("\\btargetlib\\b"));
    return word;
}
} // namespace

// Works on either form. The import test comes after the renaming, so a script with "import
// targetlib" already passes it and gets no second import.
void DriveScriptPreprocessor::toPcScript(QString &script)
{
    script.replace(targetLibWord(), QStringLiteral("drive"));
    if (!script.contains(QLatin1String("import drive")))
        script.prepend(QLatin1String("import drive\n"));
    // Replacing a name by itself without regard to case corrects its spelling: "WRITEOBJECTBYTE("
    // becomes "WriteObjectByte(". The match is not bound to whole words and also reaches into
    // comments and string literals.
    for (const char *name : kApiNames) {
        const QString spelling = QString::fromLatin1(name);
        script.replace(spelling, spelling, Qt::CaseInsensitive);
    }
}

void DriveScriptPreprocessor::replaceTargetLib(QString &text) const
{
    text.replace(targetLibWord(), QStringLiteral("drive"));
}

// Mode 0 inserts nothing, 1 inserts line and watch reports, and 2 adds the step check inside #step
// areas. The decoder state is reset too, so a half-received watch pair from before cannot swallow
// the next line report.
void DriveScriptPreprocessor::setTraceMode(int mode)
{
    m_traceMode = qBound(0, mode, 2);
    m_watchPending = false;
    m_lastWatchValue = -31;
}

// Values outside 0 to 2 become 2. Only scheme 2 sets bases and templates; 0 and 1 leave the
// earlier ones in place, and decodeTraceMessage then returns nothing.
void DriveScriptPreprocessor::setCodeScheme(int scheme)
{
    m_codeScheme = scheme < 0 || scheme > 2 ? 2 : scheme;
    if (m_codeScheme == 2) {
        m_lineCodeBase = LineCodeBase2;
        m_watchCodeBase = WatchCodeBase2;
        m_lineTemplate = QStringLiteral("targetlib.SendEmcyMsg(%1)");
        m_watchTemplate = QStringLiteral("targetlib.SendEmcyMsg(%1)\ntargetlib.SendEmcyMsg(%2)");
        m_stepCheckLine =
            QStringLiteral("if (targetlib.ReadObjectByte(0x340c, 0x0a) == 1): drive.WriteObjectByte(0x3500, 0x02, 0)");
    }
    m_watchPending = false;
    m_lastWatchValue = -31;
    m_traceMode = qBound(0, m_traceMode, 2);
}

// Going through the PC form lets one set of rules handle both kinds of input:
// "Drive.writeobjectbyte(" first becomes "Drive.WriteObjectByte(" and then
// "targetlib.WriteObjectByte(".
void DriveScriptPreprocessor::toDriveScript(QString &script)
{
    WaitCursor cursor;
    toPcScript(script);
    static const QRegularExpression importDrive = caseless(QStringLiteral("\\bimport drive\\b"));
    static const QRegularExpression driveDot = caseless(QStringLiteral("\\bdrive\\."));
    script.replace(importDrive, QStringLiteral("import targetlib"));
    script.replace(driveDot, QStringLiteral("targetlib."));
    // Must come before the text is split at line feeds, or each line would keep a carriage return
    // at its end.
    script.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Dictionary calls are resolved line for line without changing the line count, so the numbers
    // given out by the instrumentation afterwards still fit.
    processDictionaries(script);
    // Also done with tracing off, so that no line map of an earlier conversion remains.
    resetOutput();
    if (m_traceMode > 0) {
        instrument(script);
        script = instrumentedText();
    }
}

// --- dictionaries ----------------------------------------------------------

void DriveScriptPreprocessor::processDictionaries(QString &text)
{
    clearDictionaries();
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        processDictionaryLine(line);
    text = lines.join(QLatin1Char('\n'));
}

// Handles one directive or one call in a line. The back reference demands the same quote at both
// ends of the file name. Call arguments must be single words: "m.w(speed, 0, x)" is translated,
// while "m.w(speed, 0, x+1)" does not match and stays as written. Names that already carry a
// width, such as ReadObjectByte, do not match either.
void DriveScriptPreprocessor::processDictionaryLine(QString &line)
{
    static const QRegularExpression directive = caseless(QStringLiteral("\\#dict +([\"'])(.*)\\1"));
    static const QRegularExpression directiveAs = caseless(QStringLiteral("\\#dict +([\"'])(.*)\\1( +as +)(\\w+)"));
    static const QRegularExpression readCall =
        caseless(QStringLiteral("\\b(\\w+)\\.(ReadObject|r)\\( *(\\w+) *, *(\\w+) *\\)"));
    static const QRegularExpression writeCall =
        caseless(QStringLiteral("\\b(\\w+)\\.(WriteObject|w)\\( *(\\w+) *, *(\\w+) *, *(\\w+) *\\)"));

    const QRegularExpressionMatch dict = directive.match(line);
    if (dict.hasMatch()) {
        const QRegularExpressionMatch withAlias = directiveAs.match(line);
        const QRegularExpressionMatch &used = withAlias.hasMatch() ? withAlias : dict;
        // Without "as" the alias is "dict", so the calls read "dict.r(...)". Aliases are
        // case-sensitive, although the directive itself is not.
        const QString alias = withAlias.hasMatch() ? withAlias.captured(4) : QStringLiteral("dict");
        if (!loadDictionary(dict.captured(2), alias)) {
            const QString matched = used.captured(0);
            // On the directive's own line, so line numbers stay those of
            // the script and the compile error points at this line.
            line.replace(matched, QStringLiteral("! failed to load dictionary: ") + matched);
        }
        return;
    }

    // A read is looked for first and a write only when there is none. Any two-argument call to a
    // method named r counts, so one on an unknown alias also ends in the error text below.
    QRegularExpressionMatch call = readCall.match(line);
    bool write = false;
    if (!call.hasMatch()) {
        call = writeCall.match(line);
        write = true;
        if (!call.hasMatch())
            return;
    }
    QString replacement = translateDictionaryCall(call.captured(1), call.captured(3), call.captured(4), write,
                                                  write ? call.captured(5) : QString());
    const QString matched = call.captured(0);
    // In code the leading exclamation mark is a syntax error, so the compile stops at this line
    // instead of building an unresolved call.
    if (replacement.isEmpty())
        replacement = QStringLiteral("! failed to translate dictionary call. Could not find object "
                                     "index/subindex, or no dictionary loaded: ")
            + matched;
    line.replace(matched, replacement);
}

// The old dictionary of this alias goes first, even if loading then fails. Calls through the alias
// are then reported as untranslatable instead of being resolved against the previous file.
bool DriveScriptPreprocessor::loadDictionary(const QString &file, const QString &alias)
{
    if (TorkDeviceDictModel *old = m_dictionaries.value(alias))
        delete old;
    m_dictionaries.remove(alias);
    QString path = file;
    makeAbsoluteInCurrentDir(path);
    // Only a regular file: a pipe or device named here would hold the build
    // (and the GUI thread) for good.
    QByteArray bytes;
    if (!QFileInfo(path).isFile() || readOutsideFile(path, bytes) != OutsideFileRead::Read)
        return false;
    QDomDocument document;
    if (!parseOutsideXml(document, bytes))
        return false;
    m_dictionaries.insert(alias, new TorkDeviceDictModel(document));
    return true;
}

QString DriveScriptPreprocessor::translateDictionaryCall(const QString &alias, const QString &object,
                                                         const QString &subIndex, bool write,
                                                         const QString &value) const
{
    const TorkDeviceDictModel *model = m_dictionaries.value(alias);
    if (!model)
        return QString();
    // The object and subindex are passed as the words in the script; the numbers for the call come
    // from the row found.
    const QModelIndex found = model->findObject(QString(), object, subIndex);
    if (!found.isValid())
        return QString();
    const int index = model->data(found.sibling(found.row(), 0), NumericValueRole).toInt();
    const int sub = model->data(found.sibling(found.row(), 1), NumericValueRole).toInt();
    const QString type = model->data(found.sibling(found.row(), 8), Qt::DisplayRole).toString();
    QString width;
    // The width comes from the digits in the type text: a type such as "UNSIGNED16" gives Word. A
    // type with none of 8, 16 or 32 has no matching call, and the empty result becomes the error
    // text in the line.
    if (type.contains(QLatin1Char('8')))
        width = QStringLiteral("Byte");
    else if (type.contains(QLatin1String("16")))
        width = QStringLiteral("Word");
    else if (type.contains(QLatin1String("32")))
        width = QStringLiteral("Dword");
    else
        return QString();
    // Index 0x3500, subindex 2, a 32-bit type and value 5 give "targetlib.WriteObjectDword(0x3500,
    // 0x02, 5)". The masks hold the numbers to four and two hex digits.
    const QString indexText = QStringLiteral("0x") + QStringLiteral("%1").arg(index & 0xFFFF, 4, 16, QLatin1Char('0'));
    const QString subText = QStringLiteral("0x") + QStringLiteral("%1").arg(sub & 0xFF, 2, 16, QLatin1Char('0'));
    if (write)
        return QStringLiteral("targetlib.WriteObject%1(%2, %3, %4)").arg(width, indexText, subText, value);
    return QStringLiteral("targetlib.ReadObject%1(%2, %3)").arg(width, indexText, subText);
}

// The map owns its models. Its guarded pointers turn null if a model was deleted elsewhere, and
// deleting null does nothing.
void DriveScriptPreprocessor::clearDictionaries()
{
    for (const QPointer<TorkDeviceDictModel> &model : qAsConst(m_dictionaries))
        delete model.data();
    m_dictionaries.clear();
}

// --- instrumentation ---------------------------------------------------------

void DriveScriptPreprocessor::resetOutput()
{
    m_outputLines.clear();
    m_lineMap.clear();
    m_bracketDepth = QVector<int>(3, 0);
    m_openBrackets = {QLatin1Char('('), QLatin1Char('['), QLatin1Char('{')};
    m_closeBrackets = {QLatin1Char(')'), QLatin1Char(']'), QLatin1Char('}')};
}

// Depends on earlier lines, because bracket depths carry over: call it once for each line, in
// order. After "f(a," the depth is 1 and the line continues; "b)" brings it back to 0.
DriveScriptPreprocessor::LineInfo DriveScriptPreprocessor::analyseLine(const QString &line)
{
    LineInfo info;
    int p = 0;
    while (p < line.size() && line.at(p).isSpace())
        ++p;
    info.indentation = line.left(p);
    // The first hash sign counts as the start of the comment, even inside a string literal.
    // Cutting it off lets "if x:  # note" still be seen as ending with a colon.
    const int hash = line.indexOf(QLatin1Char('#'), p);
    info.code = (hash < 0 ? line.mid(p) : line.mid(p, hash - p)).trimmed();
    info.comment = hash < 0 ? QString() : line.mid(hash);
    // Brackets count over the whole line, comment and literals included.
    for (int kind = 0; kind < 3; ++kind) {
        m_bracketDepth[kind] += line.count(m_openBrackets.at(kind)) - line.count(m_closeBrackets.at(kind));
        // Without this floor, a stray closing bracket, as in a comment, would cancel the next
        // opening one and hide a real continuation.
        if (m_bracketDepth[kind] < 0)
            m_bracketDepth[kind] = 0;
    }
    bool open = false;
    for (int depth : qAsConst(m_bracketDepth))
        open = open || depth > 0;
    info.continues = info.code.endsWith(QLatin1Char('\\')) || open;
    info.endsWithColon = info.code.endsWith(QLatin1Char(':'));
    return info;
}

// Splits multi-line text such as the watch pair and indents each piece like the statement it
// precedes, so it stays in the same block. The map is keyed by the one-based output line, which is
// the list size just after appending.
void DriveScriptPreprocessor::appendGenerated(int lineNo, const QString &indentation, const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        m_outputLines.append(indentation + piece);
        m_lineMap.insert(m_outputLines.size(), lineNo);
    }
}

void DriveScriptPreprocessor::instrument(const QString &text)
{
    static const QRegularExpression stepOn = caseless(QStringLiteral("\\#step"));
    static const QRegularExpression stepOff = caseless(QStringLiteral("\\#endstep"));
    static const QRegularExpression watchOn = caseless(QStringLiteral("\\#watch +(.*)"));
    static const QRegularExpression watchOff = caseless(QStringLiteral("\\#endwatch"));

    QString watch;
    QString watchIndentation;
    bool stepArea = false;
    bool previousContinues = false;
    m_watchExpressions.clear();

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const int i = n + 1;
        const QString &line = lines.at(n);
        const LineInfo info = analyseLine(line);
        // Strings compare here like prefixes, so less indentation than the #watch line ends the
        // watch when a block is left. An empty line has no indentation and ends an indented watch
        // as well.
        if (info.indentation < watchIndentation)
            watch.clear();
        // Directives are read before any call is generated, so one at the end of a statement
        // already applies to that statement.
        if (!info.continues && !info.endsWithColon) {
            if (stepOn.match(line).hasMatch())
                stepArea = true;
            if (stepOff.match(line).hasMatch())
                stepArea = false;
            const QRegularExpressionMatch w = watchOn.match(line);
            if (w.hasMatch()) {
                watchIndentation = info.indentation;
                watch = w.captured(1);
            }
            if (watchOff.match(line).hasMatch())
                watch.clear();
        }
        if (!info.code.isEmpty() && !info.continues && !info.endsWithColon && !previousContinues && i > 1) {
            if (!watch.isEmpty()) {
                // Both texts go in with one arg call. Chained calls would take the "%2" in a watch
                // expression like "n %2" for a placeholder.
                appendGenerated(i, info.indentation,
                                m_watchTemplate.arg(QString::number(qint64(m_watchCodeBase) + i), watch));
                m_watchExpressions.insert(i, watch);
            } else {
                appendGenerated(i, info.indentation, m_lineTemplate.arg(qint64(m_lineCodeBase) + i));
            }
            if (m_traceMode == 2 && stepArea)
                appendGenerated(i, info.indentation, m_stepCheckLine);
        }
        // The source line follows its generated calls, so a report arrives before the statement
        // runs.
        m_outputLines.append(line);
        m_lineMap.insert(m_outputLines.size(), i);
        previousContinues = info.continues;
    }
}

// --- trace reports -------------------------------------------------------------

QString DriveScriptPreprocessor::decodeTraceMessage(int errorCode, const QByteArray &data)
{
    if (m_codeScheme != 2 || errorCode != TraceEmergencyCode || data.size() < 4)
        return QString();
    const qint32 value = qint32(quint32(quint8(data.at(0))) | quint32(quint8(data.at(1))) << 8
                                | quint32(quint8(data.at(2))) << 16 | quint32(quint8(data.at(3))) << 24);
    QString valueText;
    // Has to be tested first, since a watched value may be any number, including one that looks
    // like a line code.
    if (m_watchPending) {
        m_watchPending = false;
        if (value != m_lastWatchValue) {
            m_lastWatchValue = value;
            // Negative values show their 32-bit pattern, never a minus sign
            // among hexadecimal digits.
            valueText = QStringLiteral("watch:")
                + QStringLiteral(" 0x%1 %2").arg(quint32(value), 4, 16, QLatin1Char('0')).arg(value);
        }
    } else if (value > m_lineCodeBase) {
        m_currentNumber = value - m_lineCodeBase;
    } else if (value > m_watchCodeBase) {
        m_watchPending = true;
        m_currentNumber = value - m_watchCodeBase;
    }
    return QStringLiteral("%1,%2").arg(m_currentNumber).arg(valueText);
}

// The step check in the script compares object 340ch/0ah with 1, so commands 1 and 3 make its
// condition true and command 2 makes it false. Commands 2 and 3 also write 1 to 3500h/02h. Any
// other command gives an empty string.
QString DriveScriptPreprocessor::debugCommandList(int command)
{
    switch (command) {
    case 1:
        return QStringLiteral("SilentReadWrite\nrw,340ch,0ah,unsigned8,1\n");
    case 2:
        return QStringLiteral("SilentReadWrite\nrw,340ch,0ah,unsigned8,0\nrw,3500h,02h,unsigned8,1\n");
    case 3:
        return QStringLiteral("SilentReadWrite\nrw,340ch,0ah,unsigned8,1\nrw,3500h,02h,unsigned8,1\n");
    default:
        return QString();
    }
}
