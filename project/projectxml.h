#pragma once
// The bytes of a project document as the project file holds them: one
// space of indentation per level, UTF-8, and the attributes of every
// element in a fixed order ("label", "type", "description" first, the rest
// by name), so that an unchanged project saved twice gives the same bytes
// and diffs under version control show only real changes.
#include <QByteArray>

class QDomDocument;

QByteArray stableProjectXml(const QDomDocument &document);
// The same ordering applied to XML text as QDomDocument writes it.
QByteArray withStableAttributeOrder(const QByteArray &xml);
