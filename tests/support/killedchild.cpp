/*
 * Collects the child's merged output line by line until the wanted line or the time-out, kills the
 * child if it still runs, then appends what was left to read. A child that does not start gives
 * only the error string, with both flags false.
 */
#include "support/killedchild.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

KilledChild killAfterLine(const QString &program, const QStringList &arguments, const QString &line, int timeoutMs)
{
    KilledChild result;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    if (!child.waitForStarted(timeoutMs)) {
        result.output = child.errorString();
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    while (!result.sawLine && child.state() == QProcess::Running && timer.elapsed() < timeoutMs) {
        // Waits in slices of 100 ms, so the loop checks the state and the time-out again even
        // while the child prints nothing.
        child.waitForReadyRead(100);
        while (child.canReadLine()) {
            const QString got = QString::fromLocal8Bit(child.readLine());
            result.output += got;
            if (got.trimmed() == line) {
                result.sawLine = true;
                break;
            }
        }
    }
    if (child.state() == QProcess::Running) {
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(timeoutMs);
        result.killed = child.exitStatus() == QProcess::CrashExit;
    }
    result.output += QString::fromLocal8Bit(child.readAll());
    return result;
}
