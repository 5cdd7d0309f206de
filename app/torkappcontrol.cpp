/*
 * Turns text commands and dialog requests that arrive as messages into calls on the host window,
 * file and clipboard access or prompts. enqueue() filters and stores a request, a timer starts
 * runPending(), and that hands each request to execute() or showDialogRequest() and emits the same
 * message again with its outcome in status and data. execute() can also be called directly and
 * then works at once, without the queue. The host is kept as a plain pointer that is not owned
 * here, so it has to outlive this object.
 */
#include "app/torkappcontrol.h"

#include "app/appcontroltext.h"
#include "app/applog.h"
#include "app/prompt/torkprompt.h"
#include "app/urlopener.h"
#include "project/config/clipboardtext.h"
#include "project/config/configvariables.h"
#include "project/files/filehelpers.h"

#include <QDebug>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QUrl>

TorkAppControl::TorkAppControl(TorkAppControlHost *host, QObject *parent) : QObject(parent), m_host(host) {}

bool TorkAppControl::enqueue(const TorkMessage &msg)
{
    // Only requests are taken. What response() emits carries another status, so an answer that is
    // routed back here is not run again.
    if ((msg.type != TM_APPLICATION_CONTROL && msg.type != TM_DIALOG) || msg.status != TS_REQUEST)
        return false;
    if (msg.fromPeer) {
        // The program itself is never the network's to command.
        TorkMessage refused = msg;
        // The refusal goes out at once and the message never reaches the queue; the return is
        // still true, because the message has been dealt with.
        refused.status = TS_REJECT;
        emit response(refused);
        return true;
    }
    m_pending.append(msg);
    // One timer per request; the first to fire empties the queue.
    QTimer::singleShot(10, this, &TorkAppControl::runPending);
    // True means queued, not succeeded: the work starts from a timer event, and its result is
    // known only through response().
    return true;
}

// A request that is queued while this loop runs, for instance by a slot connected to response(),
// is taken by the same loop; its own timer then finds the queue empty.
void TorkAppControl::runPending()
{
    while (!m_pending.isEmpty()) {
        // Taken off before it runs: a nested event loop of a dialog may run
        // the queue again, and every request must still run exactly once.
        TorkMessage msg = m_pending.takeFirst();
        if (msg.type == TM_DIALOG) {
            showDialogRequest(msg);
        } else {
            QString answer;
            const bool ok = execute(msg.data.toString(), answer);
            // A failed command can still carry answer text, as readfile does. With an empty answer
            // the data keeps the command text, so the sender sees which command the status belongs
            // to.
            msg.status = ok ? TS_ANSWER : TS_FAIL;
            if (!answer.isEmpty())
                msg.data = answer;
        }
        emit response(msg);
    }
}

// The command word picks one branch, and the return value becomes the status of the answer. The
// answer text stays empty except for addmodule, readfile and readclipboard.
bool TorkAppControl::execute(const QString &command, QString &answer)
{
    answer.clear();
    const AppControlCommand c = splitAppControlCommand(command);
    const QString &args = c.arguments;

    if (c.word == QLatin1String("new"))
        return m_host->controlNew(args);
    if (c.word == QLatin1String("open"))
        return m_host->controlOpen(args);
    if (c.word == QLatin1String("openurl"))
        return openTorkUrl(QUrl(args, QUrl::TolerantMode));
    if (c.word == QLatin1String("addmodule")) {
        QString label;
        // Fields 0 to 3 are type, label, description and parent id, and everything from field 4 on
        // is handed over as extra XML. The host reports the actual label through the last
        // parameter, which becomes the answer.
        const bool ok =
            m_host->controlAddModule(appControlField(args, 0), appControlField(args, 1), appControlField(args, 2),
                                     appControlField(args, 3), appControlFieldsFrom(args, 4), label);
        answer = label;
        return ok;
    }
    if (c.word == QLatin1String("canaddmodule"))
        return m_host->controlCanAddModule(appControlField(args, 0));
    if (c.word == QLatin1String("removemodule"))
        return m_host->controlRemoveModule(appControlField(args, 0), appControlField(args, 1),
                                           appControlField(args, 2));
    if (c.word == QLatin1String("save"))
        return m_host->controlSave();
    if (c.word == QLatin1String("saveas"))
        return m_host->controlSaveAs(args);
    if (c.word == QLatin1String("panel")) {
        // The host call returns nothing, so the command counts as answered even when no panel
        // matches.
        m_host->controlSelectPanel(args);
        return true;
    }
    if (c.word == QLatin1String("startprocess"))
        return startProcess(args);
    if (c.word == QLatin1String("exit"))
        return m_host->controlExit();
    if (c.word == QLatin1String("resize")) {
        // toInt() gives 0 for a missing or non-numeric field, so the host has to cope with a width
        // or height of 0.
        m_host->controlResize(appControlField(args, 0).toInt(), appControlField(args, 1).toInt());
        return true;
    }
    if (c.word == QLatin1String("showhelp")) {
        m_host->controlShowHelp();
        return true;
    }
    if (c.word == QLatin1String("showinfo")) {
        m_host->controlShowAbout();
        return true;
    }
    if (c.word == QLatin1String("generateruntime")) {
        QString error;
        const bool ok = m_host->controlGenerateRuntime(appControlField(args, 0), appControlField(args, 1), error);
        // The log follows the exit code convention: 0 stands for success and 1 for failure.
        qCDebug(lcApp).noquote() << QStringLiteral("success code for app: ") + QString::number(ok ? 0 : 1);
        // A warning, so that a generation started from the command line
        // says why it failed without the debug log.
        if (!ok)
            qCWarning(lcApp).noquote() << QStringLiteral("Error: ") + error;
        return ok;
    }
    if (c.word == QLatin1String("readfile"))
        return readFile(args, answer);
    // The whole command goes along because the content is cut from the raw text; args only
    // supplies the path.
    if (c.word == QLatin1String("writefile"))
        return writeFile(command, args, false);
    if (c.word == QLatin1String("appendfile"))
        return writeFile(command, args, true);
    if (c.word == QLatin1String("readclipboard")) {
        answer = QStringLiteral("readclipboard,") + clipboardText();
        return true;
    }
    if (c.word == QLatin1String("writeclipboard")) {
        setClipboardText(rawTextAfterFirstComma(command));
        return true;
    }
    // An unknown word fails with an empty answer, so a queued one goes back unchanged apart from
    // TS_FAIL.
    return false;
}

