/*
 * Runs a module as a thread with four locked queues, one for input and one for output on each
 * side. MasterSide stands for traffic with masters and uses the m_slave queues, SlaveSide uses the
 * m_master ones. Input arrives through slaveIn and masterIn, which can answer generic requests
 * themselves, while accepted interviews go into a list of their own. The loop in run advances
 * interviews, calls the worker's cycle and waits for a wake. Output is queued under a lock, and a
 * queued signal makes the host thread drain and emit it.
 */
#include "core/torkmodule.h"

#include "core/corelog.h"
#include "core/peerrules.h"
#include "core/torkinterview.h"
#include "core/torkmoduleworker.h"
#include "project/model/propertykey.h"
#include "project/model/torkmoduledocument.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>

#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The module whose output batch is open in this thread.
thread_local TorkModule *t_batchingModule = nullptr;
// Host thread: the modules to wake once the batch of output being handed
// on is through; null outside such a batch.
thread_local std::vector<QPointer<TorkModule>> *t_heldWakes = nullptr;

// Host thread, around the delivery of one batch of output.
class WakeHold
{
public:
    // Only the outermost hold of a thread owns the list; a nested one changes nothing, so its
    // wakes also wait for the outer end.
    WakeHold()
    {
        if (!t_heldWakes) {
            t_heldWakes = &m_modules;
            m_owner = true;
        }
    }
    ~WakeHold()
    {
        if (!m_owner)
            return;
        // Cleared before the wakes, so that nothing can add to the list while it is walked. A
        // module deleted since it was listed has a null QPointer and is skipped.
        t_heldWakes = nullptr;
        for (const QPointer<TorkModule> &module : m_modules) {
            if (module)
                module->wakeup();
        }
    }
    WakeHold(const WakeHold &) = delete;
    WakeHold &operator=(const WakeHold &) = delete;

private:
    std::vector<QPointer<TorkModule>> m_modules;
    bool m_owner = false;
};

// A copy of a field taken under the mutex that guards it.
template <typename T>
T lockedCopy(std::mutex &mutex, const T &field)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The returned copy is made before the lock is released.
    return field;
}

// Stores the value under the mutex; false when the field held it already.
template <typename T>
bool storeIfChanged(std::mutex &mutex, T &field, const T &value)
{
    // Comparing and storing share one lock, so two threads that set the same new value cannot both
    // report a change.
    std::lock_guard<std::mutex> lock(mutex);
    if (value == field)
        return false;
    field = value;
    return true;
}

// Hands a change to the module's document in the document's own thread;
// nothing when the module has no document. Model and index are copies:
// the module's own may change meanwhile.
template <typename Apply>
void postToDocument(QPointer<QAbstractItemModel> model, QPersistentModelIndex index, Apply apply)
{
    // Tested here so that nothing is posted in vain, and again inside the posted call, because the
    // model or the row may be gone by the time it runs.
    if (!model || !index.isValid() || !dynamic_cast<TorkModuleDocument *>(model.data()))
        return;
    QMetaObject::invokeMethod(
        model.data(),
        [model, index, apply] {
            if (auto *doc = dynamic_cast<TorkModuleDocument *>(model.data()); doc && index.isValid())
                apply(doc, index);
        },
        Qt::QueuedConnection);
}

} // namespace

// Holds back the output notices of one module while this object lives. Inside another batch of the
// same thread it stays inactive, whichever module that batch belongs to, and the notices then
// follow the outer one.
TorkModule::OutputBatch::OutputBatch(TorkModule *module)
{
    if (module && t_batchingModule == nullptr) {
        m_module = module;
        t_batchingModule = module;
    }
}

TorkModule::OutputBatch::~OutputBatch()
{
    if (!m_module)
        return;
    // Closed first, since noticeOutput would otherwise hold the notices again instead of emitting
    // them. The count is taken and reset for the same reason: the next batch must start empty.
    t_batchingModule = nullptr;
    TorkModule *m = m_module;
    const int count = m->m_heldNoticeCount;
    m->m_heldNoticeCount = 0;
    for (int i = 0; i < count; ++i)
        m->noticeOutput(m->m_heldNotices[i]);
}

// An accepted interview with its cancel mark. The list holds slots by pointer, so a record lent to
// the worker without the lock keeps its address when others are added.
struct TorkModule::InterviewSlot {
    explicit InterviewSlot(const TorkMessage &msg) : interview(msg) {}
    TorkInterview interview;
    // A cancel that came while the worker held the record; applied by the
    // pass once the worker has returned it.
    bool cancelRequested = false;
};

TorkModule::TorkModule(QObject *parent) : QThread(parent)
{
    // Always queued: the output queues are drained by the host thread, also
    // when something in the host thread itself queued a message (a property
    // notice from a generic request), so no emit ever runs under a lock.
    connect(this, &TorkModule::newMasterOutQueued, this, &TorkModule::newMasterOut, Qt::QueuedConnection);
    connect(this, &TorkModule::newSlaveOutQueued, this, &TorkModule::newSlaveOut, Qt::QueuedConnection);
}

TorkModule::~TorkModule()
{
    // Via modules are children of their master; end them first, so that one
    // whose thread hangs is detached and left alive rather than destroyed.
    const QList<TorkModule *> children = findChildren<TorkModule *>(QString(), Qt::FindDirectChildrenOnly);
    for (TorkModule *child : children)
        shutdownAndDelete(child);

    // workerShutdown gives up after its time limit, but destroying a QThread that still runs is
    // fatal, so the wait below has no limit. Taking m_endMutex afterwards pairs with the end of
    // run.
    if (!workerShutdown()) {
        qCWarning(lcCore).noquote() << QStringLiteral(
                                           "TorkModule deleted while its thread still runs, waiting for it: ")
                + name();
        wait();
        std::lock_guard<std::mutex> lock(m_endMutex);
    }
    // Swapped for -1 before closing, so that a later look at the member does not find a closed
    // descriptor.
    const int eventFd = m_wakeEventFd.exchange(-1);
    if (eventFd >= 0)
        ::close(eventFd);
}

