#pragma once
// The object editor's files: the conversion of older object-list texts into
// object-list XML, and the pieces of the four-file export (.xdc, .csv,
// .cdcf, .txt); the files are written by writeFileBytes (filehelpers.h).
#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Old object-list text to object-list XML: one "CANopenSubObject" per line
// whose index, sub-index, lower-case type name and value are all given (the
// name after "#"), attribute values escaped; empty when no line is usable.
QString objectListXmlFromText(const QString &text);

// The path with its final ".xdc" (any letter case) replaced by the suffix;
// the suffix appended when the path does not end in ".xdc". Folders named
// like "cfg.xdc.d" stay as they are.
QString exportSiblingPath(const QString &xdcPath, const QString &suffix);

// The document as XML in the encoding its declaration names (UTF-8 when it
// names none or one unknown here); characters that encoding cannot hold
// are written as character references.
QByteArray xmlInDeclaredEncoding(const QDomDocument &document);
