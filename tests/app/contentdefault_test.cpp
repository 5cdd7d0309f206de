/*
 * Tests the default panel from outside, through the messages it receives and sends. A test passes
 * a module message in, then looks at the widgets or at the log of outgoing messages. Property
 * lists create the editable rows, later property messages change or lock them, and status and text
 * messages drive the buttons, the state field and the log view. The log is attached before a test
 * begins, so tests that care about later messages clear it first.
 */
#include "panelfixture.h"

#include "app/panel/torkcontentdefault.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class ContentDefaultTest : public PanelFixture
{
protected:
    // The base fixture goes first, since it prepares what the tests hand to the panel. The widgets
    // are found by their object names, so renaming one in the panel stops each test here instead
    // of crashing on a null pointer.
    void SetUp() override
    {
        PanelFixture::SetUp();
        panel = std::make_unique<TorkContentDefault>();
        log.attach(panel.get());
        start = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
        stop = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStop"));
        state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
        logView = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextStatus"));
        ASSERT_TRUE(start && stop && state && logView);
    }

    // Plays the part of the module: the message goes straight into the panel, so its effects can
    // be checked on the next line.
    void in(int type, int status, const QVariant &data = QVariant()) { panel->msgIn(TorkMessage(type, status, data)); }

    std::unique_ptr<TorkContentDefault> panel;
    MessageLog log;
    // The panel owns these four widgets, so the pointers are valid only as long as it exists.
    QPushButton *start = nullptr;
    QPushButton *stop = nullptr;
    QLineEdit *state = nullptr;
    QPlainTextEdit *logView = nullptr;
};

TEST_F(ContentDefaultTest, StartsWithButtonsAndAnEmptyList)
{
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentDefault"));
    EXPECT_TRUE(start->isCheckable());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(state->isReadOnly());
    // The state field is disabled as well as read-only, so it cannot take the focus.
    EXPECT_FALSE(state->isEnabled());
    EXPECT_TRUE(logView->isReadOnly());
    EXPECT_EQ(logView->maximumBlockCount(), 40000);
    EXPECT_TRUE(panel->rowNames().isEmpty());
}

TEST_F(ContentDefaultTest, SetupAsksForStatusPropertiesAndTheirFlags)
{
    EXPECT_TRUE(panel->setupContent(axis(), model.get()));
    // The order matters too: the property list is requested before the two flags.
    EXPECT_EQ(log.texts(),
              (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETALLPROPERTIES:TS_REQUEST",
                           "TM_GETPROPERTY:TS_REQUEST:_ReadOnly", "TM_GETPROPERTY:TS_REQUEST:_NoStartStop"}));
}

TEST_F(ContentDefaultTest, PropertiesBecomeBoundRowsOnce)
{
    // Each line is split at its first equals sign, so "Script=a=b" gives the value "a=b". Names
    // with a leading underscore are internal and get no row, and the blank line is skipped.
    in(TM_GETALLPROPERTIES, TS_ANSWER, QStringLiteral("Baudrate [bit/s]=500000\nPort=COM1\n_Internal=1\n\nScript=a=b"));
    EXPECT_EQ(panel->rowNames(), (QStringList{"Baudrate [bit/s]", "Port", "Script"}));
    QLineEdit *baud = panel->rowEdit(QStringLiteral("Baudrate [bit/s]"));
    ASSERT_NE(baud, nullptr);
    EXPECT_EQ(baud->text(), QStringLiteral("500000"));
    EXPECT_EQ(panel->rowEdit(QStringLiteral("Script"))->text(), QStringLiteral("a=b"));
    QStringList labels;
    for (QLabel *l : panel->findChildren<QLabel *>())
        labels.append(l->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("Baudrate [bit/s]")));
    EXPECT_FALSE(labels.contains(QStringLiteral("_Internal")));

    // Each row asks for its property under the first word of its name.
    EXPECT_EQ(log.texts(),
              (QStringList{"TM_GETPROPERTY:TS_REQUEST:Baudrate", "TM_GETPROPERTY:TS_REQUEST:Port",
                           "TM_GETPROPERTY:TS_REQUEST:Script"}));

    // Drops the requests made when the rows were created, so only the edit is left to compare.
    log.clear();
    baud->setText(QStringLiteral("250000"));
    // Setting the text from code does not emit editingFinished, so the test emits it to act as the
    // user leaving the field.
    emit baud->editingFinished();
    EXPECT_EQ(log.texts(), (QStringList{"TM_SETPROPERTY:TS_REQUEST:Baudrate=250000"}));

    // The module reports a change by the short name, without the unit, and it still reaches the
    // row "Baudrate [bit/s]".
    in(TM_SETPROPERTY, TS_INFO, QStringLiteral("Baudrate=125000"));
    EXPECT_EQ(baud->text(), QStringLiteral("125000"));

    // Later lists change nothing.
    in(TM_GETALLPROPERTIES, TS_ANSWER, QStringLiteral("Other=1"));
    // Only the first list builds rows. A second one would otherwise add Other as a fourth row.
    EXPECT_EQ(panel->rowNames().size(), 3);
}

