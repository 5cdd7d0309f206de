#pragma once
// The application-control interpreter of the main window: the command table,
// the pending queue run 10 ms after a request arrives, the answers and the
// dialog requests. What a command does to the window or the project goes
// through TorkAppControlHost, which the main window implements.
#include "core/torkmessage.h"

#include <QList>
#include <QObject>
#include <QString>

class QWidget;

class TorkAppControlHost
{
public:
    virtual ~TorkAppControlHost() = default;

    // "new": true only when the new project was loaded.
    virtual bool controlNew(const QString &templateName) = 0;
    virtual bool controlOpen(const QString &path) = 0;
    virtual bool controlAddModule(const QString &type, const QString &label, const QString &description,
                                  const QString &parentId, const QString &extraXml, QString &actualLabel) = 0;
    virtual bool controlRemoveModule(const QString &label, const QString &type, const QString &parentId) = 0;
    // "canaddmodule": true when "addmodule" of the type would find an
    // element for it; changes nothing.
    virtual bool controlCanAddModule(const QString &type) = 0;
    virtual bool controlSave() = 0;
    virtual bool controlSaveAs(const QString &proposal) = 0;
    virtual void controlSelectPanel(const QString &labelOrType) = 0;
    // "exit": true when the window really closed.
    virtual bool controlExit() = 0;
    virtual void controlResize(int width, int height) = 0;
    virtual void controlShowHelp() = 0;
    virtual void controlShowAbout() = 0;
    virtual bool controlGenerateRuntime(const QString &target, const QString &resource, QString &error) = 0;
    // Parent of the dialogs, and the folder file dialogs start in when the
    // request names none.
    virtual QWidget *controlDialogParent() = 0;
    virtual QString controlLastProjectFolder() const = 0;
};

class TorkAppControl : public QObject
{
    Q_OBJECT
public:
    TorkAppControl(TorkAppControlHost *host, QObject *parent = nullptr);

    // Interprets one command at once; the answer text is cleared first.
    bool execute(const QString &command, QString &answer);
    // Queues a TM_APPLICATION_CONTROL or TM_DIALOG request and runs the
    // queue 10 ms later; false (nothing queued) for any other message.
    bool enqueue(const TorkMessage &msg);
    // Shows the requested dialog and writes the outcome into the message.
    void showDialogRequest(TorkMessage &request);

    int pendingCount() const { return m_pending.size(); }

public slots:
    // Runs every queued request in order and emits its answer.
    void runPending();

signals:
    void response(TorkMessage msg);

private:
    bool readFile(const QString &arguments, QString &answer);
    bool writeFile(const QString &command, const QString &arguments, bool append);
    bool startProcess(const QString &arguments);

    TorkAppControlHost *m_host;
    QList<TorkMessage> m_pending;
};
