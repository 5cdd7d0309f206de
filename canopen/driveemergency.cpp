/*
 * Turns the gateway's emergency texts into script output, error texts and trace messages.
 * readDriveEmergency() splits a text into its fields, and decodeDriveEmergency() then chooses the
 * treatment by the code. The context refers to variables of the caller, so an output line may
 * build up over several emergencies and the last traced script line outlives the call.
 */
#include "canopen/driveemergency.h"

#include "canopen/drivescriptpreprocessing.h"

namespace {

constexpr quint16 ScriptOutput = 0xFF50;
constexpr quint16 ScriptError = 0x6200;

// Appends the printed bytes to the line; gives the lines completed.
QStringList collectOutput(const QByteArray &data, QString &line)
{
    QStringList done;
    for (const char c : data) {
        // Bytes that are neither printable nor a line end, such as zero padding, are skipped.
        const quint8 b = quint8(c);
        bool complete = false;
        if (b >= 0x20 && b <= 0x7E) {
            // The ending is sought in the whole collected line, so a backslash and an n that
            // arrive in two emergencies still end it. An escaped \r is cut off without ending the
            // line.
            line.append(QLatin1Char(char(b)));
            // The script may print the two characters of an escaped line end.
            complete = line.endsWith(QLatin1String("\\n"));
            if (complete || line.endsWith(QLatin1String("\\r")))
                line.chop(2);
        } else if (b == 0x0A || b == 0x0D) {
            complete = true;
        }
        // CR followed by LF gives one line: the LF finds the line empty. Text without a line end
        // waits in line for the next call.
        if (complete && !line.isEmpty()) {
            done.append(line);
            line.clear();
        }
    }
    return done;
}

} // namespace

// Example: "5,25088,1,E3" gives node 5, code 6200h, register 1 and the data byte E3h. On false,
// emergency is left untouched.
bool readDriveEmergency(const QString &text, DriveEmergency &emergency)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() < 3)
        return false;
    bool okNode = false;
    bool okCode = false;
    bool okRegister = false;
    const int node = fields.at(0).trimmed().toInt(&okNode);
    const uint code = fields.at(1).trimmed().toUInt(&okCode);
    const uint reg = fields.at(2).trimmed().toUInt(&okRegister);
    if (!okNode || !okCode || !okRegister || code > 0xFFFF)
        return false;
    emergency.node = node;
    emergency.code = quint16(code);
    emergency.errorRegister = quint8(reg & 0xFF);
    // Data split by further commas is joined again before the conversion.
    QString hex = fields.mid(3).join(QString());
    hex.remove(QLatin1Char(' '));
    emergency.data = QByteArray::fromHex(hex.toLatin1());
    return true;
}

QMap<int, QString> pyMiteErrorTexts()
{
    return {
        {1, QStringLiteral("Interpreter still running")},
        {2, QStringLiteral("Function Exit")},
        {0xFF, QStringLiteral("General 'no result'")},
        {0xFE, QStringLiteral("General failure")},
        {0xFD, QStringLiteral("Return val for stub fxn")},
        {0xFC, QStringLiteral("Assertion failure")},
        {0xFB, QStringLiteral("Frame pointer was modified")},
        {0xE0, QStringLiteral("General exception")},
        {0xE1, QStringLiteral("System exit")},
        {0xE2, QStringLiteral("Input/output error")},
        {0xE3, QStringLiteral("Zero division error")},
        {0xE4, QStringLiteral("Assertion error")},
        {0xE5, QStringLiteral("Attribute error")},
        {0xE6, QStringLiteral("Import error")},
        {0xE7, QStringLiteral("Index error")},
        {0xE8, QStringLiteral("Key error")},
        {0xE9, QStringLiteral("Memory error")},
        {0xEA, QStringLiteral("Name error")},
        {0xEB, QStringLiteral("Syntax error")},
        {0xEC, QStringLiteral("System error")},
        {0xED, QStringLiteral("Type error")},
        {0xEE, QStringLiteral("Value error")},
        {0xEF, QStringLiteral("Stop iteration")},
        {0xF0, QStringLiteral("Warning")},
    };
}

DriveEmergencyOutcome decodeDriveEmergency(const DriveEmergency &emergency, int debugHostType,
                                           DriveEmergencyContext &context)
{
    DriveEmergencyOutcome outcome;
    // The scheme has to be in place before decodeTraceMessage() runs below; it is set only when it
    // differs.
    if (debugHostType != context.preprocessor.codeScheme())
        context.preprocessor.setCodeScheme(debugHostType);
    if (debugHostType == 0)
        context.scriptLine = 0;

    if (emergency.code == ScriptOutput) {
        outcome.outputLines = collectOutput(emergency.data, context.outputLine);
    } else if (emergency.code == ScriptError) {
        // E3h reads "Embedded Python Error (e3h, Zero division error)". A code missing from the
        // table leaves the text after the comma empty.
        const int c = emergency.data.isEmpty() ? 0 : quint8(emergency.data.at(0));
        outcome.errorText = QStringLiteral("Embedded Python Error (%1h, %2)")
                                .arg(c, 2, 16, QLatin1Char('0'))
                                .arg(context.pyMiteErrors.value(c));
    } else {
        const QString trace =
            context.preprocessor.decodeTraceMessage(emergency.code, emergency.errorRegister, emergency.data);
        if (!trace.isEmpty()) {
            // The number before the first comma is the script line: "12,x=3" gives 12.
            context.scriptLine = trace.section(QLatin1Char(','), 0, 0).trimmed().toInt();
            outcome.traceMessages.append(trace);
        } else {
            outcome.errorText = QStringLiteral("Emergency (%1h,%2h,%3)")
                                    .arg(emergency.code, 4, 16, QLatin1Char('0'))
                                    .arg(emergency.errorRegister, 2, 16, QLatin1Char('0'))
                                    .arg(QString::fromLatin1(emergency.data.toHex()));
        }
    }
    return outcome;
}
