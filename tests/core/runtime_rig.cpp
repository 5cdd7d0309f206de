/*
 * Lets a test drive modules across three kinds of thread: the test's own, a host thread that runs
 * the modules' slots, and the thread in which a module's worker cycles. Functions posted by a test
 * are run by the worker at the start of a cycle, before it takes messages from the input queues
 * and records them. One mutex per module guards both the posted functions and that record, and is
 * not held while callbacks run. Modules are stopped and deleted in the host thread, so that thread
 * has to outlive them.
 */
#include "runtime_rig.h"

#include "support/testenv.h"

#include <QMetaObject>

// Qt must know the message types before a queued connection can carry them from one thread to
// another.
static TestInitRegistrar g_registerTypes([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

TestWorker::TestWorker(TestModule *module) : TorkModuleWorker(module), m_test(module) {}

void TestWorker::cycle()
{
    m_test->cycles.fetch_add(1);
    std::vector<std::function<void(TestWorker &)>> posted;
    {
        std::lock_guard<std::mutex> lock(m_test->m_mutex);
        // Swapping under the lock and running outside it lets a posted function call post() itself
        // without a deadlock; what it adds waits for the next cycle.
        posted.swap(m_test->m_posted);
    }
    for (auto &fn : posted)
        fn(*this);
    if (m_test->draining.load()) {
        // The master side is emptied before the slave side, so taken() keeps arrival order within
        // a side but not between the two.
        for (int side : {TorkModule::MasterSide, TorkModule::SlaveSide}) {
            TorkMessage msg;
            while (m_test->takeIn(side, msg)) {
                {
                    std::lock_guard<std::mutex> lock(m_test->m_mutex);
                    m_test->m_taken.append({side, msg});
                }
                if (m_test->onMessage)
                    m_test->onMessage(*this, side, msg);
            }
        }
    }
    if (m_test->onCycle)
        m_test->onCycle(*this);
}

bool TestWorker::handleInterview(TorkInterview &interview)
{
    // Without a callback the step is refused.
    return m_test->onInterview ? m_test->onInterview(*this, interview) : false;
}

TestModule::TestModule(const QString &name, const QString &type, const QString &description)
{
    setIdentity(name, type, description);
}

void TestModule::post(std::function<void(TestWorker &)> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(fn));
    }
    wakeup();
}

QList<TakenMessage> TestModule::taken() const
{
    // A copy of its own: a shared one would be detached outside the lock
    // while the module thread appends to the original.
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<TakenMessage> copy = m_taken;
    copy.detach();
    return copy;
}

int TestModule::takenCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken.size();
}

void TestModule::clearTaken()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taken.clear();
}

bool TestModule::checkProperty(const QString &key, QString &value)
{
    // Without a callback every value is accepted unchanged.
    return onCheck ? onCheck(key, value) : true;
}

bool Probe::waitFor(int id, int state, TorkMessage *out, int timeoutMs)
{
    const TorkMessage *found = nullptr;
    const bool ok = waitUntil(
        [&] {
            // Searches from the oldest message on, so one that arrived before the call counts as
            // well.
            for (const TorkMessage &m : received) {
                if (m.id == id && m.status == state) {
                    found = &m;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (ok && out)
        *out = *found;
    return ok;
}

int Probe::countOf(int type, int state) const
{
    int n = 0;
    for (const TorkMessage &m : received)
        n += (m.type == type && m.status == state) ? 1 : 0;
    return n;
}

const TorkMessage *Probe::findId(int id) const
{
    // The result points into received, so it must not be kept across further arrivals.
    for (const TorkMessage &m : received) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

HostRig::HostRig()
{
    m_context = new QObject;
    m_context->moveToThread(&m_host);
    m_host.start();
}

HostRig::~HostRig()
{
    // The modules go first because deleting them needs the running host thread and m_context,
    // through which inHost reaches it.
    removeAll();
    inHost([this] { delete m_context; });
    m_host.quit();
    m_host.wait();
}

void HostRig::removeAll()
{
    inHost([this] {
        for (TorkModule *m : m_modules)
            TorkModule::shutdownAndDelete(m);
        // With the list emptied, a second call, such as the destructor's after a fixture's
        // TearDown, has nothing left to delete.
        m_modules.clear();
    });
}

void HostRig::attachAsMaster(Probe *probe, TorkModule *module)
{
    QObject::connect(probe, &Probe::msgOut, module, &TorkModule::slaveIn);
    QObject::connect(module, &TorkModule::slaveOut, probe, &Probe::msgIn);
}

void HostRig::attachAsSlave(Probe *probe, TorkModule *module)
{
    QObject::connect(probe, &Probe::msgOut, module, &TorkModule::masterIn);
    QObject::connect(module, &TorkModule::masterOut, probe, &Probe::msgIn);
}

void HostRig::link(TorkModule *master, TorkModule *slave)
{
    QObject::connect(master, &TorkModule::masterOut, slave, &TorkModule::slaveIn);
    QObject::connect(slave, &TorkModule::slaveOut, master, &TorkModule::masterIn);
}

void HostRig::inHost(const std::function<void()> &fn)
{
    // Blocks until fn has run, so fn may capture the caller's locals by reference. Called from the
    // host thread itself, it would deadlock.
    QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection);
}

void HostRig::remove(TorkModule *module)
{
    inHost([this, module] {
        TorkModule::shutdownAndDelete(module);
        // Drops the deleted pointer, which removeAll would otherwise delete a second time.
        m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
    });
}

TorkMessage request(int type, const QVariant &data, const QString &target)
{
    TorkMessage m(type, TS_REQUEST, data);
    m.setTarget(target);
    return m;
}