// Makes the loop also wake when fd becomes readable. The event descriptor is created with the
// first valid fd and kept for later ones; a negative fd returns the loop to the condition
// variable.
void TorkModule::setWakeDescriptor(int fd)
{
    if (fd >= 0 && m_wakeEventFd.load() < 0) {
        // Non-blocking, so the read in waitForWake cannot hang when the count has already been
        // taken.
        const int eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (eventFd < 0)
            fd = -1; // no event descriptor: the condition variable alone
        else
            m_wakeEventFd.store(eventFd);
    }
    m_wakeDescriptor = fd;
}

// Sleeps up to waitMs and uses up the pending wake. Without a descriptor it waits on the condition
// variable, otherwise it polls the event descriptor and m_wakeDescriptor together. An early return
// is harmless: the loop just makes one more turn.
void TorkModule::waitForWake(int waitMs)
{
    const int eventFd = m_wakeEventFd.load();
    if (m_wakeDescriptor < 0 || eventFd < 0) {
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        // The predicate is tested before sleeping, so a wake that came during the last turn ends
        // the wait at once.
        m_wakeCondition.wait_for(lock, std::chrono::milliseconds(waitMs),
                                 [this] { return m_wakePending || m_shutdown.load(); });
        m_wakePending = false;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // The event count stays unread on this path, so the next poll may return once without new
        // work.
        if (m_wakePending || m_shutdown.load()) {
            m_wakePending = false;
            return;
        }
    }
    // A wake after the check above has written the event descriptor, so
    // the poll returns at once.
    pollfd fds[2] = {{eventFd, POLLIN, 0}, {m_wakeDescriptor, POLLIN, 0}};
    // One read takes the whole count: after three wakes it yields 3 and leaves 0. Data on
    // m_wakeDescriptor is not read here, so the poll keeps returning at once until something else
    // reads it. A failed poll counts as a time-out.
    if (::poll(fds, 2, waitMs) > 0 && (fds[0].revents & POLLIN)) {
        quint64 count = 0;
        if (::read(eventFd, &count, sizeof count) < 0)
            count = 0; // already taken: nothing to do
    }
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    // A wake that set the flag just before this line still writes the event descriptor afterwards,
    // so the next poll sees it.
    m_wakePending = false;
}

void TorkModule::shutdownAndDelete(TorkModule *module)
{
    if (!module)
        return;
    // A module whose thread did not end in time is deliberately not deleted; workerShutdown has
    // already taken it from its parent.
    if (module->workerShutdown())
        delete module;
}

// --- set-up and identity ----------------------------------------------------

TorkModuleDocument *TorkModule::document() const
{
    return dynamic_cast<TorkModuleDocument *>(m_model.data());
}

// Index and model are kept even when false is returned. True needs a TorkModuleDocument that
// recognises the index as a module element, and the saved properties are then loaded before
// returning.
bool TorkModule::setupTorkModule(const QPersistentModelIndex &index, QAbstractItemModel *model)
{
    m_index = index;
    m_model = model;
    if (model && index.isValid()) {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_name = index.data(Qt::DisplayRole).toString();
        m_type = index.data(256).toString();
        m_description = index.data(259).toString();
    }
    TorkModuleDocument *doc = document();
    if (doc && index.isValid() && doc->isModuleElement(index)) {
        loadProperties();
        qCDebug(lcCore).noquote() << QStringLiteral("setupTorkModule for ") + name();
        return true;
    }
    qCDebug(lcCore).noquote() << QStringLiteral("setupTorkModule failed for ") + name();
    return false;
}

QString TorkModule::autoSlaveTypes() const
{
    return QString();
}

QString TorkModule::name() const
{
    return lockedCopy(m_identityMutex, m_name);
}

QString TorkModule::type() const
{
    return lockedCopy(m_identityMutex, m_type);
}

QString TorkModule::description() const
{
    return lockedCopy(m_identityMutex, m_description);
}

void TorkModule::setIdentity(const QString &name, const QString &type, const QString &description)
{
    std::lock_guard<std::mutex> lock(m_identityMutex);
    m_name = name;
    m_type = type;
    m_description = description;
}

int TorkModule::runtimeStatus() const
{
    return lockedCopy(m_identityMutex, m_runtimeStatus);
}

QString TorkModule::runtimeInfo() const
{
    return lockedCopy(m_identityMutex, m_runtimeInfo);
}

void TorkModule::setVia(const QString &masterName, const QString &slaveName, const QString &slaveType)
{
    // The flag and the names change under one lock, so isTargetAccepted cannot see a via module
    // with half its names set.
    std::lock_guard<std::mutex> lock(m_identityMutex);
    m_isVia = true;
    m_viaMasterName = masterName;
    m_viaSlaveName = slaveName;
    m_viaSlaveType = slaveType;
}

bool TorkModule::isVia() const
{
    return lockedCopy(m_identityMutex, m_isVia);
}

QString TorkModule::viaMasterName() const
{
    return lockedCopy(m_identityMutex, m_viaMasterName);
}

QString TorkModule::viaSlaveName() const
{
    return lockedCopy(m_identityMutex, m_viaSlaveName);
}

QString TorkModule::viaSlaveType() const
{
    return lockedCopy(m_identityMutex, m_viaSlaveType);
}

// --- overridable behaviour ----------------------------------------------------

bool TorkModule::checkProperty(const QString &, QString &)
{
    return true;
}