TEST_F(ContentDefaultTest, AModuleWithoutPropertiesMakesNoRow)
{
    in(TM_GETALLPROPERTIES, TS_ANSWER, QString());
    EXPECT_TRUE(panel->rowNames().isEmpty());
    EXPECT_TRUE(log.messages.isEmpty());
}

// The names in _ReadOnly are separated by commas, may have blanks around them and are compared
// without regard to case. They match the first word of a row name, so "baudrate" locks "Baudrate
// [bit/s]".
TEST_F(ContentDefaultTest, ReadOnlyRowsFollowTheListInAnyLetterCase)
{
    in(TM_GETALLPROPERTIES, TS_ANSWER, QStringLiteral("Baudrate [bit/s]=500000\nPort=COM1\nName=x"));
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("_ReadOnly=port, baudrate"));
    for (const char *row : {"Baudrate [bit/s]", "Port"}) {
        QLineEdit *e = panel->rowEdit(QString::fromUtf8(row));
        EXPECT_TRUE(e->isReadOnly()) << row;
        EXPECT_FALSE(e->isEnabled()) << row;
    }
    EXPECT_FALSE(panel->rowEdit(QStringLiteral("Name"))->isReadOnly());
    EXPECT_TRUE(panel->rowEdit(QStringLiteral("Name"))->isEnabled());

    // A new list replaces the old one and is not added to it: Name becomes locked and Port is free
    // again.
    in(TM_SETPROPERTY, TS_INFO, QStringLiteral("_ReadOnly=NAME"));
    EXPECT_TRUE(panel->rowEdit(QStringLiteral("Name"))->isReadOnly());
    EXPECT_TRUE(panel->rowEdit(QStringLiteral("Port"))->isEnabled());
    EXPECT_FALSE(panel->rowEdit(QStringLiteral("Port"))->isReadOnly());
}

TEST_F(ContentDefaultTest, NoStartStopHidesTheButtonsOnlyForOne)
{
    // A widget counts as visible only while its parent is shown, so without this the checks would
    // fail for any value.
    panel->show();
    for (const char *value : {"0", "true", "", "11"}) {
        in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("_NoStartStop=%1").arg(QString::fromUtf8(value)));
        EXPECT_TRUE(start->isVisible()) << value;
        EXPECT_TRUE(stop->isVisible()) << value;
    }
    // Blanks around the 1 are ignored, while "11" and "true" above do not count as 1.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("_NoStartStop= 1 "));
    EXPECT_FALSE(start->isVisible());
    EXPECT_FALSE(stop->isVisible());
    // Hiding is final. Neither a later 0 nor a status of a running module brings the buttons back.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("_NoStartStop=0"));
    in(TM_STATUS, TS_INFO, 1);
    EXPECT_FALSE(start->isVisible());
}

// Values from 1 to 999 are green, from 1000 to 1999 yellow and from 2000 red, while 0 has no
// colour. The module counts as running from 1 to 1999. The value -5 is green as well but does not
// count as running.
TEST_F(ContentDefaultTest, StatusColoursTheStateFieldAndDrivesTheButtons)
{
    struct Row {
        int status;
        const char *style;
        bool running;
    };
    const Row rows[] = {
        {500, "background-color: #5EBE37; color:black", true},  {0, "color:black", false},
        {1500, "background-color: #FEE600; color:black", true}, {2500, "background-color: #FF6052; color:black", false},
        {1, "background-color: #5EBE37; color:black", true},    {-5, "background-color: #5EBE37; color:black", false},
        {1999, "background-color: #FEE600; color:black", true}, {2000, "background-color: #FF6052; color:black", false},
        {999, "background-color: #5EBE37; color:black", true},  {1000, "background-color: #FEE600; color:black", true},
    };
    // The rows run on one panel without a reset, so each also tests the change from the one
    // before. The last value, 1000, is needed again below.
    for (const Row &r : rows) {
        in(TM_STATUS, TS_INFO, r.status);
        EXPECT_EQ(state->styleSheet(), QString::fromUtf8(r.style)) << r.status;
        EXPECT_EQ(start->isChecked(), r.running) << r.status;
        EXPECT_EQ(start->isEnabled(), !r.running) << r.status;
        EXPECT_EQ(stop->isEnabled(), r.running) << r.status;
    }
    // The start button is checked and unchecked by the status here, and that must not send start
    // or stop messages back to the module.
    EXPECT_TRUE(log.messages.isEmpty());

    // The same value again restyles nothing; other states are ignored.
    state->setStyleSheet(QStringLiteral("marker"));
    in(TM_STATUS, TS_ANSWER, 1000);
    EXPECT_EQ(state->styleSheet(), QStringLiteral("marker"));
    in(TM_STATUS, TS_REQUEST, 2500);
    in(TM_STATUS, TS_FAIL, 2500);
    EXPECT_EQ(state->styleSheet(), QStringLiteral("marker"));
    // A number that arrives as text is converted, so "2500" turns the field red.
    in(TM_STATUS, TS_ANSWER, QStringLiteral("2500"));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #FF6052; color:black"));
}

