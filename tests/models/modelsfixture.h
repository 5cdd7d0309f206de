#pragma once
// Helpers of the model tests: documents read from data/ and from inline XML.
#include <QDomDocument>
#include <QString>

QString modelsTestDataPath(const QString &name);
// The parsed file; an empty document (and a test failure) when it cannot be read.
QDomDocument loadTestDocument(const QString &name);
QDomDocument documentFromText(const QString &xml);