// Shortest time between two broadcastStatus calls of the loop; zero or less turns them off.
int TorkModule::statusPeriodMs() const
{
    return 1000;
}

// True serves interviews strictly in order of arrival: only the first in the list is run or
// offered an answer until it has ended.
bool TorkModule::oneInterviewAtATime() const
{
    return false;
}

// True makes slaveIn queue all it gets as it is: no target test, no sniffer report, no generic
// answers, and interview requests reach the input queue instead of the interview list.
bool TorkModule::rawSlaveInput() const
{
    return false;
}

bool TorkModule::refusesToBeSlave() const
{
    return false;
}

bool TorkModule::statusToSlaves() const
{
    return false;
}

int TorkModule::maxSlaveInQueue() const
{
    return 512;
}

int TorkModule::maxMasterInQueue() const
{
    return 512;
}

// Told of input that found its queue full and was not a request. It runs in the thread that
// delivered the message, after the queue lock has been released.
void TorkModule::inputDropped(int, const TorkMessage &) {}

// Called by run, so the worker is created in the module's own thread, and run deletes it there
// after the loop. The loop also copes with null, but then rejects each interview step that is not
// a pause.
TorkModuleWorker *TorkModule::createWorker()
{
    return new TorkModuleWorker(this);
}

// --- queues -------------------------------------------------------------------

void TorkModule::wakeThread()
{
    {
        // Set under the mutex that waitForWake tests it with, so a wake cannot slip in between
        // that test and the sleep on the condition variable.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakePending = true;
    }
    m_wakeCondition.notify_one();
    // The module's own thread is awake: the pending flag is enough.
    const int eventFd = m_wakeEventFd.load();
    if (eventFd >= 0 && QThread::currentThread() != this) {
        const quint64 one = 1;
        if (::write(eventFd, &one, sizeof one) < 0) {
            // The counter is full: the loop is due to wake anyway.
        }
    }
}

void TorkModule::wakeup()
{
    wakeThread();
}

void TorkModule::wakeForInput()
{
    // While the host thread hands on a batch, the module is only listed, once, and woken at the
    // end: ten messages of one batch then cost one wake. Outside a batch, or in the module's own
    // thread, the wake is immediate.
    if (t_heldWakes && QThread::currentThread() != this) {
        for (const QPointer<TorkModule> &module : *t_heldWakes) {
            if (module.data() == this)
                return;
        }
        t_heldWakes->emplace_back(this);
        return;
    }
    wakeThread();
}

// Asks the host thread to drain an output queue. In a batch of this module each side is noted
// once, so there are never more than two held notices; other modules' notices are sent at once.
void TorkModule::noticeOutput(int side)
{
    if (t_batchingModule == this) {
        for (int i = 0; i < m_heldNoticeCount; ++i) {
            if (m_heldNotices[i] == side)
                return;
        }
        m_heldNotices[m_heldNoticeCount++] = side;
        return;
    }
    if (side == MasterSide)
        emit newSlaveOutQueued();
    else
        emit newMasterOutQueued();
}

// Moves the oldest message of a side's input into msg. False leaves msg untouched, on an empty
// queue or an unknown side.
bool TorkModule::takeIn(int side, TorkMessage &msg)
{
    if (side == MasterSide) {
        std::lock_guard<std::mutex> lock(m_slaveInMutex);
        if (m_slaveInQueue.empty())
            return false;
        msg = std::move(m_slaveInQueue.front());
        m_slaveInQueue.pop_front();
        return true;
    }
    if (side == SlaveSide) {
        std::lock_guard<std::mutex> lock(m_masterInMutex);
        if (m_masterInQueue.empty())
            return false;
        msg = std::move(m_masterInQueue.front());
        m_masterInQueue.pop_front();
        return true;
    }
    return false;
}

// Adds input past the maxSlaveInQueue and maxMasterInQueue limits, which bind only enqueueInput.
// After shutdown has been requested the message is dropped silently.
void TorkModule::queueIn(int side, const TorkMessage &msg)
{
    if (m_shutdown.load())
        return;
    if (side == SlaveSide) {
        std::lock_guard<std::mutex> lock(m_masterInMutex);
        m_masterInQueue.push_back(msg);
    } else if (side == MasterSide) {
        std::lock_guard<std::mutex> lock(m_slaveInMutex);
        m_slaveInQueue.push_back(msg);
    } else {
        return;
    }
    wakeThread();
}

void TorkModule::clearIn(int side)
{
    if (side == MasterSide) {
        std::lock_guard<std::mutex> lock(m_slaveInMutex);
        m_slaveInQueue.clear();
    } else if (side == SlaveSide) {
        std::lock_guard<std::mutex> lock(m_masterInMutex);
        m_masterInQueue.clear();
    }
}

bool TorkModule::hasIn(int side, const std::function<bool(const TorkMessage &)> &match)
{
    // Runs under the queue's lock, which is not recursive, so match must not call back into
    // functions that use the same queue.
    const auto contains = [&match](const auto &queue) {
        for (const TorkMessage &msg : queue) {
            if (match(msg))
                return true;
        }
        return false;
    };
    if (side == MasterSide) {
        std::lock_guard<std::mutex> lock(m_slaveInMutex);
        return contains(m_slaveInQueue);
    }
    if (side == SlaveSide) {
        std::lock_guard<std::mutex> lock(m_masterInMutex);
        return contains(m_masterInQueue);
    }
    return false;
}

