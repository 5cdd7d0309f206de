#pragma once
// Style sheets that show a module's runtime status in a line edit:
// 0 black text, below 1000 green (active), 1000-1999 yellow (warning),
// 2000 and above red (error).
#include <QString>

QString runtimeStatusStyleSheet(int status);
