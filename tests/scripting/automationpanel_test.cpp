// The automation panel offscreen, through its real widgets.
#include "app/panel/torkbatchedlog.h"
#include "project/model/torkdommodel.h"
#include "scripting/torkcontentautomation.h"
#include "support/lonepanel.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Finds the panel's widgets by object name and feeds it messages through in(), as if they came
// from its module. What the panel sends out is read back from the list of sent texts.
class AutomationPanel : public LonePanelTest<TorkContentAutomation>
{
protected:
    void SetUp() override
    {
        // The base class has to set up the panel first, as the lookups below search in it.
        LonePanelTest::SetUp();
        play = panel->findChild<QAction *>(QStringLiteral("actionPlay"));
        stop = panel->findChild<QAction *>(QStringLiteral("actionStop"));
        state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
        log = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"));
        // A name that is not found gives a null pointer. A fatal failure in SetUp keeps the test
        // body from running, so the tests can use these pointers unchecked.
        ASSERT_TRUE(play && stop && state && log);
    }

    void expectIdle() { expectStartStop(play, stop, false); }
    void expectRunning() { expectStartStop(play, stop, true); }
    // An empty log gives one empty line, not an empty list.
    QStringList lines() const { return log->toPlainText().split(QLatin1Char('\n')); }

    // This and the pointers below refer to children of the panel and are valid only as long as it
    // exists.
    QAction *play = nullptr;
    QAction *stop = nullptr;
    QLineEdit *state = nullptr;
    QPlainTextEdit *log = nullptr;
};

// Matches the time in front of a line with its trailing blank, as in "2021-01-01 10:00:00.000 ".
const QRegularExpression kStamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));

