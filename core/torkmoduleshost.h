#pragma once
// TorkModulesHost: the thread in which every module object of a project
// lives. Module slots run in its event loop; it builds the modules of the
// project's top-level items and removes them on request of the project's
// thread, which waits for it.
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <mutex>

class TorkHostProject;
class TorkModule;
class QModelIndex;

class TorkModulesHost : public QThread
{
    Q_OBJECT
public:
    enum Action { NoAction = 0, BuildModules = 1, RemoveAllModules = 2 };

    explicit TorkModulesHost(TorkHostProject *project, QObject *parent = nullptr);
    // Stops the thread (removing all modules first). When it does not end
    // within the stop time-out the destructor keeps waiting: use
    // shutdownAndDelete() where a hung module could keep it busy.
    ~TorkModulesHost() override;

    // Runs the action in the host thread and waits for it at most the
    // action time-out (20000 ms). False when it did not finish in time: the
    // action still runs later, and until isBusy() turns false the caller
    // must leave the document and the model alone.
    bool doAction(int action);
    bool isBusy() const;

    // Stops the host; true when its thread has ended. A host whose thread
    // does not end in time is left running, detached from its parent.
    bool stopHost();
    static void shutdownAndDelete(TorkModulesHost *host);

    // For tests: shorter waits than the default 20000 ms.
    void setTimeoutsMs(int actionTimeoutMs, int stopTimeoutMs);

    // Module map lookups by path id (host thread or while the host waits).
    bool hasModuleFor(const QModelIndex &index) const;

protected:
    void run() override;

private:
    void perform(int action);
    void buildModules();
    void removeAllModules();
    void finishAction();

    TorkHostProject *m_project;
    QPointer<QObject> m_projectObject; // the project's liveness
    QObject *m_context; // lives in the host thread; actions are queued to it
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    int m_pending = 0; // actions queued and not finished
    bool m_stopFlag = false;
    int m_actionTimeoutMs = 20000;
    int m_stopTimeoutMs = 20000;
};

// Threads that Qt starts from now on get Qt's own event dispatcher instead
// of a GLib main context: GLib keeps every context in one global list, so
// that starting and ending thousands of module threads grew with the
// square of their number. The GUI thread, already running, keeps its
// dispatcher. Call once, right after the application object exists and
// before other threads run.
void useQtDispatcherForNewThreads();
