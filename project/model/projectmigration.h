#pragma once
// Rewrites of texts written by the predecessor product and older versions.
#include <QString>

// Rewrites a project file's text into the current vocabulary before it is
// parsed.
QString migrateProjectText(const QString &text);
// Rewrites the module imports of a Python script.
QString migrateScriptImports(const QString &text);
