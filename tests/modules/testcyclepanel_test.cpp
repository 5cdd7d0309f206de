// The test cycle panel offscreen: its real widgets, the messages it sends to
// its module and what the module's messages do to it.
#include "modules/testcyclekeys.h"
#include "modules/torkcontenttestcycle.h"
#include "project/model/torkdommodel.h"
#include "support/lonepanel.h"
#include "support/testenv.h"

#include <QCheckBox>
#include <QDomDocument>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The labels and edits that the profile check box opens and closes together. The position and
// cycle time fields are left out because they belong to each run, with or without the extra
// profile values.
const char *const kProfileWidgets[] = {"labelVelocity1",        "lineEditVelocity1",     "labelVelocity2",
                                       "lineEditVelocity2",     "labelAcceleration1",    "lineEditAcceleration1",
                                       "labelAcceleration2",    "lineEditAcceleration2", "labelDeceleration1",
                                       "lineEditDeceleration1", "labelDeceleration2",    "lineEditDeceleration2"};

// Drives one panel with no module behind it: a test feeds messages through in() and compares what
// the panel emits, which sent holds as "TYPE:STATE:payload" strings in the order of sending.
class TestCyclePanelTest : public LonePanelTest<TorkContentTestCycle>
{
protected:
    void SetUp() override
    {
        // The base set-up goes first, since the connection and the lookups below need its panel.
        LonePanelTest::SetUp();
        // The lambda captures nothing, so it stays valid for as long as the panel can emit. The
        // source of each message is checked this way in all the tests, even for those sent while
        // the panel is being destroyed.
        QObject::connect(panel.get(), &TorkPanel::msgOut,
                         [](TorkMessage m) { EXPECT_EQ(m.source(), QStringLiteral("GUI")); });
        start = child<QPushButton>("pushButtonStart");
        homing = child<QPushButton>("pushButtonHoming");
        stop = child<QPushButton>("pushButtonStop");
        parameters = child<QGroupBox>("groupBoxCycleParameters");
        profile = child<QCheckBox>("checkBoxSetOptionalParameters");
        targetReached = child<QCheckBox>("checkBoxTargetReached");
        statistics = child<QPlainTextEdit>("plainTextEditStatistics");
        // A missing widget is a fatal failure here, and GoogleTest then skips the test body. The
        // tests can therefore use these seven pointers without null checks.
        ASSERT_TRUE(start && homing && stop && parameters && profile && targetReached && statistics);
    }

    // Searches the whole widget tree by object name and type. A widget of another class under the
    // right name also gives null.
    template <class W>
    W *child(const char *name) const
    {
        return panel->findChild<W *>(QString::fromLatin1(name));
    }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }

    // True only when all twelve widgets exist and share the given state. A mixed state gives false
    // for both arguments, so a test has to expect true with the state it wants, and not false with
    // the opposite one.
    bool profileFieldsEnabled(bool enabled) const
    {
        for (const char *name : kProfileWidgets) {
            QWidget *w = child<QWidget>(name);
            if (!w || w->isEnabled() != enabled)
                return false;
        }
        return true;
    }

    // Names the Active group so that the result does not depend on whether the offscreen window
    // has the focus.
    QColor startColour() const { return start->palette().color(QPalette::Active, QPalette::Button); }

    // The panel owns these widgets. The pointers dangle once a test resets the panel.
    QPushButton *start = nullptr;
    QPushButton *homing = nullptr;
    QPushButton *stop = nullptr;
    QGroupBox *parameters = nullptr;
    QCheckBox *profile = nullptr;
    QCheckBox *targetReached = nullptr;
    QPlainTextEdit *statistics = nullptr;
};

