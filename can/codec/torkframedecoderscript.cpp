/*
 * Lets a user's script do the decoding and encoding. setConfig evaluates the file in the engine
 * and keeps its two global functions; decode and encode then call them with converted arguments,
 * and result turns the outcome into a QVariant. Until a decode function has been found, decode
 * returns an invalid value.
 */
#include "can/codec/torkframedecoderscript.h"

#include "project/files/filehelpers.h"

#include <QFileInfo>

TorkFrameDecoderScript::TorkFrameDecoderScript() = default;
TorkFrameDecoderScript::~TorkFrameDecoderScript() = default;

bool TorkFrameDecoderScript::setConfig(const QString &config)
{
    // The text is stored before any check, so config() returns it even when loading fails.
    TorkAbstractFrameCodec::setConfig(config);
    // Dropped first, so an empty path or an unreadable file does not leave the previous script's
    // functions in use.
    m_decode = QScriptValue();
    m_encode = QScriptValue();
    QString path = config.trimmed();
    if (path.isEmpty())
        return false;
    makeAbsoluteInCurrentDir(path);
    if (!QFileInfo(path).isFile())
        return false;
    QString source;
    if (!readTextFile(path, source))
        return false;
    const QScriptValue evaluated = m_engine.evaluate(source, QString(), 1);
    m_engine.clearExceptions();
    if (!evaluated.isValid())
        return false;
    const QScriptValue global = m_engine.globalObject();
    m_decode = global.property(QStringLiteral("decode"));
    if (!m_decode.isValid())
        return false;
    // May be invalid, as encode is optional; encode() tests for that.
    m_encode = global.property(QStringLiteral("encode"));
    return true;
}

QVariant TorkFrameDecoderScript::result(const QScriptValue &value)
{
    // A script error becomes an invalid QVariant and is cleared so that it does not affect later
    // calls.
    if (m_engine.hasUncaughtException()) {
        m_engine.clearExceptions();
        return QVariant();
    }
    return value.isValid() ? value.toVariant() : QVariant();
}

QVariant TorkFrameDecoderScript::decode(const QVariant &value)
{
    if (!m_engine.globalObject().isValid() || !m_decode.isValid())
        return QVariant();
    QScriptValue argument;
    if (value.canConvert(QMetaType::QByteArray)) {
        // The bytes as signed numbers: data from the bus reaches the script
        // only as values, never as code.
        const QByteArray bytes = value.toByteArray();
        argument = m_engine.newArray(uint(bytes.size()));
        // The qint8 step gives the sign: byte 0xFE arrives as -2, not 254.
        for (int i = 0; i < bytes.size(); ++i)
            argument.setProperty(quint32(i), QScriptValue(int(qint8(bytes.at(i)))));
    } else {
        argument = QScriptValue(value.toString());
    }
    return result(m_decode.call(QScriptValue(), QScriptValueList() << argument));
}

QVariant TorkFrameDecoderScript::encode(const QVariant &value)
{
    if (!m_engine.globalObject().isValid() || !m_encode.isValid())
        return QVariant();
    return result(m_encode.call(QScriptValue(), QScriptValueList() << QScriptValue(value.toString())));
}
