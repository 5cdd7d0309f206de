#include "app/panel/torkbatchedlog.h"

#include "project/files/filehelpers.h"

#include <QPlainTextEdit>

TorkBatchedLog::TorkBatchedLog(QPlainTextEdit *view, int maxWaiting, QObject *parent)
    : QObject(parent),
      m_view(view),
      m_maxWaiting(qMax(1, maxWaiting))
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
    // Once lines are dropped, the note that says so takes one place.
    const bool dropping = m_dropped > 0 || int(m_waiting.size()) > m_maxWaiting;
    const int room = dropping ? m_maxWaiting - 1 : m_maxWaiting;
    while (int(m_waiting.size()) > room) {
        m_waiting.pop_front();
        ++m_dropped;
        ++m_droppedTotal;
    }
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
    if (m_view)
        m_view->appendPlainText(batch);
    emit flushed();
}
