/*
 * Writes internal errors to the error stream and moves all widget and clipboard work to the GUI
 * thread. A report reads the support address in the calling thread, then queues a call that builds
 * the dialog. Clipboard requests take a shorter path and run directly when already in the GUI
 * thread.
 */
#include "serialterm/engine/ui/snvqthost.h"

#include <QApplication>
#include <QClipboard>
#include <QThread>
#include <cstdio>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/programsettings.h"
#include "serialterm/engine/ui/frminternalerror.h"

namespace snv {

namespace {

// Runs fn in the GUI thread: now when called there, else queued.
template <typename Fn>
void inGuiThread(Fn fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, fn, Qt::QueuedConnection);
}

} // namespace

bool SnvQtHost::widgetApplication()
{
    // The cast gives null both for a missing application object and for one without widgets.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

std::string SnvQtHost::supportAddress()
{
    return Common_Function::trimBlanks(
        currentHost().readSetting(ProgramSettings::kApplication, "Tweaks", "SupportMailAddress", std::string()));
}

void SnvQtHost::internalErrorReport(const std::string &details)
{
    std::fprintf(stderr, "Sernova Internal Error\n%s\n", details.c_str());
    std::fflush(stderr);
    if (!widgetApplication())
        return;
    // Read before queuing, because currentHost() belongs to the calling thread and the lambda runs
    // in the GUI thread.
    const std::string address = supportAddress();
    // Always queued, also from the GUI thread: the error is raised at once
    // and the dialog opens when the event loop next runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [details, address] { showInternalErrorDialog(details, address); },
        Qt::QueuedConnection);
}

void SnvQtHost::showInternalErrorDialog(const std::string &details, const std::string &supportAddress)
{
    auto *dialog = new frmInternalError(supportAddress);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Must come before show(), which composes the report from it. Nobody keeps the pointer;
    // closing the dialog deletes it.
    dialog->setErrDescription(details);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void SnvQtHost::clearClipboard()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    inGuiThread([] { QGuiApplication::clipboard()->clear(); });
}

void SnvQtHost::setClipboardText(const std::string &text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // Converted here so that the queued lambda owns its text and does not refer to the caller's
    // string.
    const QString t = QString::fromLatin1(text.data(), int(text.size()));
    inGuiThread([t] { QGuiApplication::clipboard()->setText(t); });
}

} // namespace snv
