/*
 * Exercises the registry that hands out sample objects by integer id and guards them with claims
 * that one thread holds at a time. Objects are claimed with claimObj() and releaseObj() or through
 * the scoped SampleObjectClaim, and deleted by owner or all at once. Where the order of threads
 * matters, claimWaiters() tells a test that another thread is blocked on the guard before it goes
 * on. The registry outlives a single test, so tests that register objects also delete them, and
 * ids are compared with one another instead of with fixed numbers.
 */
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"

#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/testenv.h"

namespace {

// Collects debug output from every thread.
class DebugCapture
{
public:
    DebugCapture()
    {
        // Set before the handler is installed: a message can arrive at once, and the handler uses
        // the pointer without checking it.
        s_self = this;
        m_previous = qInstallMessageHandler(&DebugCapture::handler);
    }
    ~DebugCapture()
    {
        // The previous handler goes back first, so that later messages no longer reach s_self.
        // Threads that may log have to be joined before the capture ends.
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QStringList lines()
    {
        // The list is copied under the lock, so the caller can read it while other threads still
        // append.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    // Qt takes a plain function pointer, so the handler is static and finds its object through
    // s_self. Messages of all types are kept, and none is passed on to the previous handler.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard<std::mutex> lock(s_self->m_mutex);
        s_self->m_lines << msg;
    }
    // A single pointer, so only one capture may exist at a time.
    static DebugCapture *s_self;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    QStringList m_lines;
};
DebugCapture *DebugCapture::s_self = nullptr;

// Polls every 2 ms and returns false once the time is over. The predicate runs in the calling
// thread, so whatever it reads from other threads must be atomic or locked.
bool spinUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(SharedSampleObjects, IdsGrowAndAreNeverReused)
{
    auto *a = new DataLogObject(false);
    const int idA = registerObj(a);
    const int idB = registerObj(new DataLogObject(false));
    EXPECT_GE(idA, 1);
    EXPECT_EQ(idB, idA + 1);
    {
        // The inner scope gives the claim back before the deletion below.
        SampleObjectClaim claim(idA, kClaimTimeoutMs);
        EXPECT_EQ(claim.get(), a);
    }
    // The result tells whether there was anything to delete: true for the two objects, false for
    // the empty registry.
    EXPECT_TRUE(deleteAllObjs());
    EXPECT_FALSE(deleteAllObjs());
    EXPECT_EQ(claimObj(idA, 100), nullptr); // stale
    // The counter goes on after the registry has been emptied, so a stale id cannot reach a newer
    // object.
    const int idC = registerObj(new DataLogObject(false));
    EXPECT_EQ(idC, idB + 1);
    EXPECT_TRUE(deleteAllObjs());
}

TEST(SharedSampleObjects, DeleteByOwnerLeavesOtherOwnersAlone)
{
    // Owners are told apart by address; the values of the two integers play no part.
    int loggerA = 0;
    int loggerB = 0;
    const int a1 = registerObj(new DataLogObject(false), &loggerA);
    const int b1 = registerObj(new DataLogObject(false), &loggerB);
    const int a2 = registerObj(new DataLogObject(false), &loggerA);
    EXPECT_TRUE(deleteObjs(&loggerA));
    EXPECT_FALSE(deleteObjs(&loggerA));
    EXPECT_EQ(claimObj(a1, 100), nullptr);
    EXPECT_EQ(claimObj(a2, 100), nullptr);
    {
        SampleObjectClaim claim(b1, kClaimTimeoutMs);
        EXPECT_TRUE(claim);
    }

    // The same guard protocol: a reader of B's object finishes first.
    DataLogObject *held = claimObj(b1, kClaimTimeoutMs);
    ASSERT_NE(held, nullptr);
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        deleteObjs(&loggerB);
        deleted = true;
    });
    // Waiting for the blocked deleter gives the next check its meaning: without it, deleted could
    // be false just because the thread had not started.
    ASSERT_TRUE(spinUntil([&] { return claimWaiters(b1) == 1; }));
    EXPECT_FALSE(deleted);
    held->addSample(DataLogSample());
    // From here on the deleter may destroy the object, so held must not be used again.
    releaseObj(b1);
    deleter.join();
    EXPECT_EQ(claimObj(b1, 100), nullptr);
    EXPECT_FALSE(deleteAllObjs());
}