TEST_F(TestCyclePanelTest, FormStartsIdleWithTheProfileFieldsOff)
{
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentTestCycle"));
    // Labels, push buttons and check boxes share no text() method, so the rows are looked up as
    // plain widgets and read through the "text" property. A class without that property gives an
    // empty string and fails the comparison.
    const struct {
        const char *name;
        const char *text;
    } texts[] = {
        {"pushButtonStart", "Start Test Cycle"},
        {"pushButtonHoming", "Homing (set Pos = 0)"},
        {"pushButtonStop", "Stop at Position 2"},
        {"labelCycle", "Cycle Parameters"},
        {"labelPos1", "Position 1"},
        {"labelPos2", "Position 2"},
        {"labelCycle1", "Cycle Time 1 [ms]"},
        {"labelCycle2", "Cycle Time 2 [ms]"},
        {"checkBoxTargetReached", "Check for \"Target Reached\" before new cycle"},
        {"checkBoxSetOptionalParameters", "Set Additional Profile Parameters"},
        {"labelVelocity1", "Velocity 1"},
        {"labelDeceleration2", "Deceleration 2"},
    };
    for (const auto &row : texts) {
        QWidget *w = child<QWidget>(row.name);
        ASSERT_NE(w, nullptr) << row.name;
        const QString text = w->property("text").toString();
        EXPECT_EQ(text, QString::fromLatin1(row.text)) << row.name;
    }
    EXPECT_EQ(parameters->title(), QStringLiteral("Test Cycle Parameters"));
    EXPECT_EQ(child<QGroupBox>("groupBoxStats")->title(), QStringLiteral("Test Statistics"));
    EXPECT_NE(panel->findChild<QLayout *>(QStringLiteral("horizontalLayoutStartStop")), nullptr);
    EXPECT_TRUE(start->isCheckable());
    EXPECT_FALSE(start->isChecked());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(homing->isEnabled());
    EXPECT_TRUE(parameters->isEnabled());
    EXPECT_FALSE(profile->isChecked());
    EXPECT_TRUE(profileFieldsEnabled(false));
    EXPECT_TRUE(statistics->isReadOnly());
    EXPECT_EQ(statistics->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Building the form sends nothing; the requests begin when the panel is bound to a module.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(TestCyclePanelTest, BindingAsksForTheTwelveParameters)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                              "<module label=\"Cycle\" type=\"testcycle\"/>"
                                              "</module></TorkwinProject>")));
    TorkDomModel model(doc);
    // The inner index is the "Home" project item and the outer one its first child, the "Cycle"
    // module.
    ASSERT_TRUE(panel->setupContent(model.index(0, 0, model.index(0, 0)), &model));
    // The whole list is compared, so the order counts as well: info text and status, then the five
    // values of point 1, the five of point 2 and the two check boxes.
    EXPECT_EQ(sent,
              (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:Position1",
                           "TM_GETPROPERTY:TS_REQUEST:Velocity1", "TM_GETPROPERTY:TS_REQUEST:Acceleration1",
                           "TM_GETPROPERTY:TS_REQUEST:Deceleration1", "TM_GETPROPERTY:TS_REQUEST:CycleTime1",
                           "TM_GETPROPERTY:TS_REQUEST:Position2", "TM_GETPROPERTY:TS_REQUEST:Velocity2",
                           "TM_GETPROPERTY:TS_REQUEST:Acceleration2", "TM_GETPROPERTY:TS_REQUEST:Deceleration2",
                           "TM_GETPROPERTY:TS_REQUEST:CycleTime2", "TM_GETPROPERTY:TS_REQUEST:UseProfileParameters",
                           "TM_GETPROPERTY:TS_REQUEST:CheckTargetReached"}));

    // Bound now: the panel's destruction saves the parameters.
    sent.clear();
    // The panel has to go here, while the local model it is bound to still exists and its last
    // messages can still be examined.
    panel.reset();
    EXPECT_EQ(sent.size(), 12);
    // No answer has filled the fields, so the value after "=" is empty. The 12 messages are one
    // for each parameter; info text and status have nothing to save.
    EXPECT_EQ(sent.first(), QStringLiteral("TM_SETPROPERTY:TS_REQUEST:Position1="));
}

