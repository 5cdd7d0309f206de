#pragma once
// The built-in CANopen codec: names the frame's CANopen service from its
// identifier (NMT, SYNC, EMCY, PDO, SDO, LSS, heartbeat) in front of its
// data bytes text.
#include "can/codec/torkabstractframecodec.h"

class TorkFrameDecoderCanopen : public TorkAbstractFrameCodec
{
public:
    QVariant decode(const QVariant &value) override;

    // The service name for an identifier: "SDO request 5", "TPDO1 3", ...;
    // empty for identifiers outside the CANopen ranges.
    static QString serviceName(quint32 id, bool extended, const QByteArray &bytes);
};
