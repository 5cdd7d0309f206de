#pragma once
// A codec defined by a user script: the configuration names a script file
// that defines the global function decode(bytes), called with one number
// per frame byte (-128..127), and optionally encode(text).
#include "can/codec/torkabstractframecodec.h"

#include <QScriptEngine>
#include <QScriptValue>

class TorkFrameDecoderScript : public TorkAbstractFrameCodec
{
public:
    TorkFrameDecoderScript();
    ~TorkFrameDecoderScript() override;

    // Loads the script file (a bare name is taken from the current folder);
    // false when it is missing, unreadable or defines no decode.
    bool setConfig(const QString &config) override;
    // Invalid when there is no decode function or it fails.
    QVariant decode(const QVariant &value) override;
    QVariant encode(const QVariant &value) override;

private:
    QVariant result(const QScriptValue &value);

    QScriptEngine m_engine;
    QScriptValue m_decode;
    QScriptValue m_encode;
};
