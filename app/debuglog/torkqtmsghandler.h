#pragma once
// Receives every Qt debug, warning, critical and fatal message of the
// process once installed, and writes it to the debug log "main".
#include <QObject>
#include <QString>
#include <QtGlobal>

class TorkDebugLog;

class TorkQtMsgHandler : public QObject
{
    Q_OBJECT
public:
    explicit TorkQtMsgHandler(QObject *parent = nullptr);
    ~TorkQtMsgHandler() override;

    // Debug messages as they are; "Warning: %1\n", "Critical: %1\n" and
    // "Fatal: %1\n" for the others. The context is not used.
    void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    TorkDebugLog *log() const { return m_log; }

private:
    TorkDebugLog *m_log;
};

// The process-wide weak pointer to the handler object and the Qt message
// handler that feeds it. The callback hands each message to the object while
// it exists and drops it otherwise; a message raised on a thread that is
// already inside the callback (the log itself complaining) is dropped too,
// so a log never re-enters its own lock.
void installTorkQtMsgHandler(TorkQtMsgHandler *handler);
void clearTorkQtMsgHandler();
TorkQtMsgHandler *currentTorkQtMsgHandler();
void torkDebugMessageCallback(QtMsgType type, const QMessageLogContext &context, const QString &msg);
