/*
 * Collects log lines in a queue and hands them to the view as one text when a single-shot timer
 * fires. Appending starts the timer and trims the queue; flushing empties it and resets the counts
 * for the next batch. The character count must follow each push and pop, since the bound is
 * checked against it.
 */
#include "app/panel/torkbatchedlog.h"

#include "project/files/filehelpers.h"

#include <QPlainTextEdit>

TorkBatchedLog::TorkBatchedLog(QPlainTextEdit *view, int maxWaiting, QObject *parent, int maxWaitingChars)
    : QObject(parent),
      m_view(view),
      m_maxWaiting(qMax(1, maxWaiting)),
      m_maxWaitingChars(qMax(0, maxWaitingChars))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(FlushIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TorkBatchedLog::flush);
}

void TorkBatchedLog::append(const QString &line, bool withTimeStamp)
{
    if (line.isEmpty())
        return;
    m_waiting.push_back(withTimeStamp ? currentTimeStamp() + QLatin1Char(' ') + line : line);
    m_waitingChars += m_waiting.back().size();
    const auto overCharBound = [this] { return m_maxWaitingChars > 0 && m_waitingChars > m_maxWaitingChars; };
    // Once lines are dropped, the note that says so takes one place.
    const bool dropping = m_dropped > 0 || int(m_waiting.size()) > m_maxWaiting || overCharBound();
    // With a limit of 3, a fourth line drops two: the note and the two newest lines then make
    // three. A single line over the character bound is still kept.
    const int room = dropping ? m_maxWaiting - 1 : m_maxWaiting;
    // The newest line always stays.
    while (m_waiting.size() > 1 && (int(m_waiting.size()) > room || overCharBound())) {
        m_waitingChars -= m_waiting.front().size();
        m_waiting.pop_front();
        ++m_dropped;
        ++m_droppedTotal;
    }
    // A running timer is not restarted, or a steady stream would put the flush off forever.
    if (!m_timer.isActive())
        m_timer.start();
}

void TorkBatchedLog::flush()
{
    m_timer.stop();
    if (m_waiting.empty() && m_dropped == 0)
        return;
    QString batch;
    if (m_dropped > 0) {
        batch =
            currentTimeStamp() + QLatin1Char(' ') + tr("%1 log lines dropped, the log cannot keep up").arg(m_dropped);
        m_dropped = 0;
    }
    for (const QString &line : m_waiting) {
        if (!batch.isEmpty())
            batch += QLatin1Char('\n');
        batch += line;
    }
    m_waiting.clear();
    m_waitingChars = 0;
    // If the view is gone the batch is discarded, but the queue is emptied all the same.
    if (m_view)
        m_view->appendPlainText(batch);
    emit flushed();
}