// Queues output for a side; once shutdown has been requested it is dropped without a report.
void TorkModule::queueOut(int side, const TorkMessage &msg)
{
    if (m_shutdown.load())
        return;
    if (side == MasterSide) {
        appendSlaveOut(msg);
    } else if (side == SlaveSide) {
        bool first;
        {
            std::lock_guard<std::mutex> lock(m_masterOutMutex);
            // Whether the queue was empty is read in the same lock as the append. Otherwise a
            // drain in between could leave the message behind without a notice.
            first = m_masterOutQueue.empty();
            m_masterOutQueue.push_back(msg);
        }
        // newMasterOut drains the whole queue, so one notification per
        // batch is enough.
        if (first)
            noticeOutput(SlaveSide);
    }
}

void TorkModule::appendSlaveOut(const TorkMessage &msg)
{
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_slaveOutMutex);
        first = m_slaveOutQueue.empty();
        m_slaveOutQueue.push_back(msg);
    }
    if (first)
        noticeOutput(MasterSide);
}

// Refuses the new message when the queue is full and keeps the old ones: with a limit of 512 the
// 513th is turned away. Waking the thread and answering a refused request are left to the caller.
bool TorkModule::enqueueInput(int side, const TorkMessage &msg, int limit)
{
    std::mutex &mutex = side == MasterSide ? m_slaveInMutex : m_masterInMutex;
    std::deque<TorkMessage> &queue = side == MasterSide ? m_slaveInQueue : m_masterInQueue;
    std::lock_guard<std::mutex> lock(mutex);
    if (int(queue.size()) >= limit)
        return false;
    queue.push_back(msg);
    return true;
}

int TorkModule::setLoopPeriodMs(int ms)
{
    // Returns the value in force: 0 becomes 1 and 20000 becomes 9999.
    const int v = qBound(1, ms, 9999);
    m_loopPeriodMs.store(v);
    return v;
}

int TorkModule::setInterviewPasses(int n)
{
    // Kept from 1 to 99; with 0 passes the loop would never advance an interview.
    const int v = qBound(1, n, 99);
    m_interviewPasses.store(v);
    return v;
}

void TorkModule::newSlaveOut()
{
    // A module that floods its masters (a script printing a million lines)
    // must not flood the window: output is handed on one slice per turn,
    // and the next slice waits until the GUI thread has taken in the
    // previous one (its go-ahead is queued behind that slice's messages to
    // the panels), so the window's event loop runs between slices.
    std::deque<TorkMessage> batch;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_slaveOutMutex);
        // A queue of up to OutputSlice messages is taken whole by a swap; from a longer one the
        // oldest are moved out, and the rest keep their order for the next turn.
        if (m_slaveOutQueue.size() <= std::size_t(OutputSlice)) {
            batch.swap(m_slaveOutQueue);
        } else {
            const auto end = m_slaveOutQueue.begin() + OutputSlice;
            batch.assign(std::make_move_iterator(m_slaveOutQueue.begin()), std::make_move_iterator(end));
            m_slaveOutQueue.erase(m_slaveOutQueue.begin(), end);
            more = true;
        }
    }
    {
        // Only the host thread drains, so emitting outside the lock keeps the order.
        WakeHold hold;
        for (const TorkMessage &msg : batch) {
            // Shutdown drops the rest of the slice and asks for no further one. The hold's
            // destructor still wakes the modules already listed.
            if (m_shutdown.load())
                return;
            emit slaveOut(msg);
        }
    }
    // The queue was not empty when the slice was taken, so no notice came
    // for what is left: this module sends its own, by way of the GUI thread.
    if (more) {
        QCoreApplication *app = QCoreApplication::instance();
        // When the host runs in the application's own thread, or there is no application object,
        // the notice is sent directly; the signal is queued, so the event loop still runs in
        // between.
        if (app && app->thread() != QThread::currentThread()) {
            QPointer<TorkModule> self(this);
            // The module may be deleted before the application's thread gets to this call, hence
            // the QPointer.
            QMetaObject::invokeMethod(
                app,
                [self] {
                    if (self)
                        emit self->newSlaveOutQueued();
                },
                Qt::QueuedConnection);
        } else {
            emit newSlaveOutQueued();
        }
    }
}

int TorkModule::outputWaiting(int side)
{
    if (side == MasterSide) {
        std::lock_guard<std::mutex> lock(m_slaveOutMutex);
        return int(m_slaveOutQueue.size());
    }
    if (side == SlaveSide) {
        std::lock_guard<std::mutex> lock(m_masterOutMutex);
        return int(m_masterOutQueue.size());
    }
    return 0;
}

void TorkModule::newMasterOut()
{
    std::deque<TorkMessage> batch;
    {
        // Takes everything in one swap, unlike newSlaveOut with its slices, so the lock is not
        // held while slots run.
        std::lock_guard<std::mutex> lock(m_masterOutMutex);
        batch.swap(m_masterOutQueue);
    }
    WakeHold hold;
    for (const TorkMessage &msg : batch) {
        if (m_shutdown.load())
            return;
        // These two types leave through a signal of their own and do not reach the slaves.
        if (msg.type == TM_DIALOG || msg.type == TM_APPLICATION_CONTROL)
            emit appControlOut(msg);
        else
            emit masterOut(msg);
        // The sniffer report is emitted directly and can therefore overtake messages still waiting
        // in m_slaveOutQueue. CAN frames and communication status are left out.
        if (m_sniffer.load() && msg.type != TM_CAN_FRAME && msg.type != TM_COMM_STATUS)
            emit slaveOut(TorkMessage(TM_SNIFFER_MSG, TS_INFO, name() + QLatin1String(" -> ") + msg.toString(0)));
    }
}

// --- input paths --------------------------------------------------------------

