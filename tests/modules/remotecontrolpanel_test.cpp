/*
 * Drives the remote control panel by itself: the tests hand it messages with in(), then compare
 * what it sends, kept as text in sent, and what its widgets show. Pressing On or Off sends a
 * request, and the look of the panel is checked after the module's message has come back. Log
 * lines wait in logBatch() and reach the text view in batches, so a test flushes the batch or
 * waits for it.
 */
#include "app/panel/torkbatchedlog.h"
#include "modules/torkcontentremotecontrol.h"
#include "project/model/torkdommodel.h"
#include "support/lonepanel.h"
#include "support/testenv.h"

#include <QAction>
#include <QDomDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

class RemoteControlPanelTest : public LonePanelTest<TorkContentRemoteControl>
{
protected:
    void SetUp() override
    {
        LonePanelTest::SetUp();
        on = panel->findChild<QAction *>(QStringLiteral("actionOn"));
        off = panel->findChild<QAction *>(QStringLiteral("actionOff"));
        state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
        connection = panel->findChild<QLineEdit *>(QStringLiteral("lineEditConnection"));
        filter = panel->findChild<QLineEdit *>(QStringLiteral("lineEditMsgFilter"));
        log = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"));
        // findChild gives null when no child has both the name and the type, so a renamed widget
        // stops here; googletest then skips the test body, which uses the pointers unchecked.
        ASSERT_TRUE(on && off && state && connection && filter && log);
    }

    // Off: On enabled and unchecked, Off checked and disabled, edits editable.
    void expectOff()
    {
        expectStartStop(on, off, false);
        EXPECT_TRUE(connection->isEnabled());
        EXPECT_TRUE(filter->isEnabled());
    }
    void expectOn()
    {
        expectStartStop(on, off, true);
        EXPECT_FALSE(connection->isEnabled());
        EXPECT_FALSE(filter->isEnabled());
    }

    QAction *on = nullptr;
    QAction *off = nullptr;
    QLineEdit *state = nullptr;
    QLineEdit *connection = nullptr;
    QLineEdit *filter = nullptr;
    QPlainTextEdit *log = nullptr;
};

TEST_F(RemoteControlPanelTest, FormStartsOff)
{
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentRemoteControl"));
    EXPECT_EQ(panel->size(), QSize(267, 232));
    EXPECT_EQ(on->text(), QStringLiteral("On"));
    EXPECT_EQ(on->toolTip(), QStringLiteral("Enable remote control server port"));
    EXPECT_EQ(off->toolTip(), QStringLiteral("Disable remote control server port"));
    auto *bar = panel->findChild<QToolBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_TRUE(state->isReadOnly());
    EXPECT_FALSE(state->isEnabled());
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->maximumBlockCount(), 5000);
    expectOff();
    // Building the panel must send nothing; its first requests go out from setupContent.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(RemoteControlPanelTest, ActionsSendTheModeAndTheModuleSetsTheChecks)
{
    on->trigger();
    EXPECT_EQ(sent, (QStringList{"TM_SETPROPERTY:TS_REQUEST:RemoteControlMode=1"}));
    in(TM_SETPROPERTY, TS_ANSWER, QStringLiteral("RemoteControlMode=1"));
    expectOn();
    // sent keeps growing, so the first request has to go before the list is compared again.
    sent.clear();
    off->trigger();
    EXPECT_EQ(sent, (QStringList{"TM_SETPROPERTY:TS_REQUEST:RemoteControlMode=0"}));
    // The module may report the mode as an answer or, as here, as information; both must move the
    // checks.
    in(TM_SETPROPERTY, TS_INFO, QStringLiteral("RemoteControlMode=0"));
    expectOff();
    EXPECT_EQ(state->styleSheet(), QStringLiteral("color:black"));
}

TEST_F(RemoteControlPanelTest, ModeValuesSetStyleAndChecks)
{
    // -3 gets the same background as 2 but leaves the panel off, so style and checks have to be
    // chosen separately from the mode.
    const struct {
        int mode;
        const char *style;
        bool on;
    } rows[] = {
        {2, "background-color: #5EBE37; color:black", true},
        {-3, "background-color: #5EBE37; color:black", false},
        {1500, "background-color: #FEE600; color:black", true},
        {2000, "background-color: #FF6052; color:black", true},
        {0, "color:black", false},
    };
    // One panel takes all rows in turn, and no row repeats the mode before it, as a repeated value
    // would be ignored.
    for (const auto &row : rows) {
        in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("RemoteControlMode=%1").arg(row.mode));
        EXPECT_EQ(state->styleSheet(), QString::fromLatin1(row.style)) << row.mode;
        if (row.on)
            expectOn();
        else
            expectOff();
    }
    // The same value again changes nothing, even after the widgets moved.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("RemoteControlMode=1"));
    // The cleared style is a probe: if the second message were handled, a style would be set
    // again.
    state->setStyleSheet(QString());
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("RemoteControlMode=1"));
    EXPECT_TRUE(state->styleSheet().isEmpty());
    // Other properties do not touch the state.
    in(TM_SETPROPERTY, TS_INFO, QStringLiteral("RemoteControlModeX=0"));
    // Mode 1 still holds: a match on the beginning of the name alone would have read the 0 and
    // switched the panel off.
    expectOn();
}

