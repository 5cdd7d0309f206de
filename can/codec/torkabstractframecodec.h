#pragma once
// A frame codec: turns a CAN frame (the 19-byte record in a QVariant) into
// a description text for the CAN monitor, and may turn a text back into
// frame data. Plain objects, owned by their user, GUI thread only.
#include <QString>
#include <QVariant>

class TorkAbstractFrameCodec
{
public:
    TorkAbstractFrameCodec() = default;
    TorkAbstractFrameCodec(const TorkAbstractFrameCodec &) = delete;
    TorkAbstractFrameCodec &operator=(const TorkAbstractFrameCodec &) = delete;
    virtual ~TorkAbstractFrameCodec();

    // Stores the configuration text; false when the codec cannot use it.
    virtual bool setConfig(const QString &config);
    virtual QString config() const;
    virtual QVariant decode(const QVariant &value) = 0;
    // The base passes the value through unchanged.
    virtual QVariant encode(const QVariant &value);

private:
    QString m_config;
};
