/*
 * Supplies the default codec behaviour: every configuration text is stored and accepted, and
 * encode returns its input unchanged.
 */
#include "can/codec/torkabstractframecodec.h"

TorkAbstractFrameCodec::~TorkAbstractFrameCodec() = default;

bool TorkAbstractFrameCodec::setConfig(const QString &config)
{
    m_config = config;
    return true;
}

QString TorkAbstractFrameCodec::config() const
{
    return m_config;
}

QVariant TorkAbstractFrameCodec::encode(const QVariant &value)
{
    return value;
}
