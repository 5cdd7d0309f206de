/*
 * Translates an object list into an interview script for the slave and folds the answer back into
 * the list. Both directions rely on line position: buildObjectListScript emits one step for each
 * list line, with a wait step where nothing is to be done, and returns the normalised list that
 * mergeObjectListAnswer later needs beside the answer lines. A line is either in ID form (object
 * ID, type, value) or in column form (access, index, subindex, type, value), so the value sits in
 * field 2 or field 4. The remaining helpers compare and format values by their data type and put
 * the node's own texts to abort codes.
 */
#include "canopen/objectlists.h"

#include "can/frame/canopentext.h"
#include "can/frame/numbertext.h"
#include "canopen/nodekeys.h"
#include "core/torkmessage.h"

namespace {

const QString kSilent = QStringLiteral("SilentReadWrite");
const QString kWaitStep = QStringLiteral("Wait:0:0");

bool isIdForm(const QString &command)
{
    return isDataObjectId(command.section(QLatin1Char(','), 0, 0).trimmed());
}

// Fields 0..last of the command part; absent fields read empty so that
// results always land in the same column.
QString leadingFields(const QStringList &fields, int last)
{
    // "w,2000h" with last = 4 becomes "w,2000h,,,", so a result appended after it is the sixth
    // field as in a complete line.
    QStringList out = fields.mid(0, last + 1);
    while (out.size() < last + 1)
        out.append(QString());
    return out.join(QLatin1Char(','));
}

int typeBits(const QString &type)
{
    const QString t = type.trimmed().toLower();
    if (t == QLatin1String("unsigned8") || t == QLatin1String("integer8"))
        return 8;
    if (t == QLatin1String("unsigned16") || t == QLatin1String("integer16"))
        return 16;
    if (t == QLatin1String("unsigned32") || t == QLatin1String("integer32"))
        return 32;
    // 0 stands for a type that is not compared as an integer; sameValue then treats it as real32
    // or as text.
    return 0;
}

qint64 integerValue(const QString &text, const QString &type)
{
    const QString t = text.trimmed();
    if (type.trimmed().toLower().startsWith(QLatin1String("integer")))
        return qint64(parseSignedNumber(t));
    return qint64(parseUnsignedNumber(t));
}

bool sameValue(const QString &expected, const QString &nodeValue, const QString &type)
{
    const int bits = typeBits(type);
    if (bits) {
        // Only the bits of the type count, so for integer8 the values -1 and 255 are equal: both
        // leave FFh.
        const quint64 mask = bits == 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1);
        return (quint64(integerValue(expected, type)) & mask) == (quint64(integerValue(nodeValue, type)) & mask);
    }
    if (type.trimmed().compare(QLatin1String("real32"), Qt::CaseInsensitive) == 0)
        return float(expected.trimmed().toDouble()) == float(nodeValue.trimmed().toDouble());
    return expected.trimmed().compare(nodeValue.trimmed(), Qt::CaseInsensitive) == 0;
}

// The node's value in the radix the expected value was written in.
QString inRadixOf(const QString &expected, const QString &nodeValue, const QString &type)
{
    const int code = dataTypeCode(type.trimmed());
    // Types outside these codes have no hexadecimal or binary form here and keep the node's text.
    if (code < 2 || code > 7)
        return nodeValue;
    const QString e = expected.trimmed().toLower();
    const qint32 v = qint32(integerValue(nodeValue, type));
    // Tested before the binary prefix, because "0b1h" also begins with "0b" but is hexadecimal.
    if (e.startsWith(QLatin1String("0x")) || e.endsWith(QLatin1Char('h'))) {
        QString out = valueToHexText(v, code);
        if (e.startsWith(QLatin1String("0x")))
            out.prepend(QStringLiteral("0x"));
        if (e.endsWith(QLatin1Char('h')))
            out.append(QLatin1Char('h'));
        return out;
    }
    if (e.startsWith(QLatin1String("0b")))
        return QStringLiteral("0b") + valueToBinText(v, code);
    return nodeValue;
}

int stepTimeoutMs(const QString &type)
{
    // String objects get five times the time of the others; the value becomes the timeout of the
    // step and so counts in the budget.
    return type.contains(QLatin1String("string"), Qt::CaseInsensitive) ? 5000 : 1000;
}

} // namespace

void splitObjectListLine(const QString &line, QString &command, QString &comment)
{
    // The first "#" ends the command and later ones belong to the comment, so a value cannot
    // contain that character.
    const int hash = line.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        command = line.trimmed();
        comment.clear();
    } else {
        command = line.left(hash).trimmed();
        comment = line.mid(hash + 1).trimmed();
    }
}

