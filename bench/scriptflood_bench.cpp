// An automation script that floods the real program with output: the main
// window with a project of one automation module, its panel open, and a
// script that prints many lines (or a long text without a line feed) as
// fast as Python goes. Prints the time until the last line shows in the
// panel, the longest time the window's thread did not answer (a 10 ms
// timer in it) and the memory.
//
//   bench_scriptflood [lines]     print that many lines (default 100000)
//   bench_scriptflood nolf [MB]   write that many MB without a line feed
//                                 (1000 characters a write, default 15)
//   ... editor                    the module's script editor is open too
//                                 (its StdOut view must show the last line)
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; home and settings
// go to a temporary folder.
#include "app/panel/torkbatchedlog.h"
#include "app/torkwin.h"
#include "app/torkwinmain.h"
#include "core/torkmessage.h"
#include "core/torkmodule.h"
#include "project/config/appresources.h"
#include "project/torkwinproject.h"
#include "scripting/torkcontentautomation.h"
#include "scripting/torkcontentpythoneditor.h"
#include "support/remotefloodpeer.h"
#include "windowbenchsetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The script prints this text last, and shows() looks for it at the end of a line, since in a nolf
// run it follows the x characters on the same line.
const char kDone[] = "flood done";

// Fills both placeholders in one arg() call, so a "%2" inside the path stays as it is. Escaping
// keeps the XML well formed when the path holds & or <.
QByteArray projectText(const QString &scriptPath, bool withEditor)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<TorkwinProject>
 <projectinfo>noupdate</projectinfo>
 <module type="project" label="Bench">
  <module type="automation" label="Auto">
   <properties>
    <ScriptFileName>%1</ScriptFileName>
   </properties>%2
  </module>
 </module>
</TorkwinProject>
)")
        .arg(scriptPath.toHtmlEscaped(),
             withEditor ? QStringLiteral("\n   <module type=\"automation_python\" label=\"Script Editor\"/>")
                        : QString())
        .toUtf8();
}

// The measurement, run inside the window's event loop.
class Flood : public QObject
{
public:
    Flood(Torkwin *window, const QString &what, bool withEditor)
        : m_window(window),
          m_what(what),
          m_withEditor(withEditor)
    {
        // Starts at construction, since openPanel() counts its 20 s limit from here; the flood
        // itself is timed from m_started. The sampling timer is just set up here and runs from
        // begin() on.
        m_clock.start();
        m_sample.setInterval(20);
        connect(&m_sample, &QTimer::timeout, this, &Flood::sample);
        QTimer::singleShot(0, this, &Flood::openPanel);
    }

private:
    void openPanel()
    {
        // Each try selects the panel again and searches the map until the cast finds one. A
        // QPointer whose panel is gone gives null, which qobject_cast passes on as null.
        m_window->selectPanel(QStringLiteral("Auto"));
        for (const QPointer<TorkPanel> &p : m_window->project()->panelMap())
            if (auto *panel = qobject_cast<TorkContentAutomation *>(p.data()))
                m_panel = panel;
        if (!m_panel) {
            if (m_clock.elapsed() > 20000)
                return finish(QStringLiteral("the automation panel did not open"));
            QTimer::singleShot(20, this, &Flood::openPanel);
            return;
        }
        m_log = m_panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"));
        if (m_withEditor) {
            m_window->selectPanel(QStringLiteral("Auto - Script Editor"));
            for (const QPointer<TorkPanel> &p : m_window->project()->panelMap())
                if (auto *editor = qobject_cast<TorkContentPythonEditor *>(p.data()))
                    m_editorOut = editor->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStdOut"));
            if (!m_editorOut)
                return finish(QStringLiteral("the script editor did not open"));
        }
        // Let the window settle, then start.
        QTimer::singleShot(500, this, &Flood::begin);
    }

    void begin()
    {
        // The memory baseline is read before the script runs, and both watches start before Play,
        // so a stall or a peak caused by the start of the run is counted too.
        m_startKb = processStatusKb("VmRSS:");
        m_stalls.start();
        m_sample.start();
        m_started = m_clock.elapsed();
        m_panel->on_actionPlay_triggered();
    }

    static bool shows(const QPlainTextEdit *view)
    {
        if (!view)
            return false;
        // The info texts of the run's end may follow the last line.
        QTextBlock block = view->document()->lastBlock();
        // Looks at no more than the last four blocks, so three lines may follow the marker and the
        // check stays short however long the log grows. It runs in the window's thread at each
        // sample, where a full scan could itself cause stalls.
        for (int i = 0; i < 4 && block.isValid(); ++i, block = block.previous()) {
            if (block.text().endsWith(QLatin1String(kDone)))
                return true;
        }
        return false;
    }
    // Without the editor m_editorOut is null and shows() would give false, so that view counts
    // only when it was asked for.
    bool lastLineShown() const { return shows(m_log) && (!m_withEditor || shows(m_editorOut)); }

    void sample()
    {
        // Updated before the end check, so the tick that finds the last line counts too. Peaks
        // between two ticks are not seen here; for the memory, VmHWM in the report covers them.
        m_longestWaiting = qMax(m_longestWaiting, m_panel->logBatch()->waiting());
        m_peakKb = qMax(m_peakKb, processStatusKb("VmRSS:"));
        if (lastLineShown())
            return finish(QString());
        if (m_clock.elapsed() - m_started > 900000)
            return finish(QStringLiteral("the last line did not show within 15 minutes"));
    }

