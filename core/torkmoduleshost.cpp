#include "core/torkmoduleshost.h"

#include "core/corelog.h"
#include "core/torkhostproject.h"
#include "core/torkmodule.h"
#include "project/model/modelindexpath.h"
#include "project/model/torkdommodelbase.h"

#include <QDebug>
#include <QMetaObject>
#include <QSet>

#include <chrono>

TorkModulesHost::TorkModulesHost(TorkHostProject *project, QObject *parent)
    : QThread(parent),
      m_project(project),
      m_context(new QObject)
{
    if (project)
        m_projectObject = project->hostProjectObject();
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModulesHost created");
    registerTorkMessageMetaType();
    // Actions are queued to this object, which lives in the host thread, so
    // they run between module slots and never concurrently with them.
    m_context->moveToThread(this);
}

TorkModulesHost::~TorkModulesHost()
{
    if (isRunning() && !stopHost()) {
        // Destroying a running thread aborts the process: wait it out.
        qCWarning(lcCore).noquote() << QStringLiteral(
            "TorkModulesHost destroyed while its thread still runs, waiting for it");
        wait();
    }
    {
        // Orders what follows after run()'s last steps (see there).
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    delete m_context;
}

void TorkModulesHost::setTimeoutsMs(int actionTimeoutMs, int stopTimeoutMs)
{
    m_actionTimeoutMs = actionTimeoutMs;
    m_stopTimeoutMs = stopTimeoutMs;
}

void TorkModulesHost::run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopFlag)
            return;
    }
    exec();
    // Leaving the loop: whatever is left goes first.
    removeAllModules();
    m_context->moveToThread(nullptr);
    // The destructor takes this lock after the thread ended: QThread's own
    // end-of-thread handshake is invisible to ThreadSanitizer, this one is not.
    std::lock_guard<std::mutex> lock(m_mutex);
}

bool TorkModulesHost::doAction(int action)
{
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModulesHost action = ") + QString::number(action);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopFlag)
        return false;
    ++m_pending;
    QMetaObject::invokeMethod(
        m_context, [this, action] { perform(action); }, Qt::QueuedConnection);
    const bool finished =
        m_done.wait_for(lock, std::chrono::milliseconds(m_actionTimeoutMs), [this] { return m_pending == 0; });
    lock.unlock();
    if (finished)
        qCDebug(lcCore).noquote() << QStringLiteral("TorkModulesHost action finished");
    else
        qCWarning(lcCore).noquote() << QStringLiteral("TorkModulesHost action not finished in time: ")
                + QString::number(action);
    return finished;
}

bool TorkModulesHost::isBusy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending > 0;
}

void TorkModulesHost::perform(int action)
{
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModulesHost thread action = ") + QString::number(action);
    bool stop;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stop = m_stopFlag;
    }
    if (stop || action == RemoveAllModules)
        removeAllModules();
    else if (action == BuildModules)
        buildModules();
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModulesHost thread action finished ");
    finishAction();
}

void TorkModulesHost::finishAction()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending > 0)
        --m_pending;
    m_done.notify_all();
}

bool TorkModulesHost::hasModuleFor(const QModelIndex &index) const
{
    if (!m_projectObject || !m_project)
        return false;
    const QString id = modelIndexPathId(index);
    const TorkModuleMap &map = m_project->moduleMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.key().isValid() && modelIndexPathId(it.key()) == id)
            return true;
    return false;
}

void TorkModulesHost::buildModules()
{
    if (!m_projectObject || !m_project)
        return;
    TorkModuleMap &map = m_project->moduleMap();
    TorkDomModelBase *model = m_project->hostModel();
    bool changed = false;

    // Identity caches follow the model (a renamed module must relink under
    // its new name); the project's thread waits meanwhile.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value() && it.key().isValid()) {
            const QModelIndex i = it.key();
            it.value()->setIdentity(i.data(Qt::DisplayRole).toString(), i.data(256).toString(), i.data(259).toString());
        }
    }

    // Modules whose elements are gone.
    for (auto it = map.begin(); it != map.end();) {
        if (!it.key().isValid()) {
            if (it.value())
                TorkModule::shutdownAndDelete(it.value());
            it = map.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }

    // New modules for the project item's children. The path ids of the
    // modules there are worked out once, not once per child.
    QList<TorkModule *> created;
    if (model) {
        QSet<QString> existing;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.key().isValid())
                existing.insert(modelIndexPathId(it.key()));
        const QModelIndex top = model->index(0, 0);
        const QMap<QString, TorkModuleFactory> factories = m_project->moduleFactories();
        for (int row = 0; row < model->rowCount(top); ++row) {
            const QModelIndex child = model->index(row, 0, top);
            if (existing.contains(modelIndexPathId(child)))
                continue;
            const QString type = child.data(256).toString();
            const TorkModuleFactory factory = factories.value(type);
            if (!factory)
                continue;
            TorkModule *module = factory(nullptr);
            if (!module)
                continue;
            const QPersistentModelIndex key(child);
            map.insert(key, module);
            module->setupTorkModule(key, model);
            created.append(module);
            changed = true;
        }
    }

    if (changed) {
        QObject *window = m_project->appControlWindow();
        const bool windowServes = window && window->metaObject()->indexOfSlot("appControlIn(TorkMessage)") >= 0
            && window->metaObject()->indexOfSignal("appControlResponse(TorkMessage)") >= 0;
        const TorkModule::SlaveLookup lookup = TorkModule::SlaveLookup::of(map);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            TorkModule *module = it.value();
            if (!module)
                continue;
            module->setupSlaves(lookup);
            if (windowServes) {
                connect(module, SIGNAL(appControlOut(TorkMessage)), window, SLOT(appControlIn(TorkMessage)),
                        Qt::UniqueConnection);
                connect(window, SIGNAL(appControlResponse(TorkMessage)), module, SLOT(masterIn(TorkMessage)),
                        Qt::UniqueConnection);
            }
        }
    }

    for (TorkModule *module : qAsConst(created))
        module->start(QThread::InheritPriority);
}

void TorkModulesHost::removeAllModules()
{
    if (!m_projectObject || !m_project)
        return;
    TorkModuleMap &map = m_project->moduleMap();
    QList<QPointer<TorkModule>> modules;
    modules.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        modules.append(it.value());
    map.clear();
    // Every thread is asked to end first, so they end side by side; then
    // each is waited for, and only then are the objects deleted, so that no
    // module thread still posts to this thread while it deletes.
    for (const QPointer<TorkModule> &module : qAsConst(modules))
        if (module)
            module->requestShutdown();
    QList<TorkModule *> ended;
    ended.reserve(modules.size());
    for (const QPointer<TorkModule> &module : qAsConst(modules))
        if (module && module->workerShutdown())
            ended.append(module.data());
    for (TorkModule *module : qAsConst(ended))
        delete module;
}

bool TorkModulesHost::stopHost()
{
    if (!isRunning())
        return true;
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModulesHost wait thread end");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFlag = true;
    }
    quit();
    if (!wait(unsigned(qMax(0, m_stopTimeoutMs)))) {
        // Terminating could leave locks held; the host is left running.
        qCWarning(lcCore).noquote() << QStringLiteral("TorkModulesHost thread did not end in time and is left running");
        setParent(nullptr);
        return false;
    }
    qCDebug(lcCore).noquote() << QStringLiteral("TorkModulesHost thread ended");
    return true;
}

void TorkModulesHost::shutdownAndDelete(TorkModulesHost *host)
{
    if (host && host->stopHost())
        delete host;
}

void useQtDispatcherForNewThreads()
{
    // Qt reads this variable each time it starts a thread.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}
