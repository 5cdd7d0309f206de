#include "canopen/gatewaysampling.h"

#include "can/frame/canopentext.h"

#include <cmath>

namespace {

// The latest a schedule can lie ahead of now beyond one period: the first
// due time of a period of a minute or more (1 s + 10 s + 60 s).
constexpr qint64 MaxLeadMs = 71000;

QString line(const QString &id, const QString &timeStamp, const QString &value)
{
    return id + QLatin1Char(',') + timeStamp + QLatin1Char(',') + value + QLatin1Char('\n');
}

// The shortest text that reads back as the same 32-bit real: six digits
// would turn 1234.5677 into 1234.57.
QString realText(float f)
{
    QString text;
    for (int digits = 6; digits <= 9; ++digits) {
        text = QString::number(double(f), 'g', digits);
        if (!std::isfinite(f) || text.toFloat() == f)
            break;
    }
    return text;
}

// A little-endian value of 1, 2 or 4 bytes at the offset as text: signed
// or unsigned, or a 32-bit float; false when it does not lie in the data.
bool valueText(const QByteArray &payload, int offset, int length, bool isUnsigned, bool isReal, QString &out)
{
    if (length == 4) {
        if (isReal) {
            float f = 0;
            if (!readReal32Le(payload, f, offset))
                return false;
            out = realText(f);
        } else if (isUnsigned) {
            quint32 u = 0;
            if (!readUInt32Le(payload, u, offset))
                return false;
            out = QString::number(u);
        } else {
            qint32 i = 0;
            if (!readInt32Le(payload, i, offset))
                return false;
            out = QString::number(i);
        }
        return true;
    }
    if (length == 2) {
        if (isUnsigned) {
            quint16 u = 0;
            if (!readUInt16Le(payload, u, offset))
                return false;
            out = QString::number(u);
        } else {
            qint16 i = 0;
            if (!readInt16Le(payload, i, offset))
                return false;
            out = QString::number(i);
        }
        return true;
    }
    quint8 u = 0;
    if (!readUInt8(payload, u, offset))
        return false;
    out = isUnsigned ? QString::number(u) : QString::number(qint8(u));
    return true;
}

// The upload response command of an expedited value of this size.
quint8 uploadCommand(int size)
{
    switch (size) {
    case 4:
        return 0x43;
    case 2:
        return 0x4B;
    case 1:
        return 0x4F;
    default:
        return 0;
    }
}

QString hexByte(quint8 b)
{
    return QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper() + QLatin1Char('h');
}

QString decodeSdoResponse(const QByteArray &payload, int node, const SampleConfigMap &configs, bool simulatorMode,
                          const QString &timeStamp, QString *problems)
{
    quint16 index = 0;
    quint8 subIndex = 0;
    quint8 command = 0;
    if (!readUInt8(payload, command, 0) || !readUInt16Le(payload, index, 1) || !readUInt8(payload, subIndex, 3))
        return QString();
    const QString id = dataObjectId(quint32(node), index, subIndex);
    const auto it = configs.constFind(id);
    if (it == configs.constEnd())
        return QString();
    const SamplingConfig &c = it.value();
    // Only the numeric types have a size; strings give no line.
    if (!c.sizeKnown)
        return QString();
    QString value;
    if (!valueText(payload, 4, c.dataSize, c.isUnsigned, c.dataType == QLatin1String("real32"), value))
        return QString();
    // The simulated adapter echoes the request with a byte of noise in the
    // value field: a simulated value always reads 0.
    if (simulatorMode)
        return line(id, timeStamp, QStringLiteral("0"));
    // An expedited answer without a size (42h) carries the value in the
    // object's own width, as an ordinary read takes it.
    if (command == uploadCommand(c.dataSize) || command == 0x42)
        return line(id, timeStamp, value);
    if (problems) {
        if (command == 0x80) {
            quint32 code = 0;
            readUInt32Le(payload, code, 4);
            *problems += id + QStringLiteral(",abort ") + QStringLiteral("%1h").arg(code, 8, 16, QLatin1Char('0'))
                + QLatin1Char('\n');
        } else {
            *problems += id + QStringLiteral(",answer ") + hexByte(command) + QStringLiteral(", awaited ")
                + hexByte(uploadCommand(c.dataSize)) + QLatin1Char('\n');
        }
    }
    return QString();
}

QString decodePdo(const QByteArray &payload, quint32 frameId, const SampleConfigMap &configs, const QString &timeStamp)
{
    const quint32 offset = frameId - 0x180;
    const int pdoNumber = int(offset >> 8) + 1;
    const quint32 rest = offset - quint32(pdoNumber - 1) * 0x100;
    const int mode = rest < 0x80 ? SamplingConfig::Tpdo : SamplingConfig::Rpdo;
    const quint32 node = rest < 0x80 ? rest : rest - 0x80;
    if (node < 1 || node > 127)
        return QString();
    QString lines;
    for (const SamplingConfig &c : configs) {
        if (!c.shared || c.mode != mode || c.node != node || c.pdoNumber != pdoNumber)
            continue;
        QString value;
        const bool isReal = c.dataType == QLatin1String("real32") && c.byteLength == 4;
        if (valueText(payload, c.byteOffset, c.byteLength, c.isUnsigned, isReal, value))
            lines += line(c.objectId, timeStamp, value);
    }
    return lines;
}

} // namespace

QDateTime firstSampleTime(const QDateTime &now, int periodMs)
{
    const QDateTime later = now.addMSecs(1000);
    QDateTime due = later.addMSecs(-later.time().msec());
    if (periodMs >= 10000)
        due = due.addSecs(10 - due.time().second() % 10);
    if (periodMs >= 60000)
        due = due.addSecs(60 - due.time().second());
    return due;
}

bool takeDueSample(QDateTime &due, const QDateTime &now, int periodMs, int *skipped)
{
    if (skipped)
        *skipped = 0;
    const qint64 lead = now.msecsTo(due);
    if (lead > qint64(periodMs) + MaxLeadMs) {
        due = firstSampleTime(now, periodMs);
        return false;
    }
    if (lead >= 0)
        return false;
    const qint64 period = qMax(1, periodMs);
    // Whole periods up to and including the one that reaches now.
    const qint64 steps = (-lead + period - 1) / period;
    due = due.addMSecs(steps * period);
    if (skipped)
        *skipped = int(steps - 1);
    return true;
}

QString decodeSampleFrame(const CanFrameRecord &frame, const SampleConfigMap &configs, quint16 txSdoBase,
                          bool simulatorMode, const QString &timeStamp, QString *problems)
{
    // Remote requests carry no value and extended frames are no CANopen
    // messages.
    if (frame.flags & (CanFrame::FlagRemote | CanFrame::FlagExtended) || frame.length > 8)
        return QString();
    const QByteArray payload(reinterpret_cast<const char *>(frame.data), frame.length);
    const qint64 node = qint64(frame.id) - qint64(txSdoBase);
    if (node >= 1 && node <= 127)
        return decodeSdoResponse(payload, int(node), configs, simulatorMode, timeStamp, problems);
    if (frame.id >= 0x180 && frame.id <= 0x57F)
        return decodePdo(payload, frame.id, configs, timeStamp);
    return QString();
}
