#include "models/accesskeys.h"

#include "app/debuglog/debuglogredaction.h"
#include "can/frame/numbertext.h"
#include "canopen/nodekeys.h"
#include "core/torkmodule.h"

#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace {

std::mutex g_lock;
QSet<QString> g_registered;
// The little-endian bytes of every registered key, as a frame carries them.
QList<QByteArray> g_frameKeys;

// A CAN frame as the message log writes it ("605h,8,23 00 50 01 34 12 00 00"):
// the part up to the data, and the data bytes.
const QRegularExpression &frameTextPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![0-9A-Za-z_])((?:R |ext |Rext )?[0-9A-Fa-f]{1,8}h,[0-9]{1,2},)([0-9A-Fa-f]{2}(?: "
                       "[0-9A-Fa-f]{2}){0,7})(?![0-9A-Za-z])"));
    return pattern;
}

// A key written to a drive travels as raw bytes, where no number pattern
// finds it: the whole data of any frame that holds a key's bytes is masked.
QString maskFramesCarryingKeys(const QString &text)
{
    if (!text.contains(QLatin1String("h,")))
        return text;
    QList<QByteArray> keys;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        keys = g_frameKeys;
    }
    QString out;
    int from = 0;
    QRegularExpressionMatchIterator it = frameTextPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray data = QByteArray::fromHex(m.captured(2).toLatin1());
        bool carries = false;
        for (const QByteArray &key : keys)
            carries = carries || data.contains(key);
        if (!carries)
            continue;
        out += text.midRef(from, m.capturedStart(2) - from);
        out += QLatin1String("******");
        from = m.capturedEnd(2);
    }
    if (from == 0)
        return text;
    out += text.midRef(from);
    return out;
}

void registerFrameKey(quint32 key)
{
    // At least two bytes: a key below 256 still goes out in a wider field
    // (unsigned16/32), and one byte alone would mask half the bus.
    QByteArray bytes;
    for (quint32 k = key; k != 0 || bytes.size() < 2; k >>= 8)
        bytes.append(char(k & 0xFF));
    static std::once_flag once;
    // Registered before any number form, so these see the frame unaltered.
    std::call_once(once, [] { addDebugLogRedaction(maskFramesCarryingKeys); });
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_frameKeys.contains(bytes))
        g_frameKeys.append(bytes);
}

void registerForm(const QString &form)
{
    const QString key = form.toLower();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_registered.contains(key))
            return;
        g_registered.insert(key);
    }
    // A short key such as 42 must not blank out every 42 inside other
    // numbers (time stamps, identifiers): only where it stands alone.
    const QRegularExpression pattern(
        QStringLiteral("(?<![0-9A-Za-z_])%1(?![0-9A-Za-z_])").arg(QRegularExpression::escape(form)),
        QRegularExpression::CaseInsensitiveOption);
    addDebugLogRedaction([pattern](const QString &text) {
        QString out = text;
        return out.replace(pattern, QStringLiteral("******"));
    });
}

} // namespace

void registerAccessKeySecret(const QString &keyText)
{
    const QString text = keyText.trimmed();
    bool ok = false;
    const quint32 key = parseUnsignedNumber(text, &ok);
    if (!ok || key == 0)
        return;
    registerFrameKey(key);
    const QString decimal = QString::number(key);
    registerForm(decimal);
    if (text.compare(decimal, Qt::CaseInsensitive) != 0)
        registerForm(text);
}

void keepAccessKeysOutOfProject(TorkModule *module)
{
    if (module)
        module->setPropertyNotStored(NodeKeys::AccessKeySet);
}