bool TorkModule::isTargetAccepted(const QString &target) const
{
    // slaveIn has already compared the target with this module's name and type. Left are the empty
    // target, which addresses everyone, and for a via module the name or type of the slave it
    // stands for.
    if (target.isEmpty())
        return true;
    std::lock_guard<std::mutex> lock(m_identityMutex);
    if (m_isVia && (target == m_viaSlaveName || target == m_viaSlaveType))
        return true;
    return false;
}

// Entry for messages from masters, run in the thread that delivers them. The message is taken by
// value because it is turned into its own answer by changing state and payload.
void TorkModule::slaveIn(TorkMessage msg)
{
    if (m_shutdown.load())
        return;
    if (!rawSlaveInput()) {
        const QString target = msg.target();
        if (!target.isEmpty() && target != name() && target != type() && !isTargetAccepted(target))
            return;

        if (m_sniffer.load()) {
            const QString source = msg.source();
            if (source == QLatin1String("GUI")
                || (source == QLatin1String("canopen_gateway") && msg.type != TM_INTERVIEW)) {
                const QString arrow = msg.status == TS_REQUEST ? QStringLiteral(" -> ") : QStringLiteral(" <- ");
                emit slaveOut(TorkMessage(TM_SNIFFER_MSG, TS_INFO, source + arrow + msg.toString(0)));
            }
        }

        if (handleGenericRequest(msg)) {
            emit slaveOut(msg);
        } else if (msg.type == TM_INTERVIEW && msg.status == TS_REQUEST) {
            // Refused only when the script holds no step; the request then goes back as TS_FAIL.
            // An accepted interview bypasses the input queue and its limit.
            if (!acceptInterview(msg)) {
                msg.status = TS_FAIL;
                emit slaveOut(msg);
            }
            wakeForInput();
            return;
        }
    }
    if (!enqueueInput(MasterSide, msg, maxSlaveInQueue())) {
        // With the queue full, a request is answered TS_FAIL so that its sender does not wait for
        // nothing; other messages have no one waiting and go to inputDropped.
        if (msg.status == TS_REQUEST) {
            msg.status = TS_FAIL;
            emit slaveOut(msg);
        } else {
            inputDropped(MasterSide, msg);
        }
    }
    wakeForInput();
}

// Entry for messages from slaves. There is no target test here, and a generic request is answered
// to the slave without ever reaching the worker.
void TorkModule::masterIn(TorkMessage msg)
{
    if (m_shutdown.load())
        return;
    if (m_sniffer.load() && (msg.source() == name() || msg.type == TM_PROGRESS))
        emit slaveOut(TorkMessage(TM_SNIFFER_MSG, TS_INFO, name() + QLatin1String(" <- ") + msg.toString(0)));

    if (handleGenericRequest(msg)) {
        emit masterOut(msg);
        return;
    }
    if (!enqueueInput(SlaveSide, msg, maxMasterInQueue())) {
        if (msg.status == TS_REQUEST) {
            msg.status = TS_FAIL;
            emit masterOut(msg);
        } else {
            inputDropped(SlaveSide, msg);
        }
    }
    wakeForInput();
}

// Answers requests that need no worker, by rewriting msg in place. True means that msg now holds
// the reply, TS_ANSWER or TS_REJECT; false leaves it a request for the worker. A via module
// returns false for property, status and info queries, so its worker sees them.
bool TorkModule::handleGenericRequest(TorkMessage &msg)
{
    if (msg.status != TS_REQUEST)
        return false;
    const bool via = isVia();
    switch (msg.type) {
    case TM_WHOAMI:
        msg.data = type() + QLatin1Char('\n') + name() + QLatin1Char('\n') + description();
        break;
    case TM_GETPROPERTY: {
        if (via)
            return false;
        const QString key = propertyName(msg.data.toString());
        msg.data = key + QLatin1Char('=') + property(key);
        msg.setSource(name());
        break;
    }
    case TM_SETPROPERTY: {
        const QString text = msg.data.toString();
        // Only the first "=" separates: "a=b=c" sets "a" to "b=c". Without one the value is empty,
        // which selects the default if there is one.
        const int eq = text.indexOf(QLatin1Char('='));
        const QString label = eq < 0 ? text : text.left(eq);
        const QString value = eq < 0 ? QString() : text.mid(eq + 1);
        const QString key = propertyName(label);
        if (!isValidPropertyKey(key)) {
            // Such a key would make the saved project unreadable.
            msg.status = TS_REJECT;
            return true;
        }
        // Both the label as sent and the key made from it are tested, since either may name a file
        // or script. Requests without the fromPeer mark skip this test.
        if (msg.fromPeer && (namesFileOrScript(label) || namesFileOrScript(key))) {
            msg.status = TS_REJECT;
            msg.data = text + QStringLiteral(" (refused: %1)").arg(peerPropertyRefusal(key.isEmpty() ? label : key));
            return true;
        }
        QString stored;
        {
            std::lock_guard<std::recursive_mutex> lock(m_propertyMutex);
            stored = setPropertyLocked(label, value, false, false, nullptr);
        }
        // The reply carries the value actually stored, which may differ from the one sent. A via
        // module keeps the value and still returns false, so the worker gets the request with this
        // rewritten payload.
        msg.data = key + QLatin1Char('=') + stored;
        if (via)
            return false;
        break;
    }
    case TM_GETALLPROPERTIES:
        if (via)
            return false;
        msg.data = allPropertiesText();
        msg.setSource(name());
        break;
    case TM_STATUS:
        if (via)
            return false;
        msg.data = runtimeStatus();
        break;
    case TM_INFOTEXT:
        if (via)
            return false;
        msg.data = runtimeInfo();
        break;
    case TM_SNIFFER_SET:
        m_sniffer.store(msg.data.toInt() > 0);
        break;
    case TM_CANCEL_INTERVIEWS:
        // Cancels the interviews of the requesting source; a request without a source cancels
        // those of all sources.
        cancelInterviews(msg.source());
        break;
    default:
        return false;
    }
    msg.status = TS_ANSWER;
    return true;
}

