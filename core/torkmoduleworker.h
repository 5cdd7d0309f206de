#pragma once
// TorkModuleWorker: a module's logic, created and deleted by the module's
// thread and used only there. It drains the module's input queues, executes
// interview steps, keeps the runtime status and info text and sends
// messages up to the master and down to the slaves.
#include "core/torkmessage.h"

#include <QObject>
#include <QPointer>
#include <QString>

class TorkInterview;
class TorkModule;

class TorkModuleWorker : public QObject
{
    Q_OBJECT
public:
    explicit TorkModuleWorker(TorkModule *module);
    ~TorkModuleWorker() override;

    // Called once right after creation, in the module thread.
    virtual void started();
    // One run-loop turn.
    virtual void cycle();
    // Executes the current step of an interview (sends the frame, the
    // command, the request); false when the step is not understood.
    virtual bool handleInterview(TorkInterview &interview);

    TorkModule *module() const { return m_module.data(); }
    int runtimeStatus() const { return m_runtimeStatus; }
    QString runtimeInfo() const { return m_runtimeInfo; }

    void sendToMaster(TorkMessage msg, bool stampSource = true);
    void sendToSlaves(TorkMessage msg, bool stampSource = true);
    bool setProperty(const QString &name, const QString &value, bool notifyMaster = false, bool asDefault = false);
    QString property(const QString &name) const;

    void setRuntimeStatus(int status);
    void setRuntimeInfo(const QString &text);
    // Sends the stored status as a TM_STATUS notice to the master (and to
    // the slaves when the module asks for that).
    void broadcastStatus();
    // "Key [unit],Other [hint]" -> "_ReadOnly" = "Key,Other", with notice.
    void setReadOnlyProperties(const QString &list);

signals:
    void queuedSetRuntimeStatus(int newStatus);
    void queuedSetRuntimeInfo(QString newInfo);

private:
    int m_runtimeStatus = 0;
    QString m_runtimeInfo;
    QPointer<TorkModule> m_module;
};
