#pragma once
// The process-wide registry of shared sample objects. The data logger
// registers its DataLogObjects here and the plot and data-log panels read
// them from the GUI thread: every user claims an object by its integer id
// with a time-out, uses it while it holds the object's guard, and releases
// it. Ids start at 1 and are never reused; a guard outlives its object.
//
// Lock order: an object's guard first, the registry lock second.
#include <QMap>
#include <QString>

class DataLogObject;

// Takes ownership; returns the new id. The owner (any address, usually the
// logger module) is recorded so that deleteObjs can remove one owner's
// objects without touching those of another logger in the process.
int registerObj(DataLogObject *object, const void *owner = nullptr);
// The object with its guard held, or null (unknown or deleted id, or the
// guard not free within timeoutMs; 0 waits without limit). Every non-null
// claim needs its own releaseObj. The guard is recursive.
DataLogObject *claimObj(int id, int timeoutMs);
// Ids without a guard, and a guard the calling thread does not hold, are ignored.
void releaseObj(int id);
// Deletes every registered object (of every logger in the process), each
// once no reader holds its guard any more. True when one was deleted.
// Tests and process end only: a logger deletes its own with deleteObjs.
bool deleteAllObjs();
// Deletes the objects registered for this owner, in ascending id order and
// each once no reader holds its guard; other owners' objects stay. True
// when one was deleted.
bool deleteObjs(const void *owner);
// Threads waiting for the guard of an id right now (diagnostics and tests).
int claimWaiters(int id);

// Time-outs of the users of the registry.
constexpr int kClaimTimeoutMs = 5000;
constexpr int kSummaryClaimTimeoutMs = 1000;

// Claims an object for the lifetime of the claim.
class SampleObjectClaim
{
public:
    SampleObjectClaim(int id, int timeoutMs);
    ~SampleObjectClaim();
    SampleObjectClaim(const SampleObjectClaim &) = delete;
    SampleObjectClaim &operator=(const SampleObjectClaim &) = delete;

    DataLogObject *get() const { return m_object; }
    DataLogObject *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void release();

private:
    int m_id;
    DataLogObject *m_object;
};

// The text of TM_DAQ_SHARED_IDS_LIST: "id,shared id\n" per entry, in the
// map's (ascending) order; empty for an empty map.
QString sharedIdsListText(const QMap<QString, int> &sharedIds);
// Reads that text: empty lines are skipped, the shared id is the second
// field in decimal (0 when it is no number), and the first line of an id wins.
QMap<QString, int> parseSharedIdsList(const QString &text);