// --- runtime status and info ------------------------------------------------------

void TorkModule::setRuntimeStatus(int newStatus)
{
    // An unchanged status posts nothing. The identity lock is already released when the change is
    // posted.
    if (storeIfChanged(m_identityMutex, m_runtimeStatus, newStatus))
        postToDocument(m_model, m_index, [newStatus](TorkModuleDocument *doc, const QPersistentModelIndex &index) {
            doc->setRuntimeStatus(index, newStatus);
        });
}

void TorkModule::setRuntimeInfo(const QString &newInfo)
{
    if (storeIfChanged(m_identityMutex, m_runtimeInfo, newInfo))
        postToDocument(m_model, m_index, [newInfo](TorkModuleDocument *doc, const QPersistentModelIndex &index) {
            doc->setRuntimeInfo(index, newInfo);
        });
}

// --- properties -------------------------------------------------------------------

QString TorkModule::propertyName(const QString &label)
{
    return propertyKeyOfLabel(label);
}

// False when the key is refused, in which case nothing is stored, or when checkProperty objects to
// the value.
bool TorkModule::setProperty(const QString &label, const QString &value, bool notifyMaster, bool asDefault)
{
    if (!isValidPropertyKey(propertyName(label))) {
        qCWarning(lcCore).noquote() << QStringLiteral("TorkModule refused a property key that is no XML name in ")
                + name();
        return false;
    }
    bool result = true;
    std::lock_guard<std::recursive_mutex> lock(m_propertyMutex);
    setPropertyLocked(label, value, notifyMaster, asDefault, &result);
    return result;
}

QString TorkModule::setPropertyLocked(const QString &label, const QString &value, bool notifyMaster, bool asDefault,
                                      bool *checkResult)
{
    const QString key = propertyName(label);
    // An empty value means "back to the default": with a default of 500, setting an empty text
    // stores 500. While a default itself is being set, empty stays empty.
    QString v = value;
    if (v.isEmpty() && !asDefault && m_defaults.contains(key))
        v = m_defaults.value(key);
    // The value is passed by reference, so an override can correct it before it is stored. The
    // mutex is held during this call; being recursive, it lets the override read or set other
    // properties.
    const bool ok = checkProperty(key, v);
    if (checkResult)
        *checkResult = ok;
    if (asDefault)
        m_defaults.insert(key, v);
    if (!m_labels.contains(key))
        m_labels.insert(key, label);
    m_values.insert(key, v);
    if (!m_notStored.contains(key))
        postPropertyWrite(key, v);
    // Only a caller that asks for it gets this notice to the masters. handleGenericRequest does
    // not, as its answer already carries the value.
    if (notifyMaster && !m_shutdown.load()) {
        TorkMessage notice(TM_SETPROPERTY, TS_INFO, key + QLatin1Char('=') + v);
        notice.setSource(name());
        appendSlaveOut(notice);
    }
    return v;
}

void TorkModule::postPropertyWrite(const QString &key, const QString &value)
{
    // The document belongs to its own (GUI) thread: the write is posted
    // there and never waited for.
    QPointer<QAbstractItemModel> model = m_model;
    // The posted call works on copies of the model pointer and index, because this module may be
    // gone when it runs.
    const QPersistentModelIndex index = m_index;
    if (!model || !index.isValid() || !document())
        return;
    // Queued even within one thread, so document code never runs while the caller holds
    // m_propertyMutex.
    QMetaObject::invokeMethod(
        model.data(),
        [model, index, key, value] {
            if (auto *doc = dynamic_cast<TorkModuleDocument *>(model.data()); doc && index.isValid())
                doc->writeModuleProperty(index, key, value);
        },
        Qt::QueuedConnection);
}

QString TorkModule::property(const QString &labelOrKey) const
{
    std::lock_guard<std::recursive_mutex> lock(m_propertyMutex);
    // An unknown key reads as an empty text, the same as a property set to empty.
    return m_values.value(propertyName(labelOrKey));
}

// Copies the saved values straight into m_values, replacing what is there: no checkProperty, no
// write back to the document and no notice. False means that no valid entry was found.
bool TorkModule::loadProperties()
{
    TorkModuleDocument *doc = document();
    if (!doc || !m_index.isValid())
        return false;
    const QList<QPair<QString, QString>> saved = doc->savedModuleProperties(m_index);
    std::lock_guard<std::recursive_mutex> lock(m_propertyMutex);
    bool any = false;
    for (const auto &kv : saved) {
        if (!isValidPropertyKey(kv.first))
            continue;
        // A saved entry has no label, so its key stands in, unless a label is already known.
        if (!m_labels.contains(kv.first))
            m_labels.insert(kv.first, kv.first);
        m_values.insert(kv.first, kv.second);
        any = true;
    }
    return any;
}

QString TorkModule::allPropertiesText() const
{
    std::lock_guard<std::recursive_mutex> lock(m_propertyMutex);
    QStringList lines;
    // Writes one "label=value" line for each property, with the key where no label is known.
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        lines.append(m_labels.value(it.key(), it.key()) + QLatin1Char('=') + it.value());
    return lines.join(QLatin1Char('\n'));
}

void TorkModule::setPropertyNotStored(const QString &labelOrKey, bool notStored)
{
    // Affects later writes only: a value already handed to the document is not taken back.
    std::lock_guard<std::recursive_mutex> lock(m_propertyMutex);
    if (notStored)
        m_notStored.insert(propertyName(labelOrKey));
    else
        m_notStored.remove(propertyName(labelOrKey));
}

