#pragma once
// Turns the stop requests of the system (SIGTERM, SIGINT, SIGHUP) into a Qt
// signal in the GUI thread, so that the program can end the way a normal
// exit does: projects closed, their temporary folders removed. The handler
// itself only writes the signal number to a socket pair (async-signal-safe);
// a socket notifier reads it in the event loop.
#include <QObject>

class QSocketNotifier;

class TorkSignalExit : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers once for the process; later calls return the
    // same object. Null when the socket pair cannot be made.
    static TorkSignalExit *install();
    static TorkSignalExit *instance();
    ~TorkSignalExit() override;

signals:
    void stopRequested(int signalNumber);

private:
    explicit TorkSignalExit(int readFd);
    void readSignal();

    int m_readFd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
