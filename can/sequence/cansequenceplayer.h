#pragma once
// One play of a send sequence, line by line, apart from the module that
// plays it: the CAN interface module's Playing state owns one for each
// play, calls step() every cycle, passes it every received frame and the
// skip and back commands, and takes the frames it sends through a hook.
// The fuzz target runs whole sequences through it the same way.
//
// Lines ("send", "wait", "delay", "do", "loop [until found]", comments
// starting with ";", "#" or "//", anything else a script statement) are
// trimmed and lower-cased first. A "send" and a comment go on to the next
// line in the same step; every other line ends the step.
//
// The script engine is the play's own. A script that runs long (a loop
// that never ends) would hold the module thread, so a ScriptCancelGuard
// asks cancelRequested while it runs and aborts it when that says so; a
// "send" whose macros were aborted sends nothing.
#include "can/sequence/scriptcancelguard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRegExp>
#include <QScriptEngine>
#include <QStringList>

#include <functional>
#include <vector>

class CanSequencePlayer
{
public:
    struct Hooks {
        // A frame record a "send" line made, to be transmitted.
        std::function<void(const QByteArray &frame)> sendFrame;
        // The line about to run (0-based), for the line display.
        std::function<void(int line)> reportLine;
        // Asked while a script runs long: true aborts it. Empty: never.
        std::function<bool()> cancelRequested;
        // Milliseconds of a steady clock for delays and time-outs; empty:
        // the real one.
        std::function<qint64()> clockMs;
    };
    // How often a long-running script asks cancelRequested.
    static constexpr int DefaultCancelCheckMs = ScriptCancelGuard::DefaultCheckMs;

    explicit CanSequencePlayer(Hooks hooks, int cancelCheckMs = DefaultCancelCheckMs);
    CanSequencePlayer(const CanSequencePlayer &) = delete;
    CanSequencePlayer &operator=(const CanSequencePlayer &) = delete;

    QScriptEngine &engine() { return m_engine; }
    // Evaluates the play script (variables for the lines).
    void runScript(const QString &text);
    // The sequence text, split at newlines (empty lines kept); the first
    // line is next.
    void start(const QString &sequence);
    // One cycle of the player; false when the lines have run out (the
    // play ends).
    bool step();
    // The skip and back commands: false when there is no next / previous
    // line (nothing changes then).
    bool skip();
    bool back();
    // A received frame's line (identifier, length and data fields) for a
    // pending "wait".
    void matchFrame(const QString &frameLine);

    // True once a script was aborted on request.
    bool cancelled() const { return m_cancelGuard.cancelled(); }
    int currentLine() const { return m_currentLine; }
    int lineCount() const { return m_lines.size(); }
    bool waiting() const { return m_waiting; }
    bool found() const { return m_found; }
    int loopDepth() const { return int(m_loopStack.size()); }

private:
    qint64 now() const;
    bool delayElapsed() const;
    void armTimeout(int timeoutMs);
    void sendLine(const QString &arguments);
    void waitLine(const QString &arguments);

    Hooks m_hooks;
    QScriptEngine m_engine;
    ScriptCancelGuard m_cancelGuard;
    QElapsedTimer m_clock;

    QStringList m_lines;
    int m_currentLine = 0;
    std::vector<int> m_loopStack; // indices of "do" lines
    qint64 m_waitStart = 0;
    bool m_timeoutArmed = false;
    int m_timeout = 0;
    bool m_waiting = false;
    bool m_found = false;
    QRegExp m_waitPattern;
};
