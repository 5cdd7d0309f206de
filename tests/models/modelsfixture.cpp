#include "modelsfixture.h"

#include <QFile>
#include <gtest/gtest.h>

QString modelsTestDataPath(const QString &name)
{
    return QStringLiteral(TORKWIN_MODELS_TEST_DATA "/") + name;
}

QDomDocument loadTestDocument(const QString &name)
{
    QFile file(modelsTestDataPath(name));
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << name.toStdString();
        return doc;
    }
    QString error;
    if (!doc.setContent(&file, &error))
        ADD_FAILURE() << name.toStdString() << ": " << error.toStdString();
    return doc;
}

QDomDocument documentFromText(const QString &xml)
{
    QDomDocument doc;
    QString error;
    if (!xml.isEmpty() && !doc.setContent(xml, &error))
        ADD_FAILURE() << error.toStdString();
    return doc;
}