TEST_F(TestCyclePanelTest, PropertyAnswersFillTheirFields)
{
    using namespace TestCycleKeys;
    // The first row must stay Position 1, because the check after the loop expects the value "1=x"
    // in its field.
    const struct {
        QString name;
        const char *edit;
    } fields[] = {{point(Position, 1), "lineEditPos1"},
                  {point(Position, 2), "lineEditPos2"},
                  {point(Velocity, 1), "lineEditVelocity1"},
                  {point(Velocity, 2), "lineEditVelocity2"},
                  {point(Acceleration, 1), "lineEditAcceleration1"},
                  {point(Acceleration, 2), "lineEditAcceleration2"},
                  {point(Deceleration, 1), "lineEditDeceleration1"},
                  {point(Deceleration, 2), "lineEditDeceleration2"},
                  {point(CycleTime, 1), "lineEditCycle1"},
                  {point(CycleTime, 2), "lineEditCycle2"}};
    int n = 0;
    for (const auto &f : fields) {
        // The counter makes each value different, from "1=x" to "10=x", so a value that lands in
        // the wrong field is noticed. Splitting at the last "=" would leave only "x".
        const QString value = QStringLiteral("%1=x").arg(++n); // split at the first "="
        in(TM_GETPROPERTY, TS_ANSWER, f.name + QLatin1Char('=') + value);
        EXPECT_EQ(edit(f.edit)->text(), value) << f.name.toStdString();
    }
    // Only answers count, and only names of the panel.
    in(TM_GETPROPERTY, TS_INFO, QStringLiteral("Position1=99"));
    // "Position" lacks the point number. A match by prefix would put 98 into the field of point 1.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("Position=98"));
    EXPECT_EQ(edit("lineEditPos1")->text(), QStringLiteral("1=x"));

    // "UseProfileParameters" 1 checks the box and opens the profile fields.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("UseProfileParameters=1"));
    EXPECT_TRUE(profile->isChecked());
    EXPECT_TRUE(profileFieldsEnabled(true));
    // An empty value counts as off, which matters for a property that was never set.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("UseProfileParameters="));
    EXPECT_FALSE(profile->isChecked());
    EXPECT_TRUE(profileFieldsEnabled(false));
    // A number other than 1 checks the box too.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("CheckTargetReached=2"));
    EXPECT_TRUE(targetReached->isChecked());
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("CheckTargetReached=0"));
    EXPECT_FALSE(targetReached->isChecked());
    // Values that come from the module must not go back to it as TM_SETPROPERTY, although they
    // change the same widgets that a user edits.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(TestCyclePanelTest, StartSendsTheParametersFirstAndAClickOnTheDownButtonStops)
{
    // Just two fields and one box are set. The other fields go out as "Name=" with nothing after
    // it, and the unchecked profile box as 0.
    edit("lineEditPos1")->setText(QStringLiteral("12.5"));
    edit("lineEditCycle2")->setText(QStringLiteral("750"));
    targetReached->setChecked(true);
    QTest::mouseClick(start, Qt::LeftButton);
    // TM_DRIVE_START comes last, so the module has been sent all twelve values before it is told
    // to run.
    EXPECT_EQ(sent,
              (QStringList{"TM_SETPROPERTY:TS_REQUEST:Position1=12.5", "TM_SETPROPERTY:TS_REQUEST:Velocity1=",
                           "TM_SETPROPERTY:TS_REQUEST:Acceleration1=", "TM_SETPROPERTY:TS_REQUEST:Deceleration1=",
                           "TM_SETPROPERTY:TS_REQUEST:CycleTime1=", "TM_SETPROPERTY:TS_REQUEST:Position2=",
                           "TM_SETPROPERTY:TS_REQUEST:Velocity2=", "TM_SETPROPERTY:TS_REQUEST:Acceleration2=",
                           "TM_SETPROPERTY:TS_REQUEST:Deceleration2=", "TM_SETPROPERTY:TS_REQUEST:CycleTime2=750",
                           "TM_SETPROPERTY:TS_REQUEST:UseProfileParameters=0",
                           "TM_SETPROPERTY:TS_REQUEST:CheckTargetReached=1", "TM_DRIVE_START:TS_REQUEST"}));
    // Down: Stop open, Homing and the parameters closed.
    EXPECT_TRUE(start->isChecked());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(homing->isEnabled());
    EXPECT_FALSE(parameters->isEnabled());

    // Cleared so that the list below shows the second click alone: one stop request, with no
    // parameters before it.
    sent.clear();
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(sent, QStringList{"TM_DRIVE_STOP:TS_REQUEST"});
    EXPECT_FALSE(start->isChecked());
    EXPECT_TRUE(homing->isEnabled());
    EXPECT_TRUE(parameters->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // A status puts it down again, without a message.
    in(TM_STATUS, TS_INFO, 1);
    EXPECT_TRUE(start->isChecked());
    // The one message is still the stop from the click. Checking the button because of a status
    // must not send another start.
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(TestCyclePanelTest, HomingAndStopSendTheirRequests)
{
    QTest::mouseClick(homing, Qt::LeftButton);
    // Stop is disabled on an idle panel and would ignore the click. The homing status enables it
    // first, and the list below shows that the status itself sent nothing.
    in(TM_STATUS, TS_INFO, 2);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(sent, (QStringList{"TM_DRIVE_START_HOMING:TS_REQUEST", "TM_DRIVE_STOP:TS_REQUEST"}));
}

TEST_F(TestCyclePanelTest, StatusesColourStartAndNameStop)
{
    const QColor grey(Qt::lightGray);
    const QColor green(QStringLiteral("#5EBE37"));
    const QColor yellow(QStringLiteral("#FEE600"));
    const QColor red(QStringLiteral("#FF6052"));
    // The rows run in this order on one panel, each from the state the row before it left. Row
    // 2500 expects the same Stop text as the row of status 2 before it, and the last row must be 0
    // for the checks after the loop.
    const struct {
        int status;
        QColor colour;
        const char *stopText;
        bool down;
    } rows[] = {
        // The run's own sequence.
        {1000, yellow, "Cancel Test Cycle", true},
        {1, green, "Stop at Position 2", true},
        {1002, yellow, "Stop", true},
        {0, grey, "Stop", false},
        // Homing and the rest of the bands.
        {1001, yellow, "Cancel Homing", true},
        {2, green, "Stop Homing", true},
        {2500, red, "Stop Homing", true},
        {7, green, "Stop", true},
        {-3, green, "Stop", true},
        {0, grey, "Stop", false},
    };
    for (const auto &row : rows) {
        in(TM_STATUS, TS_INFO, row.status);
        EXPECT_EQ(startColour(), row.colour) << row.status;
        // Qt picks the colour group by window focus and enabled state, so a colour set for one
        // group alone would vanish when the window loses the focus.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(start->palette().color(g, QPalette::Button), row.colour) << row.status << " group " << g;
        EXPECT_EQ(stop->text(), QString::fromLatin1(row.stopText)) << row.status;
        EXPECT_EQ(start->isChecked(), row.down) << row.status;
        EXPECT_EQ(stop->isEnabled(), row.down) << row.status;
        EXPECT_EQ(parameters->isEnabled(), !row.down) << row.status;
    }
    EXPECT_TRUE(sent.isEmpty());

    // The same status again changes nothing, a request state is ignored,
    // and answers count like notices.
    stop->setText(QStringLiteral("moved"));
    // The marker text shows whether a message was acted on: the last row was 0, and handling it
    // again would put "Stop" back. The request with status 1 would also press the Start button.
    in(TM_STATUS, TS_INFO, 0);
    in(TM_STATUS, TS_REQUEST, 1);
    EXPECT_EQ(stop->text(), QStringLiteral("moved"));
    EXPECT_FALSE(start->isChecked());
    in(TM_STATUS, TS_ANSWER, 1000);
    EXPECT_EQ(stop->text(), QStringLiteral("Cancel Test Cycle"));
}

TEST_F(TestCyclePanelTest, InfoTextsShowOnTheStartButtonUntilIdle)
{
    // The run status comes first, as the idle status is what resets the button's text.
    in(TM_STATUS, TS_INFO, 1);
    in(TM_INFOTEXT, TS_INFO, QStringLiteral("Test Cycle Round #3"));
    EXPECT_EQ(start->text(), QStringLiteral("Test Cycle Round #3"));
    // An empty info text leaves the last one standing instead of blanking the button.
    in(TM_INFOTEXT, TS_INFO, QString());
    EXPECT_EQ(start->text(), QStringLiteral("Test Cycle Round #3"));
    in(TM_INFOTEXT, TS_ANSWER, QStringLiteral("Stopping at Position 2"));
    EXPECT_EQ(start->text(), QStringLiteral("Stopping at Position 2"));
    // The idle status alone restores the caption; no info text is needed for it.
    in(TM_STATUS, TS_INFO, 0);
    EXPECT_EQ(start->text(), QStringLiteral("Start Test Cycle"));
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(TestCyclePanelTest, ANewReportKeepsTheReadersCursor)
{
    const QString first = QStringLiteral("2024-05-03\t14:07:55\nTest Cycle Count\t1\nDrive\t# Positions\n"
                                         "Drive1\t2\t2\t0\t0");
    in(TM_LOGTEXT, TS_INFO, first);
    EXPECT_EQ(statistics->toPlainText(), first);
    QTextCursor cursor = statistics->textCursor();
    // The first line takes 20 characters with its line break, so position 30 lies just after "Test
    // Cycle" in the second line, ahead of the count that changes.
    cursor.setPosition(30);
    // textCursor() returns a copy, so the moved cursor has to be set back on the widget.
    statistics->setTextCursor(cursor);

    // One digit replaces another, so both reports have the same length and position 30 means the
    // same place in each.
    const QString second = QString(first).replace(QLatin1String("Count\t1"), QLatin1String("Count\t2"));
    in(TM_LOGTEXT, TS_INFO, second);
    EXPECT_EQ(statistics->toPlainText(), second);
    EXPECT_EQ(statistics->textCursor().position(), 30);

    // A shorter report puts the cursor at its end.
    in(TM_LOGTEXT, TS_INFO, QStringLiteral("short"));
    EXPECT_EQ(statistics->toPlainText(), QStringLiteral("short"));
    // Position 30 no longer exists in a text of five characters, so the cursor is held at 5.
    EXPECT_EQ(statistics->textCursor().position(), 5);
    // Requests are not reports.
    in(TM_LOGTEXT, TS_REQUEST, QStringLiteral("ignored"));
    EXPECT_EQ(statistics->toPlainText(), QStringLiteral("short"));
}

} // namespace
