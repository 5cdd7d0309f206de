#pragma once
// The configuration variables: one process-wide map of named texts, filled
// at start-up from the configuration documents and read by name afterwards.
// Written and read by the GUI thread only.
#include <QMap>
#include <QString>

// Names compare exactly; the map's (code-unit) order is the expansion order.
QMap<QString, QString> &configVariables();

// The value, or an empty text when there is no such variable.
QString configValue(const QString &name);
// The value read as a decimal integer (no number counts as 0), above 0.
bool configFlag(const QString &name);
// Replaces "%%Name%%" by the value of each variable, one pass in ascending
// name order; a replacement is itself expanded only by later names.
QString expandConfigVariables(const QString &text);
// readTextFile, then the text expanded on success.
bool readTextFileExpanded(const QString &path, QString &text);

// Reads one configuration document (a file or a resource; a path ending in
// ".enc" is scrambled) and sets map[name] = text for each "Setting" element
// in document order. A text that is not well-formed XML changes nothing.
bool loadConfigResource(const QString &path, QMap<QString, QString> &map);
// The same for a document already read (and descrambled): false, with the
// map unchanged, when the text is not well-formed XML.
bool readConfigDocument(const QString &text, QMap<QString, QString> &map);
