#pragma once
// TorkModule: the base of every module of a project.
//
// The object lives in the module host thread, which runs all its slots; its
// run() executes in a thread of its own that owns the module's worker and
// through it the module's state machine. Messages from the master arrive at
// slaveIn, messages from the slaves at masterIn; what the worker sends leaves
// through slaveOut (to the master), masterOut (to the slaves) and
// appControlOut (to the main window).
//
// Sides: side 1 is the link to the master, side 0 the links to the slaves,
// for input and output alike.
//
// Lock order inside a module: the interview lock or the property lock comes
// before an output-queue lock. No lock of a module is held while it emits a
// signal, so a directly connected module may call back into it.
#include "core/torkmessage.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class TorkInterview;
class TorkModule;
class TorkModuleDocument;
class TorkModuleWorker;

// Creates a module of one type for a parent object (none from the host).
using TorkModuleFactory = std::function<TorkModule *(QObject *parent)>;
// The project's modules by the model index of their element.
using TorkModuleMap = QMap<QPersistentModelIndex, QPointer<TorkModule>>;

class TorkModule : public QThread
{
    Q_OBJECT
public:
    enum Side { SlaveSide = 0, MasterSide = 1 };

    explicit TorkModule(QObject *parent = nullptr);
    // Stops the thread first. Owners end modules with shutdownAndDelete(),
    // which stops the thread before any part of the object is destroyed and
    // leaks a module whose thread hangs. Deleted directly, a module whose
    // thread does not end waits for it without limit, since destroying a
    // running thread aborts the process; and a derived class whose worker
    // uses the derived class's own members calls workerShutdown() first
    // thing in its destructor.
    ~TorkModule() override;

    // Stops the module's thread and deletes the module; a module whose
    // thread does not end in time is left running and leaked instead.
    // Call it in the thread the module object lives in.
    static void shutdownAndDelete(TorkModule *module);

    // --- set-up (host thread) ----------------------------------------------
    // Binds the module to its element. The model must implement
    // TorkModuleDocument for properties and runtime reports to reach the
    // document; identity is read once here and refreshed by setIdentity.
    virtual bool setupTorkModule(const QPersistentModelIndex &index, QAbstractItemModel *model);
    virtual QString autoSlaveTypes() const;

    // --- identity: cached, readable from every thread ----------------------
    virtual QString name() const;
    virtual QString type() const;
    virtual QString description() const;
    // The project refreshes the cached identity when the element changes.
    void setIdentity(const QString &name, const QString &type, const QString &description);
    // The last runtime status and info text handed to the document.
    int runtimeStatus() const;
    QString runtimeInfo() const;
    QPersistentModelIndex modelIndex() const { return m_index; }
    QAbstractItemModel *model() const { return m_model.data(); }

    // --- behaviour that modules override -----------------------------------
    // Called with every value before it is stored; may rewrite it (the
    // rewritten value is stored) and may react to it.
    virtual bool checkProperty(const QString &key, QString &value);
    virtual int statusPeriodMs() const;
    virtual bool oneInterviewAtATime() const;
    virtual bool rawSlaveInput() const;
    virtual bool refusesToBeSlave() const;
    virtual bool statusToSlaves() const;
    virtual int maxSlaveInQueue() const;
    virtual int maxMasterInQueue() const;
    // Called (in the thread that delivered it) for a message that found its
    // input queue full and is not a request; a request is answered TS_FAIL
    // instead. The base drops it; a module that must report the loss (an
    // answer its requester waits for) overrides this.
    virtual void inputDropped(int side, const TorkMessage &msg);
    // Called in the module thread at the start of run().
    virtual TorkModuleWorker *createWorker();

    // --- worker API (module thread; each under the lock it touches) --------
    bool takeIn(int side, TorkMessage &msg);
    void queueIn(int side, const TorkMessage &msg);
    void clearIn(int side);
    // Whether a message waiting on that side matches, left in its place:
    // for work that cannot return to the loop (a long script) but must
    // give way to a request such as a stop.
    bool hasIn(int side, const std::function<bool(const TorkMessage &)> &match);
    void queueOut(int side, const TorkMessage &msg);
    int setLoopPeriodMs(int ms);
    int loopPeriodMs() const { return m_loopPeriodMs.load(); }
    int setInterviewPasses(int n);
    int interviewPasses() const { return m_interviewPasses.load(); }
    // Module thread: while one lives, the host thread hears of output this
    // module queues only when it ends, so a cycle that sends many messages
    // wakes the host once instead of once a message (and the host, woken
    // for each, would take them one by one). Nested batches are one.
    class OutputBatch
    {
    public:
        explicit OutputBatch(TorkModule *module);
        ~OutputBatch();
        OutputBatch(const OutputBatch &) = delete;
        OutputBatch &operator=(const OutputBatch &) = delete;

