/*
 * Supplies the model tests with XML documents, from a file or inline text, with the program's
 * resources and with a row lookup. Errors in reading or lookup are recorded with ADD_FAILURE,
 * which does not end the test, so callers must cope with results such as -1.
 */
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
    // Empty text is allowed and yields an empty document without a failure.
    if (!xml.isEmpty() && !doc.setContent(xml, &error))
        ADD_FAILURE() << error.toStdString();
    return doc;
}

#include "models/torkobjeditmodel.h"

#include <QResource>

bool registerProgramResources()
{
    // The static initialiser runs once per process, so later calls repeat the first result, even
    // false.
    static const bool registered =
        QResource::registerResource(qEnvironmentVariable("TORKWIN_BIN_DIR") + QStringLiteral("/Torkwin.rcc"));
    return registered;
}

int rowOfIndex(const TorkObjEditModel &model, const QString &indexText)
{
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.elementOf(model.index(r, 0)).attribute(QStringLiteral("index")) == indexText)
            return r;
    }
    ADD_FAILURE() << "no row " << indexText.toStdString();
    return -1;
}