bool TorkModule::isPropertyNotStored(const QString &labelOrKey) const
{
    std::lock_guard<std::recursive_mutex> lock(m_propertyMutex);
    return m_notStored.contains(propertyName(labelOrKey));
}

// --- interviews ---------------------------------------------------------------------

bool TorkModule::acceptInterview(const TorkMessage &msg)
{
    if (msg.type != TM_INTERVIEW || msg.status != TS_REQUEST)
        return false;
    auto slot = std::make_unique<InterviewSlot>(msg);
    // The first step is taken while the slot is still private to this thread. An empty script has
    // none, and the request is refused before it enters the list.
    if (!slot->interview.nextStep())
        return false;
    std::lock_guard<std::mutex> lock(m_interviewMutex);
    m_interviews.push_back(std::move(slot));
    return true;
}

int TorkModule::pendingInterviews() const
{
    std::lock_guard<std::mutex> lock(m_interviewMutex);
    return int(m_interviews.size());
}

void TorkModule::sendBackInterview(const TorkInterview &interview)
{
    // Runs with m_interviewMutex held and takes the output lock inside it, so code holding the
    // output lock must never ask for the interview lock. The notice is a queued signal, so no
    // receiver runs under these locks.
    if (!m_shutdown.load())
        appendSlaveOut(interview.toMessage());
}

bool TorkModule::answerInterviews(const QString &command, const QString &answerText, bool failed)
{
    const bool taken = answerInterviewsLocked(command, answerText, failed);
    // The next step is due now: the loop starts it at once instead of
    // after the rest of its period.
    if (taken)
        wakeThread();
    return taken;
}

// Offers one answer to the waiting interviews; several may take it unless oneInterviewAtATime
// holds. Each uses it for one step at most, since nextStep leaves the new step unstarted and
// tryAnswer refuses that.
bool TorkModule::answerInterviewsLocked(const QString &command, const QString &answerText, bool failed)
{
    std::lock_guard<std::mutex> lock(m_interviewMutex);
    const bool onlyFirst = oneInterviewAtATime();
    bool taken = false;
    for (auto it = m_interviews.begin(); it != m_interviews.end();) {
        InterviewSlot *slot = it->get();
        TorkInterview &iv = slot->interview;
        // An interview marked for cancelling takes no more answers, though its state is still
        // TS_WAITING.
        const bool tookIt = !slot->cancelRequested && iv.tryAnswer(command, answerText, failed);
        if (tookIt) {
            taken = true;
            // The record the worker holds is sent back by the pass that
            // handed it over, once the worker has returned it.
            if (!iv.nextStep() && slot != m_heldInterview) {
                sendBackInterview(iv);
                it = m_interviews.erase(it);
                if (onlyFirst)
                    break;
                continue;
            }
        }
        if (onlyFirst)
            break;
        ++it;
    }
    return taken;
}

// False for an unknown id, for an ended interview not yet sent back, and for one that is marked
// for cancelling.
bool TorkModule::isInterviewWaiting(TorkMessageId id) const
{
    std::lock_guard<std::mutex> lock(m_interviewMutex);
    for (const auto &slot : m_interviews)
        if (slot->interview.id == id)
            return slot->interview.status == TS_WAITING && !slot->cancelRequested;
    return false;
}

void TorkModule::cancelInterviews(const QString &source)
{
    std::lock_guard<std::mutex> lock(m_interviewMutex);
    for (auto &slot : m_interviews) {
        TorkInterview &iv = slot->interview;
        if (iv.status != TS_WAITING || (!source.isEmpty() && iv.source() != source))
            continue;
        // The worker may be using the held record without the lock, so it is only marked. Others
        // get TS_CANCEL now and are sent back by the next pass that reaches them, which the wake
        // below brings on.
        if (slot.get() == m_heldInterview)
            slot->cancelRequested = true;
        else
            iv.finishStep(TS_CANCEL, QString());
    }
    if (!m_interviews.empty())
        wakeThread();
}