// The answer repeats the path as the sender wrote it, not the absolute one, so it can be matched
// to its request. For "readfile,notes.txt" it is that same text, a line feed and the content;
// after a failed read nothing follows the line feed.
bool TorkAppControl::readFile(const QString &arguments, QString &answer)
{
    QString path = arguments;
    makeAbsoluteInCurrentDir(path);
    QString text;
    const bool ok = readTextFileExpanded(path, text);
    answer = QStringLiteral("readfile,") + arguments + QLatin1Char('\n') + (ok ? text : QString());
    return ok;
}

bool TorkAppControl::writeFile(const QString &command, const QString &arguments, bool append)
{
    // The first line names the file and what follows the first line feed is content: "a.txt", a
    // line feed and "x" write "x" to a.txt.
    QString path = arguments.section(QLatin1Char('\n'), 0, 0);
    makeAbsoluteInCurrentDir(path);
    // The text as it arrived: neither trimmed nor expanded.
    const QString text = rawTextAfterFirstLineFeed(command);
    return append ? appendTextFile(path, text) : writeTextFile(path, text);
}

bool TorkAppControl::startProcess(const QString &arguments)
{
    const StartProcessCall call = parseStartProcessArguments(arguments);
    const ResolvedProgram program = resolveStartProgram(call.programPath, configValue(QStringLiteral("AppExeDir")));
    if (program.program.isEmpty()) {
        qCWarning(lcApp).noquote() << QStringLiteral("startprocess: program not found: ") + call.programPath;
        return false;
    }
    // The process runs on independently of this program, so true says that it was started, not
    // that it finished or did its work.
    return QProcess::startDetached(program.program, call.arguments, program.workingDirectory);
}

// Data is split at commas into kind, text, default value and file filter, each trimmed, so none of
// them can contain a comma: "s,Name,Pump" asks for "Name" with "Pump" filled in. An unknown kind
// is rejected with its data unchanged.
void TorkAppControl::showDialogRequest(TorkMessage &request)
{
    const QString data = request.data.toString();
    const QString kind = data.section(QLatin1Char(','), 0, 0).trimmed().toLower();
    const QString text = data.section(QLatin1Char(','), 1, 1).trimmed();
    const QString defaultValue = data.section(QLatin1Char(','), 2, 2).trimmed();
    const QString filter = data.section(QLatin1Char(','), 3, 3).trimmed();
    QWidget *parent = m_host->controlDialogParent();
    TorkPrompt &prompt = torkPrompt();

    if (kind == QLatin1String("i") || kind == QLatin1String("w")) {
        const bool info = kind == QLatin1String("i");
        // The default button differs: a prompt that replies with the default confirms an info but
        // cancels a warning.
        const QMessageBox::StandardButton button = info
            ? prompt.information(parent, QStringLiteral("Torkwin Info"), text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok)
            : prompt.warning(parent, QStringLiteral("Torkwin Warning"), text, QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Cancel);
        request.status = button == QMessageBox::Ok ? TS_ANSWER : TS_CANCEL;
    } else if (kind == QLatin1String("s")) {
        bool ok = false;
        const QString entered =
            prompt.getText(parent, QStringLiteral("Torkwin User Input"), text, QLineEdit::Normal, defaultValue, &ok);
        // An empty text confirmed with Ok is still an answer; only the flag tells it from a
        // cancel.
        if (ok) {
            request.data = entered;
            request.status = TS_ANSWER;
        } else {
            request.status = TS_CANCEL;
        }
    } else if (kind == QLatin1String("fo") || kind == QLatin1String("fs")) {
        const bool open = kind == QLatin1String("fo");
        QString folder = defaultValue;
        // The placeholder stands for the current directory. Only a request without any start
        // folder falls back to the last project folder.
        folder.replace(QLatin1String("%%WorkingDir%%"), QDir::currentPath());
        if (folder.isEmpty())
            folder = m_host->controlLastProjectFolder();
        const QString fileFilter = filter.isEmpty() ? QStringLiteral("All Files (*.*)") : filter;
        const QString title = !text.isEmpty() ? text : open ? QStringLiteral("Open File") : QStringLiteral("Save File");
        QString chosen = open ? prompt.getOpenFileName(parent, title, folder, fileFilter)
                              : prompt.getSaveFileName(parent, title, folder, fileFilter);
        // The answer travels inside the colon-separated message text form.
        chosen.replace(QLatin1Char(':'), QLatin1Char(';'));
        // C:/data/a.txt travels as C;/data/a.txt, so the receiver has to turn the semicolon back.
        // An empty path means that the file dialog was cancelled.
        request.data = chosen;
        request.status = chosen.isEmpty() ? TS_CANCEL : TS_ANSWER;
    } else {
        request.status = TS_REJECT;
    }
}
