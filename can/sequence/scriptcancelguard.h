#pragma once
// Lets a script that runs long give way: while the engine evaluates for
// longer than the check interval, it lets its thread's events in (a short
// script never does), and a timer among them asks cancelRequested; when
// that says so the evaluation is aborted. Made and used in the thread that
// evaluates. A loop inside one built-in function (not script code) never
// lets events in and cannot be aborted this way.
#include <QTimer>

#include <functional>

class QScriptEngine;

class ScriptCancelGuard
{
public:
    // How often a long-running script asks cancelRequested.
    static constexpr int DefaultCheckMs = 100;

    ScriptCancelGuard(QScriptEngine &engine, std::function<bool()> cancelRequested, int checkMs = DefaultCheckMs);
    ScriptCancelGuard(const ScriptCancelGuard &) = delete;
    ScriptCancelGuard &operator=(const ScriptCancelGuard &) = delete;

    // True once an evaluation was aborted on request, until clear().
    bool cancelled() const { return m_cancelled; }
    void clear() { m_cancelled = false; }

private:
    void check();

    QScriptEngine &m_engine;
    std::function<bool()> m_cancelRequested;
    QTimer m_timer;
    bool m_cancelled = false;
};