    private:
        TorkModule *m_module = nullptr;
    };

    // Module thread: the run loop's wait also ends as soon as this
    // descriptor becomes readable (a driver's socket), so received data is
    // taken without waiting for the loop period; -1 waits on the message
    // queues alone.
    void setWakeDescriptor(int fd);

    // --- properties ---------------------------------------------------------
    bool setProperty(const QString &label, const QString &value, bool notifyMaster = false, bool asDefault = false);
    QString property(const QString &labelOrKey) const;
    static QString propertyName(const QString &label);
    bool loadProperties();
    // Every stored key in key order as "label=value", one per line.
    QString allPropertiesText() const;
    // Values of a key so marked are kept in memory but never written into
    // the project document (secrets such as access keys).
    void setPropertyNotStored(const QString &labelOrKey, bool notStored = true);
    bool isPropertyNotStored(const QString &labelOrKey) const;

    // --- interviews ---------------------------------------------------------
    bool acceptInterview(const TorkMessage &msg);
    bool answerInterviews(const QString &command, const QString &answerText, bool failed);
    void cancelInterviews(const QString &source);
    int pendingInterviews() const;
    // True while the interview with this id is held, waiting and not to be
    // cancelled.
    bool isInterviewWaiting(TorkMessageId id) const;

    // --- slave links (module host thread) -----------------------------------
    // Recomputes and reconnects every link of this master from its slave
    // elements and its automatic slave list.
    void setupSlaves(const TorkModuleMap &modules);
    // The same with the modules looked up by name and type once for all
    // masters (the host builds it once per build, so that setting up n
    // masters stays linear in n).
    struct SlaveLookup {
        QList<TorkModule *> all; // usable modules, map order
        QHash<QString, QList<TorkModule *>> byType; // map order
        QHash<QPair<QString, QString>, TorkModule *> byNameAndType; // first in map order
        static SlaveLookup of(const TorkModuleMap &modules);
    };
    void setupSlaves(const SlaveLookup &lookup);
    bool addSlave(TorkModule *slave);
    bool removeSlave(const QString &name);
    bool removeAllSlaves();
    QStringList slaveNames() const { return slaves.keys(); }
    TorkModule *viaModule(const QString &slaveName) const { return viaModules.value(slaveName).data(); }
    // Enters a creator of the via module inserted on every link to a slave
    // of that type, unless one is entered for the type already; true when
    // entered. Masters call it before their links are set up.
    bool addViaFactory(const QString &slaveType, TorkModuleFactory factory);

    // --- via link (set by the master that inserts this module) -------------
    void setVia(const QString &masterName, const QString &slaveName, const QString &slaveType);
    bool isVia() const;
    QString viaMasterName() const;
    QString viaSlaveName() const;
    QString viaSlaveType() const;

    bool isShuttingDown() const { return m_shutdown.load(); }
    // Waits up to waitMs for the next wake (an enqueue, wakeup(), the
    // shutdown, data on the wake descriptor) and consumes it. The run loop
    // waits here between turns; a worker that blocks inside one cycle (an
    // embedded script) waits here too. Module thread only.
    void waitForWake(int waitMs);
    bool isSniffing() const { return m_sniffer.load(); }
    // Messages queued for the side (MasterSide: output to the masters) and
    // not yet handed on by the host thread. A producer that can outrun the
    // host thread (script output) waits while this is high.
    int outputWaiting(int side);
    // The host thread hands on output to the masters in slices of this many
    // messages, one per turn; the next waits for the GUI thread to have
    // taken in the one before.
    static constexpr int OutputSlice = 256;
    // Longest wait for the thread in workerShutdown (10000 ms).
    void setShutdownTimeoutMs(int ms) { m_shutdownTimeoutMs = ms; }

signals:
    void slaveOut(TorkMessage msg);
    void masterOut(TorkMessage msg);
    void appControlOut(TorkMessage msg);
    void newMasterOutQueued();
    void newSlaveOutQueued();

public slots:
    void slaveIn(TorkMessage msg);
    void masterIn(TorkMessage msg);
    void newSlaveOut();
    void newMasterOut();
    void wakeup();
    void setRuntimeStatus(int newStatus);
    void setRuntimeInfo(const QString &newInfo);
    // Stops the thread; true when it has ended (or never ran). One that
    // does not end in time is logged, detached from its parent and left
    // running: it is never terminated nor destroyed while running.
    bool workerShutdown();
    // Asks the thread to end without waiting for it; workerShutdown then
    // waits. Stopping many modules this way lets them end side by side.
    void requestShutdown();

protected:
    void run() override;
    // Called by workerShutdown in the calling thread, after the shutdown
    // flag is set and before it waits for the module thread: a module whose
    // worker can block in a call that neither the flag nor a wake ends
    // (an embedded interpreter) interrupts that call here.
    virtual void interruptWorker() {}