TEST(SharedSampleObjects, UnknownIdsAreQuiet)
{
    // An unknown id is an ordinary answer and logs nothing, unlike a timeout or a deletion during
    // the wait.
    DebugCapture capture;
    EXPECT_EQ(claimObj(987654, 100), nullptr);
    EXPECT_EQ(claimObj(-1, 0), nullptr);
    releaseObj(987654);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(SharedSampleObjects, GuardIsRecursivePerThread)
{
    const int id = registerObj(new DataLogObject(false));
    DataLogObject *first = claimObj(id, kClaimTimeoutMs);
    ASSERT_NE(first, nullptr);
    // The second claim returns at once and raises the count to two, so the single release below
    // leaves the guard held.
    EXPECT_EQ(claimObj(id, kClaimTimeoutMs), first);
    releaseObj(id);

    // Starts as true, so that the false checked below must come from the thread.
    std::atomic<bool> otherGot{true};
    std::thread([&] { otherGot = claimObj(id, 50) != nullptr; }).join();
    EXPECT_FALSE(otherGot); // still held once

    // Another thread's release does not free a guard it does not hold.
    std::thread([&] { releaseObj(id); }).join();
    std::thread([&] { otherGot = claimObj(id, 50) != nullptr; }).join();
    EXPECT_FALSE(otherGot);

    releaseObj(id);
    // The guard is free now. The thread that claims it also has to release it, since a release
    // from the main thread would have no effect and the deletion below would wait.
    std::thread([&] {
        otherGot = claimObj(id, 1000) != nullptr;
        if (otherGot)
            releaseObj(id);
    }).join();
    EXPECT_TRUE(otherGot);
    deleteAllObjs();
}

TEST(SharedSampleObjects, ClaimTimesOut)
{
    const int id = registerObj(new DataLogObject(false));
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        SampleObjectClaim claim(id, kClaimTimeoutMs);
        // Set after the claim, so that the main thread below cannot get the guard first.
        held = true;
        spinUntil([&] { return done.load(); }, 30000);
    });
    ASSERT_TRUE(spinUntil([&] { return held.load(); }));

    DebugCapture capture;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(claimObj(id, kSummaryClaimTimeoutMs), nullptr);
    // The limit lies below the nominal 1000 ms to leave room for timer tolerance.
    EXPECT_GE(t.elapsed(), 900);
    done = true;
    holder.join();
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), QStringLiteral("claimObj( %1 ): Timeout 1000").arg(id));
    deleteAllObjs();
}

TEST(SharedSampleObjects, DeleteWaitsForTheReader)
{
    const int id = registerObj(new DataLogObject(false));
    DataLogObject *held = claimObj(id, kClaimTimeoutMs);
    ASSERT_NE(held, nullptr);
    held->addSample(DataLogSample());

    DebugCapture capture;
    std::atomic<bool> secondDone{false};
    // Starts as a valid pointer, so that a null at the end shows that the second claim has
    // returned and failed.
    DataLogObject *secondResult = held;
    std::thread second([&] {
        secondResult = claimObj(id, 30000);
        secondDone = true;
    });
    // The second claim must have found the id and be waiting before the deletion starts; otherwise
    // it would fail quietly as an unknown id and the message checked below would not appear.
    ASSERT_TRUE(spinUntil([&] { return claimWaiters(id) == 1; }));

    std::atomic<bool> deleted{false};
    std::atomic<bool> deleteResult{false};
    std::thread deleter([&] {
        deleteResult = deleteAllObjs();
        deleted = true;
    });
    // The deleter counts as a waiter too. By now it has taken the object out of the registry and
    // waits only for the guard.
    ASSERT_TRUE(spinUntil([&] { return claimWaiters(id) == 2; }));
    // The reader still works on its object while the deleter waits.
    EXPECT_FALSE(deleted);
    EXPECT_EQ(held->samples.size(), 1u);
    // Once out of the registry the object cannot be claimed again, not even
    // by the thread that holds its guard.
    EXPECT_EQ(claimObj(id, 10), nullptr);

    // Both waiters can go on now, in either order: the second claim finds the object gone from the
    // registry whichever comes first.
    releaseObj(id);
    deleter.join();
    second.join();
    EXPECT_TRUE(deleteResult);
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(secondResult, nullptr);
    EXPECT_TRUE(capture.lines().contains(
        QStringLiteral("claimObj( %1 ): data object was deleted between checking and locking the guarding mutex.")
            .arg(id)));
    EXPECT_EQ(claimObj(id, 10), nullptr);
}

