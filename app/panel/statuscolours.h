#pragma once
// Style sheets that show a module's runtime status in a line edit:
// 0 black text, below 1000 green (active), 1000-1999 yellow (warning),
// 2000 and above red (error); and the status text in such a line.
#include <QString>

class QLineEdit;

QString runtimeStatusStyleSheet(int status);

// A status longer than its line shows its beginning; the whole text stands
// in the tool tip.
void showStatusText(QLineEdit *line, const QString &text);