TEST_F(AutomationPanel, Form)
{
    EXPECT_EQ(panel->objectName(), QStringLiteral("TorkContentAutomationClass"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentAutomation"));
    EXPECT_EQ(panel->size(), QSize(435, 424));
    EXPECT_EQ(play->text(), QStringLiteral("Start"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Start automation script (F5)"));
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    EXPECT_EQ(stop->toolTip(), QStringLiteral("Stop automation script (Esc)"));
    EXPECT_TRUE(play->isCheckable());
    EXPECT_TRUE(stop->isCheckable());
    auto *bar = panel->findChild<QToolBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(state->isEnabled());
    EXPECT_TRUE(state->isReadOnly());
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->maximumBlockCount(), 1000);
    EXPECT_FALSE(log->centerOnScroll());
    expectIdle();
    // Building the panel sends nothing; its first requests go out in setupContent().
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(AutomationPanel, ActionsAndKeys)
{
    play->trigger();
    // The idle panel has Stop disabled, and a disabled action ignores trigger().
    stop->setEnabled(true);
    stop->trigger();
    EXPECT_EQ(sent, (QStringList{"TM_SCRIPT_CONTROL:TS_REQUEST:1", "TM_SCRIPT_CONTROL:TS_REQUEST:0"}));
    sent.clear();

    // The keys work with the focus in a child widget.
    panel->show();
    // Shortcuts work only in the active window, so the test waits until the panel is active.
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    log->setFocus();
    ASSERT_TRUE(waitUntil([&] { return log->hasFocus(); }));
    QTest::keyClick(log, Qt::Key_F5);
    QTest::keyClick(log, Qt::Key_Escape);
    EXPECT_EQ(sent, (QStringList{"TM_SCRIPT_CONTROL:TS_REQUEST:1", "TM_SCRIPT_CONTROL:TS_REQUEST:0"}));
}

TEST_F(AutomationPanel, StatusTable)
{
    // The colour does not tell whether a script runs: 10000 and 2500 share the same red, but only
    // 2500 counts as running. Zero, negative values and 10000 are idle. Neighbouring rows differ,
    // because a repeated value is ignored.
    const struct {
        int status;
        const char *style;
        bool running;
    } rows[] = {
        {1000, "background-color: #FEE600; color:black", true},
        {1, "background-color: #5EBE37; color:black", true},
        {10000, "background-color: #FF6052; color:black", false},
        {0, "color:black", false},
        {-5, "background-color: #5EBE37; color:black", false},
        {2500, "background-color: #FF6052; color:black", true},
    };
    for (const auto &row : rows) {
        in(TM_STATUS, TS_INFO, row.status);
        EXPECT_EQ(state->styleSheet(), QString::fromLatin1(row.style)) << row.status;
        if (row.running)
            expectRunning();
        else
            expectIdle();
    }
    // The same value again changes nothing.
    state->setStyleSheet(QString());
    // The style and the button are put out of step with the status on purpose, so that applying
    // 2500 a second time would show.
    play->setEnabled(false);
    in(TM_STATUS, TS_ANSWER, 2500);
    EXPECT_TRUE(state->styleSheet().isEmpty());
    EXPECT_FALSE(play->isEnabled());
    // Requests are not states.
    in(TM_STATUS, TS_REQUEST, 0);
    // The 0 in the request differs from the current 2500, so treating it as a state would have
    // changed the style.
    EXPECT_TRUE(state->styleSheet().isEmpty());
}

TEST_F(AutomationPanel, ScriptOutputAndInfoTexts)
{
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdOut:hello: world"));
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdErr:warning"));
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("12,StdErr:Traceback ..."));
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdErr:\n"));
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("Script Started"));
    EXPECT_EQ(state->text(), QStringLiteral("Script Started"));
    // With the cursor at the start, a text too long for the box shows its beginning.
    EXPECT_EQ(state->cursorPosition(), 0);
    EXPECT_EQ(state->toolTip(), QStringLiteral("Script Started"));
    // Lines reach the log in batches.
    EXPECT_TRUE(waitUntil([&] { return panel->logBatch()->waiting() == 0; }));
    const QStringList l = lines();
    // Standard error and the traceback show too; a bare line break not.
    ASSERT_EQ(l.size(), 4) << log->toPlainText().toStdString();
    EXPECT_TRUE(kStamped.match(l[0]).hasMatch()) << l[0].toStdString();
    // The colon inside the text must survive: only the "0,StdOut:" in front is cut off.
    EXPECT_TRUE(l[0].endsWith(QLatin1String(" hello: world")));
    EXPECT_TRUE(l[1].endsWith(QLatin1String(" warning")));
    // The script's line number is cut off with the rest of the prefix, so "12," does not appear in
    // the log.
    EXPECT_TRUE(l[2].endsWith(QLatin1String(" Traceback ...")));
    EXPECT_TRUE(l[3].endsWith(QLatin1String(" Script Started")));
}

TEST_F(AutomationPanel, StatusTextsFitTheStatusBox)
{
    // At the panel's own size every status text of the module is shown
    // whole, the busy refusal included.
    panel->show();
    QApplication::processEvents();
    for (const char *text : {"Python is busy with another script.", "Empty script or could not load script",
                             "Python Runtime Error", "Stopped by User", "Script Ended"}) {
        in(TM_INFOTEXT, TS_INFO, QString::fromUtf8(text));
        QApplication::processEvents();
        // The width that is left for text: the box without its text margins and a further 8
        // pixels.
        const int room = state->width() - state->textMargins().left() - state->textMargins().right() - 8;
        EXPECT_LE(state->fontMetrics().horizontalAdvance(QString::fromUtf8(text)), room)
            << text << " in a box " << state->width() << " wide";
    }
}

TEST_F(AutomationPanel, FloodIsBoundedAndTold)
{
    // Far more lines than the log keeps arrive before the window turns:
    // what waits stays within the log's length, and a note tells how many
    // were dropped.
    for (int i = 0; i < 5000; ++i)
        in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdOut:line %1").arg(i));
    EXPECT_LE(panel->logBatch()->waiting(), TorkContentAutomation::MaxBatchLines);
    // Moves the waiting lines into the log at once instead of waiting for the batch's own turn.
    panel->logBatch()->flush();
    EXPECT_LE(log->blockCount(), TorkContentAutomation::MaxLogLines);
    EXPECT_TRUE(log->toPlainText().contains(QLatin1String("log lines dropped")));
    // The lines dropped must be old ones: the newest is still the last in the log.
    EXPECT_TRUE(log->document()->lastBlock().text().endsWith(QLatin1String(" line 4999")));

    // Long lines are bounded in characters too: one batch never holds much
    // more text than MaxBatchChars.
    const QString piece(1024, QLatin1Char('x'));
    for (int i = 0; i < 1000; ++i)
        in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdOut:") + piece);
    // Counts only the 1024 characters of each text, not the time in front of it.
    EXPECT_LE(panel->logBatch()->waiting() * piece.size(), TorkContentAutomation::MaxBatchChars);
    // The lower limit makes sure that the bound is not kept by throwing away nearly everything: at
    // least half of the allowed text must still wait.
    EXPECT_GE(panel->logBatch()->waiting(), TorkContentAutomation::MaxBatchChars / 2 / piece.size());
}

TEST_F(AutomationPanel, LogKeeps1000Lines)
{
    for (int i = 0; i < 1005; ++i) {
        in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdOut:line %1").arg(i));
        // Regular flushing keeps at most 100 lines waiting, so the limit tested is the log's own,
        // not that of the batch.
        if (i % 100 == 0)
            panel->logBatch()->flush();
    }
    panel->logBatch()->flush();
    EXPECT_EQ(log->blockCount(), 1000);
    EXPECT_TRUE(log->document()->firstBlock().text().endsWith(QLatin1String("line 5")));
}

TEST_F(AutomationPanel, LogHistoryReplacesTheLog)
{
    QDomDocument doc;
    ASSERT_TRUE(
        doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                      "<module label=\"Auto\" type=\"automation\"/></module></TorkwinProject>")));
    TorkDomModel model(doc);
    ASSERT_TRUE(panel->setupContent(model.index(0, 0, model.index(0, 0)), &model));
    // The panel asks for the current state by itself, the history last.
    EXPECT_EQ(sent,
              (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:LogHistory"}));
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("before"));
    // Puts "before" into the log, while "waiting" below stays in the batch. The history has to
    // clear both, or a line older than the history would appear after it.
    panel->logBatch()->flush();
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("waiting"));
    // The value is everything after the first "=", so the one in "a=b" belongs to the text.
    in(TM_GETPROPERTY, TS_ANSWER,
       QStringLiteral("LogHistory=2021-01-01 10:00:00.000 0,StdOut:a=b\n2021-01-01 10:00:01.000 0,StdOut:c"));
    const QStringList l = lines();
    ASSERT_GE(l.size(), 2);
    // History lines already carry their time and are shown as stored, with no second stamp and
    // with the "0,StdOut:" prefix left in.
    EXPECT_EQ(l[0], QStringLiteral("2021-01-01 10:00:00.000 0,StdOut:a=b"));
    EXPECT_EQ(l[1], QStringLiteral("2021-01-01 10:00:01.000 0,StdOut:c"));
    EXPECT_FALSE(log->toPlainText().contains(QLatin1String("before")));
    EXPECT_FALSE(log->toPlainText().contains(QLatin1String("waiting")));
    // Other properties leave the log alone.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("Script=print(1)"));
    EXPECT_EQ(lines(), l);
}

} // namespace
