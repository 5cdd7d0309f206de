/*
 * Builds the monitor text of a CANopen frame. decode checks the record size, then passes
 * identifier, flag and bytes to serviceName, which tests the fixed identifiers before splitting
 * the others into function code and node number. Nothing is kept between calls.
 */
#include "can/codec/torkframedecodercanopen.h"

#include "can/frame/canframe.h"

namespace {

// The low seven bits are the node number: 0x605 gives node 5.
QString withNode(const char *name, quint32 id)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(id & 0x7F);
}

} // namespace

QString TorkFrameDecoderCanopen::serviceName(quint32 id, bool extended, const QByteArray &bytes)
{
    if (extended)
        return QString();
    if (id == 0x000)
        return QStringLiteral("NMT");
    if (id == 0x080)
        return QStringLiteral("SYNC");
    // 0x080 has already returned as SYNC, so the node is 1 to 127 here.
    if (id > 0x080 && id <= 0x0FF)
        return withNode("EMCY", id);
    if (id == 0x100)
        return QStringLiteral("TIME");
    // Both LSS identifiers have function code 0xF, which the switch below would leave unnamed.
    if (id == 0x7E4)
        return QStringLiteral("LSS response");
    if (id == 0x7E5)
        return QStringLiteral("LSS request");
    // Node 0 names no device, so 0x600, for example, gets no service name.
    if ((id & 0x7F) == 0)
        return QString();
    // Function code: the top four bits of the 11-bit identifier.
    switch (id >> 7) {
    case 0x3:
        return withNode("TPDO1", id);
    case 0x4:
        return withNode("RPDO1", id);
    case 0x5:
        return withNode("TPDO2", id);
    case 0x6:
        return withNode("RPDO2", id);
    case 0x7:
        return withNode("TPDO3", id);
    case 0x8:
        return withNode("RPDO3", id);
    case 0x9:
        return withNode("TPDO4", id);
    case 0xA:
        return withNode("RPDO4", id);
    case 0xB:
        return withNode("SDO response", id);
    case 0xC:
        return withNode("SDO request", id);
    case 0xE: {
        // A heartbeat whose state byte is 0 is the boot-up message.
        quint8 state = 0xFF;
        QByteArray payload;
        // Unless the payload is exactly one byte, state stays 0xFF and the frame counts as a
        // heartbeat.
        if (canFramePayload(bytes, payload) && payload.size() == 1)
            state = quint8(payload.at(0));
        return withNode(state == 0 ? "Boot-up" : "Heartbeat", id);
    }
    default:
        return QString();
    }
}

QVariant TorkFrameDecoderCanopen::decode(const QVariant &value)
{
    const QByteArray bytes = value.toByteArray();
    if (bytes.size() != CanFrame::RecordSize)
        return QString();
    const bool extended = canFrameFlags(bytes) & CanFrame::FlagExtended;
    const QString name = serviceName(canFrameId(bytes), extended, bytes);
    const QString data = canFrameDataText(bytes);
    if (name.isEmpty())
        return data;
    return data.isEmpty() ? name : name + QStringLiteral(": ") + data;
}
