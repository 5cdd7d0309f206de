#pragma once
// TorkBatchedLog: lines for a log view, appended in one batch at most every
// FlushIntervalMs instead of one by one, so that a fast stream of lines
// costs the GUI thread one append per interval. What waits for the next
// batch is bounded: past the bound the oldest waiting lines are dropped,
// and the batch begins with a line that says how many.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>

class QPlainTextEdit;

class TorkBatchedLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 100;

    // The view keeps its own line limit; waiting lines beyond it would be
    // cut at once anyway, so it is a sensible maxWaiting. maxWaitingChars
    // (0: none) bounds the characters waiting as well, so that a flood of
    // long lines cannot make one batch that keeps the view in text layout.
    TorkBatchedLog(QPlainTextEdit *view, int maxWaiting, QObject *parent = nullptr, int maxWaitingChars = 0);

    // A line, with a time stamp in front when asked for.
    void append(const QString &line, bool withTimeStamp);
    // Appends what waits now.
    void flush();

    int waiting() const { return int(m_waiting.size()); }
    int maxWaiting() const { return m_maxWaiting; }
    // Lines dropped since construction (for tests and diagnosis).
    qint64 droppedTotal() const { return m_droppedTotal; }
    QTimer *timer() { return &m_timer; }

signals:
    // After each batch, so that the owner can keep the view at its end.
    void flushed();

private:
    QPointer<QPlainTextEdit> m_view;
    int m_maxWaiting;
    int m_maxWaitingChars;
    std::deque<QString> m_waiting;
    qint64 m_waitingChars = 0;
    qint64 m_dropped = 0;
    qint64 m_droppedTotal = 0;
    QTimer m_timer;
};