    void finish(const QString &error)
    {
        // Both watches stop and the time is taken before the one second pause, so neither the
        // pause nor the report adds to the results. With the timer stopped, no later tick calls
        // finish() again.
        m_stalls.stop();
        m_sample.stop();
        const double seconds = (m_clock.elapsed() - m_started) / 1000.0;
        // The lambda holds its own copy of the error text, because the string behind the reference
        // may be gone by the time it runs.
        QTimer::singleShot(1000, this, [this, error, seconds] {
            const long endKb = processStatusKb("VmRSS:");
            std::printf("script output flood: %s, Automation panel%s open\n", qPrintable(m_what),
                        m_withEditor ? " and script editor" : "");
            if (!error.isEmpty())
                std::printf("  FAILED: %s\n", qPrintable(error));
            std::printf("  last line:     shown after %.2f s\n", seconds);
            std::printf("  window:        longest stall %lld ms (a 10 ms timer in the GUI thread)\n",
                        static_cast<long long>(m_stalls.longestGap()));
            std::printf("  stalls > 50 ms: %lld%s%s\n", static_cast<long long>(m_stalls.longStalls().size()),
                        m_stalls.longStalls().isEmpty() ? "" : ": ",
                        qPrintable(m_stalls.longStalls().mid(0, 12).join(QStringLiteral(", "))));
            std::printf("  waiting:       at most %d log lines for the panel (bound %d, %lld dropped)\n",
                        m_longestWaiting, TorkContentAutomation::MaxBatchLines,
                        static_cast<long long>(m_panel ? m_panel->logBatch()->droppedTotal() : 0));
            // The values are in kB: 204800 before and a sampled peak of 256000 print as 200.0 MB,
            // 250.0 MB and a growth of 50.0 MB.
            std::printf("  memory:        %.1f MB before, peak %.1f MB during (growth %.1f MB), %.1f MB after "
                        "(process peak %.1f MB)\n",
                        m_startKb / 1024.0, m_peakKb / 1024.0, (m_peakKb - m_startKb) / 1024.0, endKb / 1024.0,
                        processStatusKb("VmHWM:") / 1024.0);
            std::fflush(stdout);
            m_window->project()->setModified(false);
            QApplication::exit(error.isEmpty() ? 0 : 1);
        });
    }

    Torkwin *m_window;
    QString m_what;
    bool m_withEditor;
    QPlainTextEdit *m_editorOut = nullptr;
    QElapsedTimer m_clock;
    WindowStallWatch m_stalls;
    QTimer m_sample;
    qint64 m_started = 0;
    TorkContentAutomation *m_panel = nullptr;
    QPlainTextEdit *m_log = nullptr;
    int m_longestWaiting = 0;
    long m_startKb = 0;
    long m_peakKb = 0;
};

} // namespace

int main(int argc, char **argv)
{
    bool withEditor = false;
    // The word is taken off the end first, so the parsing below sees the same positions with and
    // without it: "nolf 20 editor" leaves argc 3 and count 20, and "editor" alone leaves the
    // default of 100000 lines.
    if (argc > 1 && std::strcmp(argv[argc - 1], "editor") == 0) {
        withEditor = true;
        --argc;
    }
    const bool noLineFeed = argc > 1 && std::strcmp(argv[1], "nolf") == 0;
    const int countArg = noLineFeed ? 2 : 1;
    const int count = argc > countArg ? std::max(1, std::atoi(argv[countArg])) : (noLineFeed ? 15 : 100000);
    // Declared before the application object, so the folder is removed after that is gone. The
    // environment has to be prepared before QApplication, which chooses its platform plugin while
    // it is constructed.
    QTemporaryDir home;
    prepareWindowBenchEnvironment(home.path());
    QApplication app(argc, argv);
    setUpWindowBenchProgram(QStringLiteral(TORKWIN_BIN_DIR));

    const QString scriptPath = home.path() + QStringLiteral("/flood.py");
    QString script;
    QString what;
    if (noLineFeed) {
        // Makes count * 1000 writes of 1000 characters: 15 gives 15000 writes, 15 million
        // characters in one line.
        script = QStringLiteral("import sys\nfor i in range(%1):\n    sys.stdout.write('x' * 1000)\nprint('%2')\n")
                     .arg(count * 1000)
                     .arg(QLatin1String(kDone));
        what = QStringLiteral("%1 MB written without a line feed").arg(count);
    } else {
        script = QStringLiteral("for i in range(%1):\n    print('line %d of the flood' % i)\nprint('%2')\n")
                     .arg(count)
                     .arg(QLatin1String(kDone));
        what = QStringLiteral("%1 printed lines").arg(count);
    }
    QFile scriptFile(scriptPath);
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script.toUtf8()) < 0)
        return 1;
    scriptFile.close();

    const QString projectPath = home.path() + QStringLiteral("/flood.torkpro");
    QFile file(projectPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(projectText(scriptPath, withEditor)) < 0)
        return 1;
    file.close();

    // Lives outside the callback, since the measurement goes on in the event loop long after the
    // callback has returned.
    std::unique_ptr<Flood> flood;
    return runTorkwin({}, [&](Torkwin *window) {
        if (!window->openProject(projectPath)) {
            std::printf("cannot open the project\n");
            // exit() does nothing while no event loop runs, so the call is posted to be made from
            // the loop.
            QTimer::singleShot(0, [] { QApplication::exit(1); });
            return;
        }
        flood = std::make_unique<Flood>(window, what, withEditor);
    });
}