// Information texts go to both the state field and the list, log texts only to the list. Requests
// and empty log texts add no line, so two of the four messages remain.
TEST_F(ContentDefaultTest, InfoAndLogTextsFillTheList)
{
    in(TM_INFOTEXT, TS_ANSWER, QStringLiteral("Port open"));
    in(TM_LOGTEXT, TS_INFO, QStringLiteral("raw line"));
    in(TM_INFOTEXT, TS_REQUEST, QStringLiteral("ignored"));
    in(TM_LOGTEXT, TS_INFO, QString());
    EXPECT_EQ(state->text(), QStringLiteral("Port open"));
    const QStringList lines = logView->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" Port open")));
    // An information text gets a prefix of more than 20 characters in the list, while the log text
    // is added exactly as received.
    EXPECT_GT(lines[0].size(), QStringLiteral(" Port open").size() + 20);
    EXPECT_EQ(lines[1], QStringLiteral("raw line"));
}

TEST_F(ContentDefaultTest, LongStatusAndValuesShowTheirBeginning)
{
    in(TM_GETALLPROPERTIES, TS_ANSWER, QStringLiteral("CommChannel [IP address:TCP Port]=192.168.2.100:10001"));
    QLineEdit *channel = panel->rowEdit(QStringLiteral("CommChannel [IP address:TCP Port]"));
    ASSERT_NE(channel, nullptr);
    // Setting a text normally leaves the cursor at its end, which scrolls a long value so that its
    // beginning is hidden. The panel must move the cursor back to 0.
    EXPECT_EQ(channel->cursorPosition(), 0);
    // A value from the module as well.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("CommChannel=10.0.0.1:10002 with a long remark behind it"));
    EXPECT_EQ(channel->text(), QStringLiteral("10.0.0.1:10002 with a long remark behind it"));
    EXPECT_EQ(channel->cursorPosition(), 0);

    const QString status = QStringLiteral("Error: Position encoder resolution (608Fh) not read: CAN interface "
                                          "reconnecting to its adapter");
    in(TM_INFOTEXT, TS_ANSWER, status);
    EXPECT_EQ(state->text(), status);
    EXPECT_EQ(state->cursorPosition(), 0);
    // The tooltip holds the full text, because the field may be too narrow for it.
    EXPECT_EQ(state->toolTip(), status);
}

TEST_F(ContentDefaultTest, ButtonsSendStartAndStop)
{
    start->click();
    // The start button is checkable, so the second click releases it and sends a stop. That is why
    // two stops follow one start.
    start->click();
    // The stop button is disabled at the start, and click() does nothing on a disabled button.
    stop->setEnabled(true);
    stop->click();
    EXPECT_EQ(log.texts(), (QStringList{"TM_START:TS_REQUEST", "TM_STOP:TS_REQUEST", "TM_STOP:TS_REQUEST"}));
    for (const TorkMessage &m : log.messages)
        EXPECT_EQ(m.source(), QStringLiteral("GUI"));
}

// A caption that wraps over several lines (the linear axis's OperationMode)
// gets the height its lines need, at every panel width.
TEST_F(ContentDefaultTest, LongCaptionsWrapAndShowWhole)
{
    in(TM_GETALLPROPERTIES, TS_ANSWER,
       QStringLiteral("UpdateInterval [msec]=100\n"
                      "OperationMode [0-Standard | 1-Cogging Comp. | 2-CCM Reference Run | 3-StepDir | 4 - No Init]=0\n"
                      "ManualCommand [Xenax ASCII cmd]=\n"));
    panel->show();
    // The widths run from narrow to wide on one panel, so the captions also have to adapt when the
    // width changes and not only when they are first laid out.
    for (int width : {300, 400, 600, 900}) {
        SCOPED_TRACE(width);
        panel->resize(width, 400);
        // Lets the pending layout work finish, since the label sizes are read right afterwards.
        QCoreApplication::processEvents();
        const QList<QLabel *> labels = panel->findChildren<QLabel *>();
        ASSERT_EQ(labels.size(), 3);
        for (QLabel *label : labels) {
            // heightForWidth() gives the height the wrapped text needs at the present width. A
            // smaller label would cut off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            EXPECT_TRUE(label->wordWrap());
        }
    }
}

} // namespace
