#pragma once
// UI format texts (attribute torkUiFormat): entries "key:value" separated by
// ";", keys compared without letter case, e.g.
//   "updates:r,w; shape:dial; range:0,65520; step:20"
// and the editor format the value editor reads, derived from them.
#include <QString>

// The value of the last entry with that key; empty when there is none.
QString uiFormatValue(const QString &text, const QString &key);
// Replaces every entry with that key by "key:value", or appends one; the
// entries are written back joined by "; ".
void setUiFormatValue(QString &text, const QString &key, const QString &value);

// The editor format (type, range, options, other keys) of a UI format text.
QString editorFormatFromUiFormat(const QString &uiFormat);
