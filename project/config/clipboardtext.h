#pragma once
// The system clipboard's plain text (the clipboard, not the selection).
// GUI thread only.
#include <QString>

QString clipboardText();
void setClipboardText(const QString &text);
