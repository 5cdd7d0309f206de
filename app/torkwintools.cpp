/*
 * Connects the main window's two tool hooks to dialogs that live on the stack for one call.
 * Messages from a dialog shown to the user go to the window's appControlIn, so a dialog can send
 * it application-control requests.
 */
#include "app/torkwintools.h"

#include "app/prompt/torkprompt.h"
#include "app/runtime/torkgenerateruntimedialog.h"
#include "app/torkwin.h"
#include "app/update/torkupdatedialog.h"
#include "app/urlopener.h"

namespace {

// An empty target means interactive use, where accepting the dialog counts as success. With a
// target the dialog is never shown: it only does the work and reports problems through `error`.
bool generateRuntime(Torkwin *window, TorkwinProject *project, const QString &target, const QString &resource,
                     QString &error)
{
    TorkGenerateRuntimeDialog dialog(window, project);
    if (target.isEmpty()) {
        QObject::connect(&dialog, &TorkGenerateRuntimeDialog::msgOut, window, &Torkwin::appControlIn);
        // Without runtime resources the dialog only says so.
        if (dialog.resourceFiles().isEmpty())
            return dialog.exec() == QDialog::Accepted;
        return torkPrompt().exec(&dialog) == QDialog::Accepted;
    }
    QString path = target;
    return dialog.generateNonInteractive(error, path, resource);
}

void checkForUpdates(Torkwin *window)
{
    TorkUpdateDialog dialog(window);
    QObject::connect(&dialog, &TorkUpdateDialog::msgOut, window, &Torkwin::appControlIn);
    dialog.setUrlOpener(openTorkUrl);
    torkPrompt().exec(&dialog);
}

} // namespace

void installTorkwinTools()
{
    Torkwin::setRuntimeGenerator(generateRuntime);
    Torkwin::setUpdateWizard(checkForUpdates);
}