ObjectListScript buildObjectListScript(const QString &text, int kind, const ObjectListContext &context)
{
    ObjectListScript out;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.first().startsWith(kSilent))
        lines.removeFirst();
    // Asks the slave to go on after a failed step. A single line that ends in a line break splits
    // into two parts with an empty second one, and does not get it.
    if (lines.size() >= 2 && !lines.at(1).isEmpty())
        out.script = QStringLiteral("OnErrorContinue\n");

    const QString node = QString::number(context.nodeId);
    for (const QString &line : lines) {
        QString command;
        QString comment;
        splitObjectListLine(line, command, comment);
        for (const QLatin1String name : {NodeKeys::StoreCmd, NodeKeys::ResetCmd}) {
            // A line that is just one of these names is replaced by the configured command, with
            // the current key value filled in. The name becomes the comment, so the reader of the
            // result still sees what was asked for.
            if (command.compare(name, Qt::CaseInsensitive) == 0) {
                QString replaced = name == NodeKeys::StoreCmd ? context.storeCmd : context.resetCmd;
                replaced.replace(NodeKeys::AccessKeySet, context.accessKeyValue);
                command = replaced.trimmed();
                comment = name;
                break;
            }
        }

        QStringList fields = command.split(QLatin1Char(','));
        const bool idForm = isIdForm(command);
        if (idForm) {
            quint32 idNode = 0;
            quint32 index = 0;
            quint8 sub = 0;
            parseDataObjectId(fields.at(0).trimmed(), idNode, index, sub);
            // An ID without a node gets this node's number, and the normalised line shows it too;
            // an ID that names a node keeps it.
            if (idNode == 0 && context.nodeId >= 1) {
                fields[0] = dataObjectId(quint32(context.nodeId), index, sub);
                command = fields.join(QLatin1Char(','));
            }
        }

        QString step;
        if (command.isEmpty()) {
            // An empty line still needs a step, or the answers after it would land one line too
            // high.
            step = kWaitStep;
        } else if (idForm) {
            const QString address = dataObjectIdToListForm(fields.at(0).trimmed());
            const QString type = fields.value(1);
            const int timeout = stepTimeoutMs(type);
            if (kind == TM_OBJLIST_WRITE)
                step = QStringLiteral("SDOWriteObject:%1:1:%2,%3,%4").arg(timeout).arg(address, type, fields.value(2));
            else
                step = QStringLiteral("SDOReadObject:%1:0:%2,%3").arg(timeout).arg(address, type);
        } else {
            const QString access = fields.value(0).trimmed().toLower();
            const QString type = fields.value(3);
            const int timeout = stepTimeoutMs(type);
            if (kind == TM_OBJLIST_WRITE) {
                // A missing access field counts as writable. For node 3, "rw,2000h,1,unsigned16,5"
                // gives "SDOWriteObject:1000:1:3,2000h,1,unsigned16,5"; a read-only line gets a
                // wait step instead.
                if (access.isEmpty() || access.contains(QLatin1Char('w')))
                    step = QStringLiteral("SDOWriteObject:%1:1:%2,%3")
                               .arg(timeout)
                               .arg(node, fields.mid(1, 4).join(QLatin1Char(',')));
                else
                    step = kWaitStep;
            } else {
                // Write-only objects are not read, neither for a read nor for a verify; their
                // lines come back unchanged.
                if (!access.contains(QLatin1String("wo")))
                    step = QStringLiteral("SDOReadObject:%1:0:%2,%3")
                               .arg(timeout)
                               .arg(node, fields.mid(1, 3).join(QLatin1Char(',')));
                else
                    step = kWaitStep;
            }
        }
        out.script += step + QLatin1Char('\n');
        const int timeout = qMax(1, step.section(QLatin1Char(':'), 1, 1).toInt());
        const int retries = step.section(QLatin1Char(':'), 2, 2).toInt();
        // Twice the time of all attempts, read back from the step itself: a write of 1000 ms with
        // one retry adds 4000 ms, a plain read 2000 ms. A wait step has timeout 0, is counted as 1
        // and adds 2 ms.
        out.budgetMs += (retries + 1) * timeout * 2;
        out.normalised += command;
        if (!comment.isEmpty())
            out.normalised += QStringLiteral(" # ") + comment;
        out.normalised += QLatin1Char('\n');
    }
    return out;
}

