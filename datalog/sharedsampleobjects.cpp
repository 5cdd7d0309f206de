/*
 * Hands out sample objects by id so that one thread can't delete an object while another is using
 * it. registerObj stores the object under a fresh id with its own guard, claimObj locks that guard
 * and returns the object, releaseObj unlocks it, and SampleObjectClaim pairs the two. Deletion
 * takes the object out of the registry, waits for the guard and then frees it. The registry lock
 * covers map lookups but no wait for a guard, so a slow reader holds up just the threads that want
 * the same object.
 */
#include "datalog/sharedsampleobjects.h"
#include "datalog/dataloglog.h"

#include "datalog/datalogobject.h"

#include <QDebug>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A recursive guard with a timed lock, built on a plain mutex and a
// condition variable so that the thread checker sees every hand-over.
class SampleObjectGuard
{
public:
    bool lock(int timeoutMs)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(m_mutex);
        // The holding thread gets in again without waiting. Two locks raise the depth to 2, and
        // other threads stay out until the second unlock brings it back to 0.
        if (m_depth > 0 && m_owner == self) {
            ++m_depth;
            return true;
        }
        // The waits test this again after each wake-up, so a spurious one, or one where another
        // waiter was quicker, goes back to waiting.
        const auto isFree = [this] { return m_depth == 0; };
        ++m_waiters;
        bool got = true;
        if (timeoutMs == 0)
            m_free.wait(lock, isFree);
        else
            got = m_free.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFree);
        --m_waiters;
        if (!got)
            return false;
        m_owner = self;
        m_depth = 1;
        return true;
    }

    void unlock()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_depth == 0 || m_owner != std::this_thread::get_id())
            return;
        if (--m_depth == 0) {
            m_owner = std::thread::id();
            m_free.notify_all();
        }
    }

    int waiters()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiters;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::thread::id m_owner;
    int m_depth = 0;
    int m_waiters = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<int, std::unique_ptr<DataLogObject>> objects;
    std::map<int, std::unique_ptr<SampleObjectGuard>> guards;
    std::map<int, const void *> owners;
    int lastId = 0;
};

// Never destroyed: module threads may still release guards while the
// process shuts down.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

int registerObj(DataLogObject *object, const void *owner)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const int id = ++r.lastId;
    r.guards[id] = std::make_unique<SampleObjectGuard>();
    r.objects[id].reset(object);
    r.owners[id] = owner;
    return id;
}

DataLogObject *claimObj(int id, int timeoutMs)
{
    Registry &r = registry();
    SampleObjectGuard *guard = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto g = r.guards.find(id);
        if (g == r.guards.end() || r.objects.find(id) == r.objects.end())
            return nullptr;
        // The raw pointer stays good after the registry lock is dropped: guards sit behind
        // unique_ptr and none is erased.
        guard = g->second.get();
    }
    if (!guard->lock(timeoutMs)) {
        qCDebug(lcDatalog) << "claimObj(" << id << "): Timeout" << timeoutMs;
        return nullptr;
    }
    {
        // The wait for the guard may have been long, so the object is looked up again. While the
        // guard is held, a deleter can still unlist the object but can't free it.
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto o = r.objects.find(id);
        if (o != r.objects.end())
            return o->second.get();
    }
    qCDebug(lcDatalog) << "claimObj(" << id
                       << "): data object was deleted between checking and locking the guarding mutex.";
    guard->unlock();
    return nullptr;
}

void releaseObj(int id)
{
    Registry &r = registry();
    SampleObjectGuard *guard = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto g = r.guards.find(id);
        if (g == r.guards.end())
            return;
        guard = g->second.get();
    }
    guard->unlock();
}

namespace {

// Deletes the objects of the ids the filter picks. An object leaves the map
// before its guard is taken: a reader holding the guard finishes first, one
// that gets it later sees it is gone.
template <class Filter>
bool deleteObjsWhere(Filter pick)
{
    Registry &r = registry();
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The ids are collected first because the registry lock must be dropped for each wait on a
        // guard, and the map may change meanwhile.
        for (const auto &entry : r.objects)
            if (pick(r, entry.first))
                ids.push_back(entry.first);
    }
    bool deleted = false;
    for (const int id : ids) {
        std::unique_ptr<DataLogObject> object;
        SampleObjectGuard *guard = nullptr;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            const auto o = r.objects.find(id);
            // Another deleting thread took this object since the ids were collected.
            if (o == r.objects.end())
                continue;
            object = std::move(o->second);
            r.objects.erase(o);
            r.owners.erase(id);
            guard = r.guards.at(id).get();
        }
        guard->lock(0);
        object.reset();
        guard->unlock();
        deleted = true;
    }
    return deleted;
}

} // namespace

bool deleteAllObjs()
{
    return deleteObjsWhere([](Registry &, int) { return true; });
}

bool deleteObjs(const void *owner)
{
    return deleteObjsWhere([owner](Registry &r, int id) {
        const auto o = r.owners.find(id);
        return o != r.owners.end() && o->second == owner;
    });
}

int claimWaiters(int id)
{
    Registry &r = registry();
    SampleObjectGuard *guard = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto g = r.guards.find(id);
        if (g == r.guards.end())
            return 0;
        guard = g->second.get();
    }
    return guard->waiters();
}

SampleObjectClaim::SampleObjectClaim(int id, int timeoutMs) : m_id(id), m_object(claimObj(id, timeoutMs)) {}

SampleObjectClaim::~SampleObjectClaim()
{
    release();
}

void SampleObjectClaim::release()
{
    if (!m_object)
        return;
    // Cleared before the release, so the destructor finds nothing to do after an explicit
    // release() and the guard is unlocked once per claim.
    m_object = nullptr;
    releaseObj(m_id);
}

QString sharedIdsListText(const QMap<QString, int> &sharedIds)
{
    QString text;
    for (auto it = sharedIds.constBegin(); it != sharedIds.constEnd(); ++it)
        text += it.key() + QLatin1Char(',') + QString::number(it.value()) + QLatin1Char('\n');
    return text;
}

QMap<QString, int> parseSharedIdsList(const QString &text)
{
    QMap<QString, int> ids;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString objectId = line.section(QLatin1Char(','), 0, 0);
        // With the lines "a,3" and "a,5", a keeps 3.
        if (ids.contains(objectId))
            continue;
        ids.insert(objectId, line.section(QLatin1Char(','), 1, 1).toInt(nullptr, 10));
    }
    return ids;
}
