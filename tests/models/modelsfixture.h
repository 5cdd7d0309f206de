#pragma once
// Helpers of the model tests: documents read from data/ and from inline XML.
#include <QDomDocument>
#include <QString>

QString modelsTestDataPath(const QString &name);
// The parsed file; an empty document (and a test failure) when it cannot be read.
QDomDocument loadTestDocument(const QString &name);
QDomDocument documentFromText(const QString &xml);

// Registers the program's Torkwin.rcc (icons) once; false when it is missing.
bool registerProgramResources();

class TorkObjEditModel;
// Row of the object with that index (top-level rows, first match).
int rowOfIndex(const TorkObjEditModel &model, const QString &indexText);
