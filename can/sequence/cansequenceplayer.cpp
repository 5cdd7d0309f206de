/*
 * Plays a sequence without blocking on a "wait" or "delay": the line leaves m_waiting or
 * m_timeoutArmed set, and later calls to step() check it again. matchFrame, skip and back change
 * this state between steps. start() must come before step(); it resets the lines and loops but
 * keeps the script engine, so variables from runScript or earlier lines remain.
 */
#include "can/sequence/cansequenceplayer.h"

#include "can/frame/canframe.h"
#include "can/sequence/canmacros.h"

// m_hooks is declared before m_cancelGuard and so initialised first; the guard must read m_hooks,
// as the parameter has been moved from.
CanSequencePlayer::CanSequencePlayer(Hooks hooks, int cancelCheckMs)
    : m_hooks(std::move(hooks)), m_cancelGuard(m_engine, m_hooks.cancelRequested, cancelCheckMs)
{
    m_clock.start();
}

qint64 CanSequencePlayer::now() const
{
    return m_hooks.clockMs ? m_hooks.clockMs() : m_clock.elapsed();
}

void CanSequencePlayer::runScript(const QString &text)
{
    evaluateScript(m_engine, text);
}

void CanSequencePlayer::start(const QString &sequence)
{
    m_lines = sequence.split(QLatin1Char('\n'));
    m_currentLine = 0;
    m_waiting = false;
    m_timeoutArmed = false;
    m_found = false;
    m_loopStack.clear();
}

bool CanSequencePlayer::delayElapsed() const
{
    return m_timeoutArmed && now() - m_waitStart >= m_timeout;
}

void CanSequencePlayer::armTimeout(int timeoutMs)
{
    m_timeout = timeoutMs;
    m_timeoutArmed = false;
    // Zero or less leaves the timer unarmed: a "wait" then has no time-out and goes on until a
    // match, skip or back.
    if (m_timeout > 0) {
        m_timeoutArmed = true;
        m_waitStart = now();
    }
}

bool CanSequencePlayer::skip()
{
    if (m_currentLine >= m_lines.size() - 1)
        return false;
    // A timer left armed would be taken by a following "delay" line as its own.
    m_waiting = false;
    m_timeoutArmed = false;
    if (m_hooks.reportLine)
        m_hooks.reportLine(++m_currentLine);
    return true;
}

bool CanSequencePlayer::back()
{
    if (m_currentLine <= 0)
        return false;
    m_waiting = false;
    m_timeoutArmed = false;
    if (m_hooks.reportLine)
        m_hooks.reportLine(--m_currentLine);
    return true;
}

void CanSequencePlayer::matchFrame(const QString &frameLine)
{
    if (!m_waiting)
        return;
    if (m_waitPattern.exactMatch(frameLine)) {
        m_waiting = false;
        m_timeoutArmed = false;
        m_found = true;
    }
}

void CanSequencePlayer::sendLine(const QString &arguments)
{
    QString text = arguments;
    // A macro left unexpanded, an aborted script or text that is no frame drops the line; step()
    // still moves past it.
    if (!evaluateCanMacros(m_engine, text) || cancelled())
        return;
    QByteArray bytes;
    if (!canFrameFromText(text, bytes))
        return;
    if (m_hooks.sendFrame)
        m_hooks.sendFrame(bytes);
}

void CanSequencePlayer::waitLine(const QString &arguments)
{
    QString text = arguments;
    evaluateCanMacros(m_engine, text);
    m_waiting = true;
    // Fields 0 to 2 are the pattern, field 3 the time-out: "605h,8,43*,500" waits up to 500 ms for
    // "605h,8,43*".
    m_waitPattern = QRegExp(text.section(QLatin1Char(','), 0, 2), Qt::CaseInsensitive, QRegExp::Wildcard);
    armTimeout(evaluateScriptInt32(m_engine, text.section(QLatin1Char(','), 3, 3)));
}

bool CanSequencePlayer::step()
{
    if (m_waiting) {
        // The line index already points past the "wait", so a time-out only clears the state; the
        // next step runs that line, with m_found unchanged.
        if (delayElapsed()) {
            m_waiting = false;
            m_timeoutArmed = false;
        }
        return true;
    }
    if (m_currentLine >= m_lines.size())
        return false;
    while (m_currentLine < m_lines.size()) {
        if (m_hooks.reportLine)
            m_hooks.reportLine(m_currentLine);
        const QString line = m_lines.at(m_currentLine).trimmed().toLower();
        const int blank = line.indexOf(QLatin1Char(' '));
        const QString command = blank < 0 ? line : line.left(blank);
        const QString arguments = blank < 0 ? QString() : line.mid(blank + 1).trimmed();

        if (command == QLatin1String("delay")) {
            // A delay takes at least two steps: the first arms the timer and stays on the line,
            // later ones check it.
            if (m_timeoutArmed) {
                if (delayElapsed()) {
                    m_timeoutArmed = false;
                    ++m_currentLine;
                }
            } else {
                armTimeout(evaluateScriptInt32(m_engine, arguments));
            }
            return true;
        }
        if (command == QLatin1String("send")) {
            sendLine(arguments);
            ++m_currentLine;
            // Aborted on request: the rest waits for the command's turn.
            if (cancelled())
                return true;
            continue;
        }
        if (command == QLatin1String("wait")) {
            waitLine(arguments);
            ++m_currentLine;
            return true;
        }
        if (command == QLatin1String("do")) {
            m_found = false;
            m_loopStack.push_back(m_currentLine);
            ++m_currentLine;
            return true;
        }
        if (command == QLatin1String("loop")) {
            ++m_currentLine;
            if (!m_loopStack.empty()) {
                const int doLine = m_loopStack.back();
                m_loopStack.pop_back();
                // The jump goes to the "do" itself, which pushes its index again and clears
                // m_found, so the pop above keeps the depth the same on each pass.
                if (!(arguments == QLatin1String("until found") && m_found))
                    m_currentLine = doLine;
            }
            return true;
        }
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1String("//"))) {
            ++m_currentLine;
            continue;
        }
        evaluateScript(m_engine, line);
        ++m_currentLine;
        return true;
    }
    // Reached when the sequence ended in "send" or comment lines; the next step returns false.
    return true;
}
