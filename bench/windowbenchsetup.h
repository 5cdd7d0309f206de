#pragma once
// The set-up of a benchmark that runs the real main window (the flood
// benchmarks): offscreen unless a platform is set, home and settings in a
// temporary folder of the benchmark's, no questions to a person, then the
// program's style, a console prompt, its types and its program folder; and
// the watch of how long the window's thread went without answering.
#include "app/prompt/torkprompt.h"
#include "app/torkconsoleprompt.h"
#include "app/torkwintypes.h"
#include "core/torkmessage.h"
#include "project/config/appresources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QStyleFactory>
#include <QTimer>

// Before the application object is made.
inline void prepareWindowBenchEnvironment(const QString &home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("TORKWIN_NONINTERACTIVE", "1");
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
}

// Once the application object exists.
inline void setUpWindowBenchProgram(const QString &programFolder)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
    static TorkConsolePrompt prompt;
    setTorkPrompt(&prompt);
    registerTorkwinTypes();
    TorkConfigInternal::setProgramFolder(programFolder);
}

// A 10 ms timer in the window's thread: the longest time between two of its
// ticks is the window's longest stall. Stalls over 50 ms are listed with the
// time since start() at which they ended.
class WindowStallWatch : public QObject
{
public:
    WindowStallWatch()
    {
        m_tick.setInterval(10);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            const qint64 gap = now - m_lastTick;
            m_longestGap = qMax(m_longestGap, gap);
            if (gap > 50)
                m_longStalls << QStringLiteral("%1 ms at %2 s").arg(gap).arg(now / 1000.0, 0, 'f', 2);
            m_lastTick = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastTick = 0;
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    qint64 longestGap() const { return m_longestGap; }
    const QStringList &longStalls() const { return m_longStalls; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_lastTick = 0;
    qint64 m_longestGap = 0;
    QStringList m_longStalls;
};