TEST_F(RemoteControlPanelTest, InfoTextsGoToTheLogAndStatusTextsToTheStateLine)
{
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("Server started Port=51111"));
    EXPECT_EQ(state->text(), QStringLiteral("Server started Port=51111"));
    // The beginning shows, the whole text is in the tool tip.
    EXPECT_EQ(state->cursorPosition(), 0);
    EXPECT_EQ(state->toolTip(), QStringLiteral("Server started Port=51111"));
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteIn:  A:TM_STATUS:TS_REQUEST"));
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteOut: A:TM_STATUS:TS_ANSWER:1"));
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteLog: refused TM_DIALOG from 127.0.0.1"));
    // remoteIn: needs two blanks behind it to count as traffic; with one, the text also goes to
    // the state line.
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteIn: one blank"));
    EXPECT_EQ(state->text(), QStringLiteral("remoteIn: one blank"));
    // The lines wait for the next batch.
    EXPECT_EQ(log->blockCount(), 1);
    // All five texts wait, those for the state line too. An empty view already counts one block,
    // so five lines later make five blocks and not six.
    EXPECT_EQ(panel->logBatch()->waiting(), 5);
    ASSERT_TRUE(waitUntil([&] { return log->blockCount() == 5; }, 5000));
    const QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" remoteIn:  A:TM_STATUS:TS_REQUEST")));
    EXPECT_TRUE(QRegExp(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} .*")).exactMatch(lines[0]));
    in(TM_STATUS, TS_INFO, 2000);
    // Without the flush a line made from the status would still be waiting, and the unchanged
    // count would prove nothing.
    panel->logBatch()->flush();
    EXPECT_EQ(log->blockCount(), 5);
}

TEST_F(RemoteControlPanelTest, LogKeepsTheNewestLines)
{
    for (int i = 0; i < 5003; ++i) {
        in(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteOut: %1").arg(i));
        if (i % 1000 == 999)
            panel->logBatch()->flush();
    }
    panel->logBatch()->flush();
    EXPECT_EQ(panel->logBatch()->droppedTotal(), 0);
    EXPECT_EQ(log->blockCount(), 5000);
    EXPECT_TRUE(log->document()->firstBlock().text().endsWith(QStringLiteral("remoteOut: 3")));
}

TEST_F(RemoteControlPanelTest, LinesThatCannotBeShownInTimeAreDroppedAndCounted)
{
    // More than the view keeps arrive before the window gets to its
    // batch: only the newest wait, and the batch says what was dropped.
    for (int i = 0; i < 12000; ++i) {
        in(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteIn:  %1").arg(i));
        ASSERT_LE(panel->logBatch()->waiting(), TorkContentRemoteControl::MaxLogLines);
    }
    // 12000 lines less 7001 leave 4999, numbers 7001 to 11999; the notice about the drop takes the
    // remaining one of the 5000 blocks and stands first.
    EXPECT_EQ(panel->logBatch()->droppedTotal(), 7001);
    ASSERT_TRUE(waitUntil([&] { return panel->logBatch()->waiting() == 0; }, 5000));
    EXPECT_EQ(log->blockCount(), 5000);
    EXPECT_TRUE(log->document()->firstBlock().text().endsWith(
        QStringLiteral(" 7001 log lines dropped, the log cannot keep up")))
        << log->document()->firstBlock().text().toStdString();
    EXPECT_TRUE(log->document()->findBlockByNumber(1).text().endsWith(QStringLiteral("remoteIn:  7001")));
    EXPECT_TRUE(log->document()->lastBlock().text().endsWith(QStringLiteral("remoteIn:  11999")));
}

TEST_F(RemoteControlPanelTest, SetupBindsConnectionAndFilter)
{
    QDomDocument doc;
    ASSERT_TRUE(
        doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                      "<module label=\"Remote\" type=\"remotecontrol\"/></module></TorkwinProject>")));
    TorkDomModel model(doc);
    const QModelIndex remote = model.index(0, 0, model.index(0, 0));
    ASSERT_TRUE(panel->setupContent(remote, &model));
    // The list is compared whole, so the order of the requests counts as well as their text.
    EXPECT_EQ(sent,
              (QStringList{
                  "TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:RemoteControlConnection",
                  "TM_GETPROPERTY:TS_REQUEST:RemoteControlMsgFilter", "TM_GETPROPERTY:TS_REQUEST:RemoteControlMaxPeers",
                  "TM_GETPROPERTY:TS_REQUEST:RemoteControlMode"}));
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("RemoteControlConnection=SERVER:51111"));
    EXPECT_EQ(connection->text(), QStringLiteral("SERVER:51111"));
    sent.clear();
    filter->setText(QStringLiteral("*TM_STATUS*"));
    // setText() does not emit editingFinished, which comes from Return or lost focus, so the test
    // emits it to make the panel send.
    emit filter->editingFinished();
    EXPECT_EQ(sent, (QStringList{"TM_SETPROPERTY:TS_REQUEST:RemoteControlMsgFilter=*TM_STATUS*"}));
}

} // namespace
