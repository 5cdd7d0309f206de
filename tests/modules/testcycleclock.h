#pragma once
// A clock for the test cycle module that a test moves on by hand. Without
// real time it stands still between moves, so a test steps a whole run
// through its prescribed waits of seconds in a few hundred module turns;
// with real time it runs like the real clock and a move skips a fixed wait.
// The date and time follow the clock from a settable base. Its time is
// atomic: the test thread moves it, the module thread reads it.
#include "modules/torktestcycleclock.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <atomic>
#include <mutex>

class TestCycleTestClock : public TorkTestCycleClock
{
public:
    // With real time the date starts at the present one; otherwise at a
    // fixed base.
    explicit TestCycleTestClock(bool realTime = false) : m_realTime(realTime)
    {
        m_real.start();
        if (realTime)
            m_base = QDateTime::currentDateTime();
    }

    // Counts the reads: the module reads once per turn (and while it sleeps).
    qint64 nowMs() override
    {
        m_reads.fetch_add(1);
        return peekMs();
    }
    QDateTime currentDateTime() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_base.addMSecs(peekMs());
    }

    // The time without counting a read.
    qint64 peekMs() const { return m_offset.load() + (m_realTime ? m_real.elapsed() : 0); }
    void advance(qint64 ms) { m_offset.fetch_add(ms); }
    int reads() const { return m_reads.load(); }
    void setBase(const QDateTime &base)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_base = base;
    }

private:
    const bool m_realTime;
    QElapsedTimer m_real;
    std::atomic<qint64> m_offset{0};
    std::atomic<int> m_reads{0};
    std::mutex m_mutex;
    QDateTime m_base{QDate(2024, 5, 3), QTime(14, 7, 50)};
};
