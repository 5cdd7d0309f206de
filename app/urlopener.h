#pragma once
// Opening URLs and files with the desktop's default handler goes through
// one replaceable function, so tests see what would be opened and nothing
// starts a browser or viewer.
#include <QUrl>

#include <functional>

using TorkUrlOpener = std::function<bool(const QUrl &url)>;

// Opens the URL with the installed opener (QDesktopServices by default).
bool openTorkUrl(const QUrl &url);
// Installs an opener and returns the one it replaces; an empty function
// restores the desktop's handler.
TorkUrlOpener setTorkUrlOpener(TorkUrlOpener opener);