TEST(SharedSampleObjects, WriterAndReadersShareObjects)
{
    // The logger's thread stores samples while GUI-side readers select
    // windows and the objects are replaced now and then; the thread checker
    // watches the hand-over of every guard.
    std::atomic<int> idA{registerObj(new DataLogObject(false))};
    std::atomic<bool> stop{false};
    const QDateTime base = QDateTime::currentDateTime();
    std::thread writer([&] {
        for (int i = 0; i < 4000; ++i) {
            // Replaces the object at i = 999, 1999, 2999 and 3999. Only this thread deletes, so
            // its own claim below uses a current id.
            if (i % 1000 == 999) {
                deleteAllObjs();
                idA = registerObj(new DataLogObject(false));
            }
            SampleObjectClaim claim(idA, kClaimTimeoutMs);
            if (!claim)
                continue;
            DataLogSample s;
            s.setValue(base.addMSecs(i), float(i));
            claim->addSample(s);
        }
        stop = true;
    });
    std::atomic<int> selections{0};
    auto reader = [&] {
        while (!stop) {
            // The id may be deleted between reading idA and claiming it. The claim is then empty
            // and the loop reads idA again.
            SampleObjectClaim claim(idA, kClaimTimeoutMs);
            if (!claim)
                continue;
            std::vector<DataLogSample> out;
            TimeInterval shown;
            // The window of 20 seconds covers all samples, which lie 1 ms apart.
            claim->selectValues(out, 1.0, TimeInterval(base, base.addMSecs(20000)), -1, 1000, shown);
            // Five steps apart, but for the end sample.
            for (std::size_t k = 1; k + 1 < out.size(); ++k)
                EXPECT_GE(out[k].msecs - out[k - 1].msecs, 5);
            selections++;
        }
    };
    std::thread r1(reader);
    std::thread r2(reader);
    writer.join();
    r1.join();
    r2.join();
    // Without this the test would also pass if no reader had ever got hold of an object.
    EXPECT_GT(selections.load(), 0);
    deleteAllObjs();
}

TEST(SharedSampleObjects, SharedIdsListText)
{
    EXPECT_EQ(sharedIdsListText({}), QString());
    QMap<QString, int> ids;
    ids.insert(QStringLiteral("002.6041h.00h"), 12);
    ids.insert(QStringLiteral("001.6064h.00h"), 3);
    const QString text = sharedIdsListText(ids);
    // The lines are sorted by id because QMap keeps its keys in order, not because of the order of
    // insertion.
    EXPECT_EQ(text, QStringLiteral("001.6064h.00h,3\n002.6041h.00h,12\n"));
    EXPECT_EQ(parseSharedIdsList(text), ids);

    // The first line of an id wins; empty lines and broken numbers.
    const QMap<QString, int> read =
        parseSharedIdsList(QStringLiteral("001.6064h.00h,3\n\n001.6064h.00h,7\n002.6041h.00h,x\n"));
    // The opposite of samplingConfigsFromText(), where the later line wins.
    EXPECT_EQ(read.value(QStringLiteral("001.6064h.00h")), 3);
    // The fallback of -1 tells a stored 0 from an id that was dropped: a broken number keeps its
    // id.
    EXPECT_EQ(read.value(QStringLiteral("002.6041h.00h"), -1), 0);
    EXPECT_EQ(read.size(), 2);
}