QString applyErrorTexts(const QString &text, const QString &errorTexts)
{
    const QString marker = QStringLiteral("error code");
    const int at = text.indexOf(marker);
    // Only texts with an abort code are rewritten; values and "ok" pass through as they are.
    if (at < 0)
        return text;
    const quint32 code = parseUnsignedNumber(text.mid(at + marker.size()).trimmed());
    QStringList texts;
    for (const QString &line : errorTexts.split(QLatin1Char('\n'))) {
        const int comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        const QString key = line.left(comma).trimmed().toLower();
        bool match = false;
        // A key such as "bit17" matches when that bit is set in the code, so several lines can
        // apply to one code: 06020000h has bits 17, 25 and 26 set. Other keys have to equal the
        // whole code.
        if (key.startsWith(QLatin1String("bit"))) {
            bool ok = false;
            const int bit = key.mid(3).trimmed().toInt(&ok);
            match = ok && bit >= 0 && bit < 32 && (code & (1u << bit));
        } else {
            bool ok = false;
            const quint32 n = parseUnsignedNumber(key, &ok);
            match = ok && n == code;
        }
        if (match)
            texts.append(line.mid(comma + 1));
    }
    // The word "error" has to stay, because mergeObjectListAnswer recognises a failed read by it.
    // "error code 06020000h" with the line "06020000h,No object" becomes "error No object
    // (06020000h)".
    QString out = text.left(at) + QStringLiteral("error");
    if (!texts.isEmpty())
        out += QLatin1Char(' ') + texts.join(QStringLiteral(", "));
    // Abort codes are read with all eight digits: 06020000h.
    out += QStringLiteral(" (%1h)").arg(code, 8, 16, QLatin1Char('0'));
    return out;
}

QString mergeObjectListAnswer(const QStringList &listLines, const QStringList &answerLines, int answerState, int kind,
                              const QString &errorTexts, bool *error)
{
    QString out;
    bool failed = false;
    // Surplus lines on either side are dropped, so a shortened answer also shortens the merged
    // list.
    const int pairs = qMin(listLines.size(), answerLines.size());
    for (int i = 0; i < pairs; ++i) {
        const QString &listLine = listLines.at(i);
        const QString &answerLine = answerLines.at(i);
        QString command;
        QString comment;
        splitObjectListLine(listLine, command, comment);
        // A line without a step, or whose step only held its place, comes
        // back as it was.
        if (command.isEmpty() || answerLine == kWaitStep
            || answerLine.section(QLatin1Char(':'), 0, 0) == QLatin1String("Wait")) {
            out += listLine + QLatin1Char('\n');
            continue;
        }
        const QStringList fields = command.split(QLatin1Char(','));
        // The column of the value, and so the last field before an appended result.
        const int n = isIdForm(command) ? 2 : 4;
        QString s;
        // The default when the whole interview failed; a result of the line's own, where there is
        // one, replaces it.
        if (answerState == TS_TIMEOUT)
            s = QStringLiteral("timeout");
        else if (answerState == TS_FAIL)
            s = QStringLiteral("error");
        // The result is what follows the fourth ":", including any further colons it contains.
        QString r = applyErrorTexts(answerLine.section(QLatin1Char(':'), 4), errorTexts);

        if (kind == TM_OBJLIST_WRITE) {
            if (r.isEmpty())
                r = QStringLiteral(",,,error: timeout");
            const QString result = r.section(QLatin1Char(','), 3);
            if (!result.isEmpty() && result != QLatin1String("ok")) {
                s = result;
                failed = true;
            }
            // A written line gets its result column in any case; it stays empty when the write
            // went well.
            out += leadingFields(fields, n) + QLatin1Char(',') + s;
        } else {
            QString v;
            if (r.isEmpty()) {
                s = QStringLiteral("timeout");
            } else {
                // A string may itself hold commas: the value is the rest.
                v = r.section(QLatin1Char(','), 4);
                if (v.contains(QLatin1String("error"))) {
                    s = v;
                    v.clear();
                }
            }
            // If the interview as a whole failed, s is already set, so even a line that did return
            // a value is marked as failed and its value is not taken over.
            if (!s.isEmpty()) {
                out += leadingFields(fields, n) + QLatin1Char(',') + s;
                failed = true;
            } else if (kind == TM_OBJLIST_READ) {
                // The value read replaces the old one: "ro,2000h,1,unsigned16,5" with 17 from the
                // node becomes "ro,2000h,1,unsigned16,17".
                out += leadingFields(fields, n - 1) + QLatin1Char(',') + v;
            } else {
                const QString type = fields.value(n - 1);
                const QString expected = fields.value(n);
                out += leadingFields(fields, n);
                if (!sameValue(expected, v, type)) {
                    // The expected value stays in its column and the node's value is appended,
                    // written like the expected one so that the two can be compared by eye. Equal
                    // values leave the line without an addition.
                    out += QStringLiteral(",node value = ") + inRadixOf(expected, v, type);
                    failed = true;
                }
            }
        }
        if (!comment.isEmpty())
            out += QStringLiteral(" # ") + comment;
        out += QLatin1Char('\n');
    }
    // Reports only failures found in the lines, and may be null. The state of the whole interview
    // is not included; the caller has to combine the two.
    if (error)
        *error = failed;
    return out;
}
