#pragma once
// Module property keys and labels.
#include <QString>

// The key a label names: its text before the first blank, trimmed.
// "Baudrate [kBit/s]" and "Baudrate" both name "Baudrate".
QString propertyKeyOfLabel(const QString &label);

// True when the key can be the tag of the element that stores the property
// in a project file: an XML name without a namespace prefix (no colon).
bool isValidPropertyKey(const QString &key);
