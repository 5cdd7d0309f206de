#include "scripting/scriptfiles.h"

#include "project/files/outsidexml.h"
#include "scripting/scriptinglog.h"

#include <QDebug>

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

QString decodeScriptBytes(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars > 0 ? QString::fromLatin1(bytes) : text;
}

bool readScriptFile(const QString &path, QString &text, QString *reason)
{
    text.clear();
    QByteArray bytes;
    QString problem;
    if (readOutsideFile(path, bytes, kMaxScriptFileBytes, &problem) != OutsideFileRead::Read) {
        qCWarning(lcScripting).noquote() << QStringLiteral("Script file %1: %2").arg(path, problem);
        if (reason)
            *reason = problem;
        return false;
    }
    text = decodeScriptBytes(bytes);
    return true;
}

bool writeScriptFile(const QString &path, const QString &text)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
