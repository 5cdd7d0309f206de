/*
 * Ties a repeating timer to the engine's event processing, so that a cancel predicate is asked
 * during an evaluation and can abort it.
 */
#include "can/sequence/scriptcancelguard.h"

#include <QScriptEngine>

ScriptCancelGuard::ScriptCancelGuard(QScriptEngine &engine, std::function<bool()> cancelRequested, int checkMs)
    : m_engine(engine), m_cancelRequested(std::move(cancelRequested))
{
    // Without a predicate the engine's interval stays untouched and no timer runs.
    if (!m_cancelRequested)
        return;
    m_engine.setProcessEventsInterval(checkMs);
    m_timer.setInterval(checkMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { check(); });
    m_timer.start();
}

void ScriptCancelGuard::check()
{
    if (!m_engine.isEvaluating() || !m_cancelRequested())
        return;
    m_cancelled = true;
    m_engine.abortEvaluation();
}