// Goes through the interviews once, starting due steps, ending expired ones and sending back those
// that are finished. True means that a step was started or completed, so another pass may find
// more to do; busy tells the loop not to sleep. It must be called without m_interviewMutex held.
bool TorkModule::runInterviewPass(TorkModuleWorker *worker, bool &busy)
{
    std::unique_lock<std::mutex> lock(m_interviewMutex);
    const bool onlyFirst = oneInterviewAtATime();
    bool progress = false;
    for (auto it = m_interviews.begin(); it != m_interviews.end();) {
        InterviewSlot *slot = it->get();
        TorkInterview &iv = slot->interview;
        bool ended = false;

        if (iv.status != TS_WAITING) {
            ended = true;
        } else if (iv.isStepDue()) {
            // Uses up one try, for the first start and for each repeat after a time-out.
            // "Wait:500:2" has three tries and so pauses for about 1500 ms before the branch below
            // completes it.
            if (iv.startStep()) {
                busy = true;
                progress = true;
                if (!iv.isWaitStep()) {
                    // Remembers the step handed over. If the worker answers it from inside the
                    // call, the interview moves on to another line, and the result of the call
                    // must not be applied to that new step.
                    const int step = iv.nextLine;
                    bool understood = false;
                    // The worker gets the record without the lock, so it may
                    // answer, accept or cancel interviews from inside.
                    m_heldInterview = slot;
                    lock.unlock();
                    if (worker)
                        understood = worker->handleInterview(iv);
                    // From here the record belongs to this pass again, and a cancel that arrived
                    // meanwhile is applied before the worker's verdict.
                    lock.lock();
                    m_heldInterview = nullptr;
                    if (slot->cancelRequested && iv.status == TS_WAITING)
                        iv.finishStep(TS_CANCEL, QString());
                    if (!understood && iv.status == TS_WAITING && iv.nextLine == step) {
                        // A step the worker does not understand is not retried. An ordinary script
                        // ends here as TS_REJECT and nextStep does nothing; one with errorContinue
                        // counts the refusal and goes on to its next line.
                        iv.finishStep(TS_REJECT, QString());
                        iv.nextStep();
                    } else if (iv.status == TS_WAITING && iv.nextLine == step && iv.isImmediateNoResponse()) {
                        // A step that awaits nothing is done once it is
                        // handed over; the next one starts in the next pass.
                        iv.tryAnswer(QString(), QStringLiteral("noresponse"), false);
                        iv.nextStep();
                    }
                    ended = iv.status != TS_WAITING;
                }
            } else {
                // All tries are used up. For a step that expects no response, and so for each
                // pause, this silence is the success; any other step has timed out.
                if (iv.expectsNoResponse()) {
                    iv.tryAnswer(QString(), QStringLiteral("noresponse"), false);
                    progress = true;
                } else {
                    iv.finishStep(TS_TIMEOUT, QString());
                }
                busy = true;
                // False from nextStep covers both endings: the time-out ended the interview, or
                // the last line has been done.
                ended = !iv.nextStep();
            }
        } else if (iv.started && iv.isImmediateNoResponse()) {
            // Reached by a pause of 0 ms: without a time-out it never becomes due again, so it is
            // completed in the pass after its start.
            iv.tryAnswer(QString(), QStringLiteral("noresponse"), false);
            progress = true;
            busy = true;
            ended = !iv.nextStep();
        }

        if (ended) {
            // The only place where the record the worker held is sent back, because
            // answerInterviewsLocked leaves that one in the list.
            sendBackInterview(iv);
            it = m_interviews.erase(it);
            busy = true;
        } else {
            ++it;
        }
        if (onlyFirst)
            break;
    }
    return progress;
}

// --- thread ---------------------------------------------------------------------------

void TorkModule::run()
{
    if (m_shutdown.load()) {
        // Ended before it began; the hand-over at the end still applies,
        // since Qt's start-up ran code of this object in this thread.
        std::lock_guard<std::mutex> lock(m_endMutex);
        m_runEnded = true;
        return;
    }

    // Output queued before the thread ran is stale. This is done before the
    // worker starts, so what its initial state sends is not lost.
    {
        std::lock_guard<std::mutex> lock(m_masterOutMutex);
        m_masterOutQueue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_slaveOutMutex);
        m_slaveOutQueue.clear();
    }

    // A QPointer, so a worker deleted elsewhere reads as null in the checks below instead of
    // dangling.
    QPointer<TorkModuleWorker> worker = createWorker();
    if (worker)
        worker->started();

    QElapsedTimer statusTimer;
    statusTimer.start();
    QElapsedTimer turnTimer;
    while (!m_shutdown.load()) {
        turnTimer.start();
        bool busy = false;

        const int passes = m_interviewPasses.load();
        // Several passes in one turn let a script run through quick steps without waiting for the
        // loop; the first pass that moves nothing ends them.
        for (int i = 0; i < passes && !m_shutdown.load(); ++i) {
            if (!runInterviewPass(worker.data(), busy))
                break;
        }

        if (worker)
            worker->cycle();

        const int period = statusPeriodMs();
        // Tested once a turn, so a broadcast can come late by the length of a turn, and time lost
        // is not made up.
        if (period > 0 && statusTimer.elapsed() > period) {
            if (worker)
                worker->broadcastStatus();
            statusTimer.restart();
        }

        // Interview work goes on without a pause; otherwise the loop waits
        // for a wake, received data or the rest of its period.
        int waitMs = m_loopPeriodMs.load() - int(turnTimer.elapsed());
        // With a loop period of 50 ms, a turn that took 12 leaves 38 to wait, and one that took 70
        // waits 1. A busy turn calls waitForWake with 0, which still uses up a pending wake.
        if (busy)
            waitMs = 0;
        else if (waitMs < 1)
            waitMs = 1;
        waitForWake(waitMs);
    }

    delete worker.data();

    // QThread's own join is invisible to ThreadSanitizer; this hand-over
    // makes everything the thread did visible to the one that waited.
    std::lock_guard<std::mutex> lock(m_endMutex);
    m_runEnded = true;
}

// Only sets the flag and wakes the loop, without waiting. The end of the thread is still to be
// awaited with workerShutdown.
void TorkModule::requestShutdown()
{
    m_shutdown.store(true);
    if (isRunning())
        wakeThread();
}

// Stops the thread and waits for it, up to m_shutdownTimeoutMs. True means that it has ended or
// never ran and the object may be deleted; false means that it still runs and the object must stay
// alive.
bool TorkModule::workerShutdown()
{
    m_shutdown.store(true);
    if (!isRunning()) {
        // A thread that already ended published its last steps here too.
        std::lock_guard<std::mutex> lock(m_endMutex);
        return true;
    }
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModule wait thread end for ") + name();
    interruptWorker();
    wakeThread();
    // A negative time-out counts as 0; converted to unsigned as it is, -1 would mean a wait of
    // some 49 days.
    if (!wait(unsigned(qMax(0, m_shutdownTimeoutMs)))) {
        // Terminating could leave its locks held and destroying it would
        // abort the process: it is left running, owned by nobody.
        qCWarning(lcCore).noquote() << QStringLiteral("TorkModule thread did not end in time and is left running for ")
                + name();
        setParent(nullptr);
        return false;
    }
    {
        // Pairs with the lock at the end of run, so what the thread wrote is visible here before
        // the caller deletes the object.
        std::lock_guard<std::mutex> lock(m_endMutex);
    }
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModule thread ended for ") + name();
    return true;
}
