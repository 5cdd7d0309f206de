/*
 * Passes URLs to the installed opener or, while that is empty, to the desktop; a function-local
 * static holds the opener, built on first use.
 */
#include "app/urlopener.h"

#include <QDesktopServices>

namespace {
TorkUrlOpener &installedOpener()
{
    static TorkUrlOpener opener;
    return opener;
}
} // namespace

bool openTorkUrl(const QUrl &url)
{
    const TorkUrlOpener &opener = installedOpener();
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

TorkUrlOpener setTorkUrlOpener(TorkUrlOpener opener)
{
    TorkUrlOpener old = installedOpener();
    installedOpener() = std::move(opener);
    return old;
}
