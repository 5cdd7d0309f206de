#include "models/accesskeys.h"

#include "app/debuglog/debuglogredaction.h"
#include "can/frame/numbertext.h"
#include "core/torkmodule.h"

#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace {

std::mutex g_lock;
QSet<QString> g_registered;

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
    const QRegularExpression pattern(QStringLiteral("(?<![0-9A-Za-z_])%1(?![0-9A-Za-z_])")
                                         .arg(QRegularExpression::escape(form)),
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
    const QString decimal = QString::number(key);
    registerForm(decimal);
    if (text.compare(decimal, Qt::CaseInsensitive) != 0)
        registerForm(text);
}

void keepAccessKeysOutOfProject(TorkModule *module)
{
    if (module)
        module->setPropertyNotStored(QStringLiteral("AccessKeySet"));
}