    // Slave links (maintained by the slave-link code in the host thread).
    QMap<QString, QPointer<TorkModule>> slaves;
    QMap<QString, TorkModuleFactory> viaFactories;
    QMap<QString, QPointer<TorkModule>> viaModules;

    void connectSlave(TorkModule *slave);
    void disconnectSlave(TorkModule *slave);

private:
    struct InterviewSlot;

    // Answers the framework's requests in place; true when answered.
    bool handleGenericRequest(TorkMessage &msg);
    bool isTargetAccepted(const QString &target) const;
    bool enqueueInput(int side, const TorkMessage &msg, int limit);
    void appendSlaveOut(const TorkMessage &msg);
    // Tells the host thread that an output queue has messages, at once or,
    // inside an output batch of this module, when the batch ends.
    void noticeOutput(int side);
    void wakeThread();
    // The wake for a message just queued: while the host thread hands on a
    // batch of output, each module it fills is woken once, after the batch.
    void wakeForInput();
    QString setPropertyLocked(const QString &label, const QString &value, bool notifyMaster, bool asDefault,
                              bool *checkResult);
    void postPropertyWrite(const QString &key, const QString &value);
    bool answerInterviewsLocked(const QString &command, const QString &answerText, bool failed);
    bool runInterviewPass(TorkModuleWorker *worker, bool &busy);
    void sendBackInterview(const TorkInterview &interview);
    TorkModuleDocument *document() const;

    // Document binding: set in setup, read-only afterwards.
    QPointer<QAbstractItemModel> m_model;
    QPersistentModelIndex m_index;

    // Identity and runtime cache.
    mutable std::mutex m_identityMutex;
    QString m_name;
    QString m_type;
    QString m_description;
    int m_runtimeStatus = 0;
    QString m_runtimeInfo;
    bool m_isVia = false;
    QString m_viaMasterName;
    QString m_viaSlaveName;
    QString m_viaSlaveType;

    std::atomic<bool> m_shutdown{false};
    std::atomic<int> m_loopPeriodMs{15};
    std::atomic<int> m_interviewPasses{8};
    std::atomic<bool> m_sniffer{false};
    int m_shutdownTimeoutMs = 10000;

    // Wake: a pending flag under the wake mutex, so a wake that comes while
    // the thread is busy in its turn ends the next wait at once.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    bool m_wakePending = false;
    // With a wake descriptor the loop polls it together with an event
    // descriptor that every wake writes to.
    int m_wakeDescriptor = -1; // module thread only
    std::atomic<int> m_wakeEventFd{-1};

    // Output notices held by an output batch, in the order they came
    // (module thread only).
    int m_heldNotices[2] = {-1, -1};
    int m_heldNoticeCount = 0;

    std::mutex m_endMutex;
    bool m_runEnded = false;

    std::mutex m_slaveInMutex;
    std::deque<TorkMessage> m_slaveInQueue;
    std::mutex m_masterInMutex;
    std::deque<TorkMessage> m_masterInQueue;
    std::mutex m_slaveOutMutex;
    std::deque<TorkMessage> m_slaveOutQueue;
    std::mutex m_masterOutMutex;
    std::deque<TorkMessage> m_masterOutQueue;

    // Interviews: records keep their address while the worker holds one
    // (m_heldInterview); only the interview pass removes that one.
    mutable std::mutex m_interviewMutex;
    std::list<std::unique_ptr<InterviewSlot>> m_interviews;
    InterviewSlot *m_heldInterview = nullptr;

    // Properties: recursive, since checkProperty may read other properties.
    mutable std::recursive_mutex m_propertyMutex;
    QMap<QString, QString> m_values;
    QMap<QString, QString> m_defaults;
    QMap<QString, QString> m_labels;
    QSet<QString> m_notStored;
};
