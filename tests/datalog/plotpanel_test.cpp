// The plot panel offscreen, in a headless project (a project document and
// its model) bound to a real data logger on a host thread that the scripted
// DAQ slave probe feeds with samples of known times and values: set-up from
// the plot document, the fields, navigation, status and removal, and the
// refresh pass.
#include "dataloggerrig.h"

#include "app/prompt/torkscriptedprompt.h"
#include "datalog/datalogtypes.h"
#include "datalog/plotconfiguration.h"
#include "datalog/torkcontentplot.h"
#include "datalog/torkplotmarker.h"
#include "models/torkscaling.h"
#include "project/model/modelindexpath.h"
#include "project/model/torkdommodel.h"
#include "project/torktyperegistry.h"

#include <QComboBox>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QToolButton>

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <thread>

namespace {

// open looks up the datalog_plot factory in the type registry, and messages cross from the
// logger's thread to the panel in queued connections, which need a registered meta type. Both must
// be in place before a test runs.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    registerDataLogTypes();
});

// These ids link everything here: a curve in the document, the configured object in the logger and
// the sample lines must carry exactly the same text to meet.
const QString kPos = QStringLiteral("001.6064h.00h");
const QString kVel = QStringLiteral("001.606ch.00h");
// Configuration lines for the logger, whose first field must repeat the id above. startLogging
// sends them, and a test may append a further field to form the slave's answer.
const QString kPosLine = QStringLiteral("001.6064h.00h,Position actual value,integer32,Software,100");
const QString kVelLine = QStringLiteral("001.606ch.00h,Velocity actual value,integer32,Software,100");
// A fixed day lets window limits be checked to the millisecond. Only the pause test streams
// samples at the current time.
const QDate kDay(2026, 3, 5);
// The widgets that a status message enables or disables together. The copy button, the range label
// and the plot are left out because they must stay enabled.
const char *const kControls[] = {"scrollBar",       "cmbTimePerDiv",   "cmbYAxis", "btnRemovePlotPanel",
                                 "btnStepBackward", "btnStepForward",  "btnToEnd", "btnToStart",
                                 "btnSeekForward",  "btnSeekBackward", "btnPause"};

QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(kDay, QTime(h, m, s, ms));
}

// The same format serves the stored documents, the sample lines and the failure texts. Dropping
// the milliseconds would break the tests that place samples between division boundaries.
QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// Builds one sample line of id, time and value: kPos at 10:00:07.300 with value 2 gives
// "001.6064h.00h,2026-03-05 10:00:07.300,2". The number is written with six significant digits, so
// longer test values would be rounded.
QString line(const QString &id, const QDateTime &t, double value)
{
    return id + QLatin1Char(',') + stamp(t) + QLatin1Char(',') + QString::number(value) + QLatin1Char('\n');
}

TimeInterval interval(const QDateTime &a, const QDateTime &b)
{
    return TimeInterval(a, b);
}

// Returns a standard string so that a window can be streamed into a failure message.
std::string text(const TimeInterval &w)
{
    return (stamp(w.start()) + QStringLiteral(" - ") + stamp(w.end())).toStdString();
}

// Any id other than kPos gets the velocity name, and the colours start over after the third curve.
QList<TorkNewPlotConfigurationData> curves(const QStringList &ids)
{
    QList<TorkNewPlotConfigurationData> out;
    const char *colours[] = {"navy", "maroon", "green"};
    for (int i = 0; i < ids.size(); ++i) {
        TorkNewPlotConfigurationData c;
        c.dataObjectId = ids.at(i);
        c.objectName =
            ids.at(i) == kPos ? QStringLiteral("Position actual value") : QStringLiteral("Velocity actual value");
        c.color = QColor(QLatin1String(colours[i % 3]));
        out.append(c);
    }
    return out;
}

// A document as the panel stores it, with chosen attributes.
QString storedDoc(int xScale, const QString &yScale, const QString &cursor, const QStringList &ids,
                  const QDateTime &earliest = QDateTime())
{
    QString curvesText;
    for (const TorkNewPlotConfigurationData &c : curves(ids))
        curvesText += c.toXmlText();
    // Without a valid time the attribute is left out entirely, which is how the panel itself saves
    // a plot.
    const QString e = earliest.isValid() ? QStringLiteral(" earliestTimeStamp=\"%1\"").arg(stamp(earliest)) : QString();
    // xScale is filled in first and the other four in a single call, so a percent sign in the
    // range or in a curve's text is not mistaken for a placeholder.
    return QStringLiteral("<PlotConfigurationDoc><PlotConfiguration title=\"Drive\" xScale=\"%1\" yScale=\"%2\" "
                          "cursorPosition=\"%3\"%4><Curves>%5</Curves></PlotConfiguration></PlotConfigurationDoc>")
        .arg(xScale)
        .arg(yScale, cursor, e, curvesText);
}

// Fixture around one panel in a small project. A test calls open first and, when it needs real
// samples, passes a rig, then calls startLogging and feed. pass then brings the samples onto the
// plot at a moment the test chooses, in place of the refresh timer.
class PlotPanelTest : public testing::Test
{
protected:
    // Installed before any panel exists, so a question asked by the panel is answered from the
    // script and does not wait for a user.
    void SetUp() override { prompt.install(); }
    // The panel was given a plain pointer to the model in setupContent, so it must be destroyed
    // before the model.
    void TearDown() override
    {
        panel.reset();
        model.reset();
    }

    // The project: a logger holding one plot element with the document
    // (none when empty). The panel is made through the type registry.
    bool open(const QString &document, LoggerRig *rig = nullptr)
    {
        // An empty document leaves out the docs element itself and not just its content, which is
        // the case where setupContent is expected to return false.
        const QString docs = document.isEmpty() ? QString() : QStringLiteral("<docs>%1</docs>").arg(document);
        if (!doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                           "<module label=\"logger1\" type=\"datalog\">"
                                           "<module label=\"Plot\" type=\"datalog_plot\">%1</module>"
                                           "</module></module></TorkwinProject>")
                                .arg(docs)))
            return false;
        model = std::make_unique<TorkDomModel>(doc);
        const auto factory = TorkTypeRegistry::instance().contentFactories().value(QStringLiteral("datalog_plot"));
        if (!factory)
            return false;
        panel.reset(qobject_cast<TorkContentPlot *>(factory(nullptr)));
        if (!panel)
            return false;
        // Connected before setupContent so that the requests the panel sends while binding are
        // recorded too. With a rig the same holds for the logger, which would otherwise miss them
        // and never answer.
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m); });
        if (rig) {
            QObject::connect(panel.get(), &TorkPanel::msgOut, rig->logger, &TorkModule::slaveIn);
            QObject::connect(rig->logger, &TorkModule::slaveOut, panel.get(), &TorkPanel::msgIn);
            rig->start();
        }
        panel->resize(1100, 600);
        panel->show();
        // Read from the innermost call outwards, this walks Home, logger1 and Plot, each the first
        // child of the one before.
        plotItem = model->index(0, 0, model->index(0, 0, model->index(0, 0)));
        return panel->setupContent(plotItem, model.get());
    }

    // Gives null when the panel has no widget of that name, as for a panel without a document.
    // Callers that use the result directly need a panel that was set up.
    template <class W>
    W *child(const char *name) const
    {
        return panel->findChild<W *>(QString::fromLatin1(name));
    }
    QComboBox *timeField() const { return child<QComboBox>("cmbTimePerDiv"); }
    QComboBox *valueField() const { return child<QComboBox>("cmbYAxis"); }
    QLabel *rangeLabel() const { return child<QLabel>("lblValueRange"); }
    QScrollBar *scrollBar() const { return child<QScrollBar>("scrollBar"); }
    QToolButton *button(const char *name) const { return child<QToolButton>(name); }

    // Types into the Value/Div field and presses Return.
    void enterRange(const QString &t)
    {
        // Selecting first makes the typed text replace the old one. The characters arrive one at a
        // time, so the field passes through unfinished texts, and the range is applied only with
        // the final key.
        valueField()->lineEdit()->selectAll();
        QTest::keyClicks(valueField()->lineEdit(), t);
        QTest::keyClick(valueField()->lineEdit(), Qt::Key_Return);
    }
    QStringList valueItems() const
    {
        // The separator counts as an item with empty text, so the indexes here match those of the
        // field.
        QStringList out;
        for (int i = 0; i < valueField()->count(); ++i)
            out.append(valueField()->itemText(i));
        return out;
    }
    bool controlsEnabled(bool enabled) const
    {
        // A mixture of states gives false for either argument, so a true result means that all
        // eleven controls agree.
        for (const char *name : kControls)
            if (child<QWidget>(name)->isEnabled() != enabled)
                return false;
        return true;
    }
    // One pass now, with the timer held.
    void pass()
    {
        // While the status allows refreshing, a pass starts the timer again. Stopping it
        // afterwards keeps a second pass from running in the middle of the next check.
        panel->updateDisplayedData();
        panel->refreshTimer()->stop();
    }
    // The id must be one of the plot's curves. For any other id the map gives a null pointer,
    // which is dereferenced here.
    int points(const QString &id) const { return int(panel->plot()->curves().value(id)->dataSize()); }

    // The logger runs and samples both objects; the answers make them.
    void startLogging(LoggerRig &rig, const QString &answer = QString())
    {
        // The logger must report status 101 before the configuration is sent. A failed ASSERT in
        // this helper or in feed ends only the helper, and the test goes on with its next line.
        rig.send(TM_START);
        ASSERT_TRUE(rig.waitStatus(101));
        // Has to be set before the configuration goes out, because it is the reply to that very
        // message.
        if (!answer.isEmpty())
            rig.slave.setAnswers({answer});
        const TorkMessage sentConfig =
            rig.send(TM_DAQ_CONFIG, kPosLine + QLatin1Char('\n') + kVelLine + QLatin1Char('\n'));
        ASSERT_TRUE(rig.waitReply(sentConfig, TS_ANSWER));
    }
    // Sends the lines and waits until the panel knows both ids and the
    // object of the id holds this many samples.
    void feed(LoggerRig &rig, const QString &lines, const QString &id, int count, int ids = 2)
    {
        // The count is the total the object should hold and not the number of lines just sent:
        // after 40 samples, one more line is awaited with 41. Only one id is watched, so a test
        // that needs the other object complete checks it separately.
        rig.slave.sendData(lines);
        ASSERT_TRUE(waitUntil([&] { return panel->sharedIds().size() == ids && rig.sampleCount(id) == count; }, 20000))
            << panel->sharedIds().size() << " " << rig.sampleCount(id);
    }

    // Declared first and therefore destroyed last, after the panel that may ask through it.
    TorkScriptedPrompt prompt;
    QDomDocument doc;
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentPlot> panel;
    // Kept to build the path expected in the removal message. It is valid only as long as the
    // model made in the same call of open.
    QModelIndex plotItem;
    // Collects every message the panel sends from before its set-up on. Tests that count messages
    // from a later action clear it first.
    QList<TorkMessage> sent;
};

// --- set-up ------------------------------------------------------------------------------

TEST_F(PlotPanelTest, NewPlotOpensAtOneSecondPerDivisionFromTheEarliestStamp)
{
    // The 345 ms are there to be cut off: at one second per division the axis has to start on a
    // whole second, so 10:00:00.345 becomes 10:00:00.
    const QDateTime earliest = at(10, 0, 0, 345);
    ASSERT_TRUE(open(TorkContentPlot::plotConfigurationText(QStringLiteral("Drive"), curves({kPos, kVel}), earliest)));
    EXPECT_EQ(TorkContentPlot::plotConfigurationText(QStringLiteral("T"), curves({kPos}), earliest),
              PlotConfiguration::newPlotText(QStringLiteral("T"), curves({kPos}), earliest));
    EXPECT_TRUE(panel->isSetUp());
    EXPECT_EQ(timeField()->currentText(), QStringLiteral("1 sec/div"));
    EXPECT_EQ(panel->msPerDivision(), 1000.0);
    EXPECT_EQ(valueField()->currentText(), QStringLiteral("automatic"));
    EXPECT_EQ(rangeLabel()->text(), QStringLiteral("automatic"));
    EXPECT_EQ(panel->valueRange().mode, int(ValuesRange::Automatic));
    EXPECT_EQ(panel->cursorPosition(), 10.0);
    // The cursor is kept in divisions but drawn in milliseconds from the window start: 10
    // divisions of 1000 ms give 10000.
    EXPECT_EQ(panel->plot()->cursor()->xValue(), 10000.0);
    EXPECT_EQ(panel->plot()->window().start(), at(10, 0, 0));
    EXPECT_EQ(panel->earliestTimeStamp(), at(10, 0, 0));
    EXPECT_EQ(panel->curveIds(), (QStringList{kPos, kVel}));
    EXPECT_EQ(panel->plot()->curves().size(), 2);
    // The Value/Div field: the presets and a separator.
    EXPECT_EQ(valueItems(),
              (QStringList{"automatic", "100/div", "200/div", "100/div offset=1000", "100/div offset=-1000",
                           "min=0 max=1000", "min=-1000 max=1000", ""}));
    EXPECT_TRUE(valueField()->isEditable());
    // A combo box would normally add any text on Return by itself. With NoInsert the panel
    // decides, so invalid texts stay out of the list and the number of entries can be limited.
    EXPECT_EQ(valueField()->insertPolicy(), QComboBox::NoInsert);
    // Asked on binding: info, status, then the shared ids.
    ASSERT_EQ(sent.size(), 3);
    // The list of ids is asked for last and carries no data, as the request alone is enough.
    EXPECT_EQ(sent.at(2).type, TM_DAQ_SHARED_IDS_LIST);
    EXPECT_EQ(sent.at(2).status, TS_REQUEST);
    EXPECT_FALSE(sent.at(2).data.isValid());
    // No status has arrived yet, and only a status that permits refreshing starts the timer.
    EXPECT_FALSE(panel->refreshTimer()->isActive());
    EXPECT_TRUE(panel->refreshTimer()->isSingleShot());

    // Saved untouched: entry 5, automatic, the cursor in the middle, and
    // no earliest time stamp.
    EXPECT_TRUE(panel->saveToProject().isEmpty());
    // Follows the element path that a later open reads from. A document saved under another name
    // or level would be lost to it.
    const QDomElement stored = panel->moduleElement()
                                   .firstChildElement(QStringLiteral("docs"))
                                   .firstChildElement(QStringLiteral("PlotConfigurationDoc"))
                                   .firstChildElement(QStringLiteral("PlotConfiguration"));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.attribute(QStringLiteral("xScale")), QStringLiteral("5"));
    EXPECT_EQ(stored.attribute(QStringLiteral("yScale")), QStringLiteral("a"));
    EXPECT_EQ(stored.attribute(QStringLiteral("cursorPosition")), QStringLiteral("10"));
    EXPECT_EQ(stored.attribute(QStringLiteral("title")), QStringLiteral("Drive"));
    EXPECT_FALSE(stored.hasAttribute(QStringLiteral("earliestTimeStamp")));
    EXPECT_EQ(stored.elementsByTagName(QStringLiteral("CurveConfiguration")).size(), 2);
}

TEST_F(PlotPanelTest, ReloadedAtEntryZeroGetsItsCursorRangeAndView)
{
    // Entry 0 is the difficult case, because a combo box sends no change signal when the index it
    // already has is set again. Set-up must apply the scale itself, or the cursor and view would
    // keep their initial values.
    ASSERT_TRUE(open(storedDoc(0, QStringLiteral("-10m10"), QStringLiteral("2.5"), {kPos}, at(10, 0, 0))));
    EXPECT_EQ(timeField()->currentText(), QStringLiteral("1 min/div"));
    // The change steps ran although entry 0 was current already.
    EXPECT_EQ(panel->cursorPosition(), 2.5);
    // 2.5 divisions of 60000 ms each.
    EXPECT_EQ(panel->plot()->cursor()->xValue(), 150000.0);
    EXPECT_EQ(panel->viewWindow().start(), at(10, 0, 0)) << text(panel->viewWindow());
    // A window is always 20 divisions long, here 20 minutes.
    EXPECT_EQ(panel->viewWindow().lengthMs(), 20 * 60000);
    // The bar stays disabled until a pass has worked out its range.
    EXPECT_FALSE(scrollBar()->isEnabled());
    EXPECT_EQ(valueField()->currentText(), QStringLiteral("min=-10 max=10"));
    // The seven presets take indexes 0 to 6 and the separator 7, so the first range that is not a
    // preset lands on 8.
    EXPECT_EQ(valueField()->currentIndex(), 8);
    EXPECT_EQ(rangeLabel()->text(), QStringLiteral("min=-10 max=10"));
    EXPECT_EQ(panel->valueRange().mode, int(ValuesRange::MinMax));
    // One curve: its name is the value axis title.
    EXPECT_EQ(panel->plot()->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Position actual value"));

    // Saved and opened again: the same state.
    panel->saveToProject();
    // The saved document is taken out of its docs element, since open wraps the text in a new one.
    const QDomElement stored = panel->moduleElement().firstChildElement(QStringLiteral("docs"));
    QString again;
    QTextStream out(&again);
    stored.firstChildElement().save(out, 0);
    ASSERT_TRUE(open(again));
    EXPECT_EQ(timeField()->currentIndex(), 0);
    EXPECT_EQ(panel->cursorPosition(), 2.5);
    EXPECT_EQ(valueField()->currentText(), QStringLiteral("min=-10 max=10"));
}

TEST_F(PlotPanelTest, WithoutDocumentNothingIsBuiltSavedOrTouched)
{
    // open reports the failed set-up, but the panel object exists and can still receive messages
    // and be asked to save.
    ASSERT_FALSE(open(QString()));
    EXPECT_FALSE(panel->isSetUp());
    EXPECT_EQ(panel->plot(), nullptr);
    EXPECT_EQ(scrollBar(), nullptr);
    // Both messages would normally change the panel, by starting the timer and filling the ids.
    // Without set-up there is no plot or control to act on, so they must be dropped.
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 201));
    panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, kPos + QStringLiteral(",3\n")));
    EXPECT_TRUE(panel->sharedIds().isEmpty());
    EXPECT_FALSE(panel->refreshTimer()->isActive());
    EXPECT_TRUE(panel->savePanel().isEmpty());
    // Saving must not leave an empty docs element behind in the project.
    EXPECT_TRUE(panel->moduleElement().firstChildElement(QStringLiteral("docs")).isNull());
}

// --- shared ids, status and removal ------------------------------------------------------

TEST_F(PlotPanelTest, SharedIdListFirstLineWinsAndOtherStatesAreIgnored)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos})));
    // One message covers several rules: the blank line is skipped, the second line for the same id
    // does not replace 3 by 7, and a number that cannot be read counts as 0.
    panel->msgIn(
        TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO,
                    kPos + QStringLiteral(",3\n\n") + kPos + QStringLiteral(",7\n") + kVel + QStringLiteral(",x\n")));
    EXPECT_EQ(panel->sharedIds().value(kPos), 3);
    // The default of -1 tells an id stored with 0 from one that is not in the map.
    EXPECT_EQ(panel->sharedIds().value(kVel, -1), 0);
    // Only the INFO state carries the list. The answer with 9 must leave the 3 in place.
    panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_ANSWER, kPos + QStringLiteral(",9\n")));
    EXPECT_EQ(panel->sharedIds().value(kPos), 3);
    // A new list replaces the old one as a whole, so the velocity id disappears because it is not
    // repeated.
    panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, kPos + QStringLiteral(",4\n")));
    EXPECT_EQ(panel->sharedIds(), (QMap<QString, int>{{kPos, 4}}));
}

TEST_F(PlotPanelTest, StatusBandEnablesControlsAndTheRefresh)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos})));
    // Status 1203 enables the panel while its neighbour 1202 does not, and a negative status
    // disables it. Most rows reverse the result of the row before, so a message without effect
    // would be noticed.
    const struct {
        int status;
        bool enabled;
    } cases[] = {{1202, false}, {201, true},   {1203, true}, {1500, false},
                 {0, true},     {2000, false}, {999, true},  {-1, false}};
    for (const auto &c : cases) {
        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, c.status));
        EXPECT_TRUE(controlsEnabled(c.enabled)) << c.status;
        EXPECT_EQ(panel->refreshTimer()->isActive(), c.enabled) << c.status;
        // Copy, the range label and the plot keep their state.
        EXPECT_TRUE(button("btnCopy")->isEnabled()) << c.status;
        EXPECT_TRUE(rangeLabel()->isEnabled()) << c.status;
        EXPECT_TRUE(panel->plot()->isEnabled()) << c.status;
    }
    // The same status again changes nothing.
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 201));
    // After the first 201 the timer and one button are put out of step by hand. If the repeated
    // 201 were acted on, both would be switched on again.
    panel->refreshTimer()->stop();
    button("btnPause")->setEnabled(false);
    panel->msgIn(TorkMessage(TM_STATUS, TS_ANSWER, 201));
    EXPECT_FALSE(button("btnPause")->isEnabled());
    EXPECT_FALSE(panel->refreshTimer()->isActive());
}

TEST_F(PlotPanelTest, RemoveAsksAndAfterYesNeverComesBack)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos})));
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 201));
    // Drops the requests from binding, so that the counts below concern the removal only.
    sent.clear();

    // The reply must be scripted before the click, because the question is asked and answered
    // while the click is being handled.
    prompt.answerButton(QMessageBox::No);
    QTest::mouseClick(button("btnRemovePlotPanel"), Qt::LeftButton);
    ASSERT_EQ(prompt.asked().size(), 1);
    const TorkScriptedPrompt::Asked asked = prompt.asked().first();
    EXPECT_EQ(asked.kind, TorkPrompt::Kind::Warning);
    EXPECT_EQ(asked.title, QStringLiteral("Remove Plot From Project"));
    EXPECT_EQ(asked.text, QStringLiteral("Are you sure you want to remove the plot from this project?"));
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    // After No the panel goes on as before: it still refreshes and has asked nobody to remove it.
    EXPECT_FALSE(panel->isRemoved());
    EXPECT_TRUE(panel->refreshTimer()->isActive());
    EXPECT_TRUE(sent.isEmpty());

    prompt.answerButton(QMessageBox::Yes);
    QTest::mouseClick(button("btnRemovePlotPanel"), Qt::LeftButton);
    EXPECT_TRUE(prompt.mismatches().isEmpty());
    EXPECT_TRUE(panel->isRemoved());
    EXPECT_FALSE(panel->refreshTimer()->isActive());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().type, TM_APPLICATION_CONTROL);
    EXPECT_EQ(sent.first().status, TS_REQUEST);
    // The two fields between the command and the path stay empty but keep their commas, since the
    // path is found by its position.
    EXPECT_EQ(sent.first().text(), QStringLiteral("removemodule,,,") + modelIndexPathId(plotItem));

    // 201, 1203 and 0 would each enable a normal panel. After the removal none of them may do so,
    // as the module is about to go.
    for (int status : {1202, 201, 1203, 0}) {
        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, status));
        EXPECT_TRUE(controlsEnabled(false)) << status;
        EXPECT_FALSE(panel->refreshTimer()->isActive()) << status;
    }
}

// --- value range -------------------------------------------------------------------------

TEST_F(PlotPanelTest, ValueRangeTypedAppliedAndKeptToFiveEntries)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos})));
    // A preset typed by hand is recognised and selected, so the list does not grow.
    enterRange(QStringLiteral("100/div"));
    EXPECT_EQ(valueField()->currentIndex(), 1);
    // The text is replaced by its full form, so the short "auto" matches the first preset.
    enterRange(QStringLiteral("auto"));
    EXPECT_EQ(valueField()->currentIndex(), 0);
    EXPECT_EQ(valueField()->currentText(), QStringLiteral("automatic"));
    EXPECT_EQ(panel->valueRange().mode, int(ValuesRange::Automatic));

    enterRange(QStringLiteral("50/div"));
    // Seven presets and the separator make eight items, and the new range is the ninth.
    EXPECT_EQ(valueField()->count(), 9);
    EXPECT_EQ(valueField()->itemText(8), QStringLiteral("50/div"));
    EXPECT_EQ(valueField()->currentIndex(), 8);
    EXPECT_EQ(rangeLabel()->text(), QStringLiteral("50/div"));
    EXPECT_EQ(panel->valueRange().mode, int(ValuesRange::PerDivision));
    EXPECT_EQ(panel->valueRange().first, 50.0);
    // The plot takes it at the next pass.
    pass();
    // 50 per division over 20 divisions from offset 0 gives an axis from 0 to 1000.
    EXPECT_EQ(panel->plot()->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 0.0);
    EXPECT_EQ(panel->plot()->axisScaleDiv(QwtPlot::yLeft).upperBound(), 1000.0);

    // An invalid text: shown as such, Return changes nothing.
    valueField()->lineEdit()->selectAll();
    // The minimum is above the maximum. The label follows each typed text, but the range in use
    // stays at 50 per division.
    QTest::keyClicks(valueField()->lineEdit(), QStringLiteral("min=5 max=1"));
    EXPECT_EQ(rangeLabel()->text(), QStringLiteral("Invalid Scale Definition"));
    QTest::keyClick(valueField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(valueField()->count(), 9);
    EXPECT_EQ(panel->valueRange().first, 50.0);

    // Six new ranges keep the five newest; the oldest entered goes first.
    for (const char *r : {"1o2", "-5m5", "3/div", "4/div", "min=0 max=7", "6/div"})
        enterRange(QString::fromLatin1(r));
    // Eight fixed items and five entered ones. Seven ranges have been entered by now, so 50/div
    // and 1o2, the two oldest, have dropped out.
    EXPECT_EQ(valueField()->count(), 13);
    EXPECT_EQ(valueItems().mid(8), (QStringList{"min=-5 max=5", "3/div", "4/div", "min=0 max=7", "6/div"}));
    EXPECT_EQ(valueField()->currentText(), QStringLiteral("6/div"));
    EXPECT_EQ(panel->valueRange().first, 6.0);
    // An entered range again is selected, not added.
    enterRange(QStringLiteral("3O0"));
    // 3O0 means 3 per division with offset 0, written with a capital letter, and equals the 3/div
    // entered before. Ranges are therefore compared by value and not by text.
    EXPECT_EQ(valueField()->count(), 13);
    EXPECT_EQ(valueField()->currentIndex(), 9);
    // Enter on the keypad applies as Return does.
    valueField()->lineEdit()->selectAll();
    QTest::keyClicks(valueField()->lineEdit(), QStringLiteral("a"));
    QTest::keyClick(valueField()->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(valueField()->currentIndex(), 0);
    EXPECT_EQ(panel->valueRange().mode, int(ValuesRange::Automatic));
}

// --- navigation --------------------------------------------------------------------------

TEST_F(PlotPanelTest, TimePerDivisionChangeKeepsTheMiddleAndTheCursorDivision)
{
    // Entry 2 is ten seconds per division, so the window set next is the full 200 seconds.
    ASSERT_TRUE(open(storedDoc(2, QStringLiteral("a"), QStringLiteral("10"), {kPos}, at(10, 0, 0))));
    panel->showWindow(interval(at(10, 0, 0), at(10, 3, 20)));
    timeField()->setCurrentIndex(8);
    EXPECT_EQ(timeField()->currentText(), QStringLiteral("100 msec/div"));
    // The middle of the old window is 10:01:40. At 100 ms per division the new one lasts two
    // seconds and reaches one second to either side.
    EXPECT_EQ(panel->viewWindow().start(), at(10, 1, 39)) << text(panel->viewWindow());
    EXPECT_EQ(panel->viewWindow().end(), at(10, 1, 41));
    // The cursor stays on division 10, which is now 1000 ms from the start.
    EXPECT_EQ(panel->plot()->cursor()->xValue(), 1000.0);
    EXPECT_FALSE(scrollBar()->isEnabled());

    // A middle before the earliest stamp starts at the earliest stamp.
    panel->showWindow(interval(at(9, 59, 0), at(10, 0, 0)));
    timeField()->setCurrentIndex(5);
    // The old middle is 9:59:30 and would give a start of 9:59:20, which lies before the data and
    // is moved up to 10:00:00.
    EXPECT_EQ(panel->viewWindow().start(), at(10, 0, 0)) << text(panel->viewWindow());
}

TEST_F(PlotPanelTest, ScrollRangeTable)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}, at(10, 0, 0))));
    const QDateTime earliest = at(10, 0, 0);
    // The end is rounded up to whole divisions and the 20 visible ones are taken off. Up to 200
    // remaining divisions give one position each, and beyond that they are shared over 200
    // positions. So 1219500 ms is 1220 divisions, 1200 remain and a position covers 6. For 220500
    // ms 201 remain, which gives 1.005.
    const struct {
        qint64 endMs;
        int maximum;
        double step;
    } cases[] = {{29500, 10, 1.0},
                 {1219500, 200, 6.0},
                 {219500, 200, 1.0},
                 {220500, 200, 1.005},
                 {19500, 0, 1.0},
                 // A data end right on a division boundary ends the newest
                 // window there: no division more to scroll to.
                 {30000, 10, 1.0},
                 {20000, 0, 1.0},
                 {220000, 200, 1.0},
                 {30001, 11, 1.0}};
    for (const auto &c : cases) {
        panel->updateScrollRange(panel->viewWindow(), interval(earliest, earliest.addMSecs(c.endMs)), true);
        EXPECT_EQ(scrollBar()->maximum(), c.maximum) << c.endMs;
        EXPECT_EQ(panel->scrollStep(), c.step) << c.endMs;
    }
    // With 6 divisions a position, position 100 starts 600 divisions on.
    panel->updateScrollRange(panel->viewWindow(), interval(earliest, earliest.addMSecs(1219500)), true);
    scrollBar()->setValue(100);
    EXPECT_EQ(panel->viewWindow().start(), earliest.addSecs(600)) << text(panel->viewWindow());
    EXPECT_EQ(panel->viewWindow().lengthMs(), 20000);
    // The view came from the bar itself, so the two agree and the view does not count as
    // navigated. A button step between two bar positions does set that mark.
    EXPECT_FALSE(panel->navigated());

    // Data within 20 divisions: 0..0, and the view follows again.
    button("btnPause")->setChecked(false);
    // 19999 ms rounds up to exactly 20 divisions, so nothing is left to scroll to.
    panel->updateScrollRange(panel->viewWindow(), interval(earliest, earliest.addMSecs(19999)), true);
    EXPECT_EQ(scrollBar()->maximum(), 0);
    EXPECT_TRUE(panel->isFollowing());
    // An invalid span resets as well.
    panel->updateScrollRange(panel->viewWindow(), interval(earliest, earliest.addSecs(100)), false);
    // The same 100 seconds with a valid span would give 80 positions. The last argument alone
    // makes the difference.
    EXPECT_EQ(scrollBar()->maximum(), 0);
}

TEST_F(PlotPanelTest, StepForwardHeldGivesEightSingleStepsThenPageSteps)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}, at(10, 0, 0))));
    // The bar starts disabled and the step buttons do nothing then, so a pass is needed to enable
    // it first.
    pass();
    ASSERT_TRUE(scrollBar()->isEnabled());
    panel->updateScrollRange(panel->viewWindow(), interval(at(10, 0, 0), at(10, 1, 40)), true);
    // 100 divisions of data less the 20 on the screen.
    ASSERT_EQ(scrollBar()->maximum(), 80);
    scrollBar()->setValue(0);
    QToolButton *forward = button("btnStepForward");
    EXPECT_TRUE(forward->autoRepeat());
    EXPECT_EQ(forward->autoRepeatDelay(), 1000);
    EXPECT_EQ(forward->autoRepeatInterval(), 250);
    // Quicker repeats for the test; the counting is the same.
    forward->setAutoRepeatDelay(30);
    forward->setAutoRepeatInterval(30);
    // Created after the bar was set to 0, so the first recorded move comes from the held button.
    QSignalSpy moves(scrollBar(), &QScrollBar::valueChanged);
    QTest::mousePress(forward, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return moves.size() >= 10; }, 10000));
    QTest::mouseRelease(forward, Qt::LeftButton);
    QList<int> values;
    for (const QList<QVariant> &m : qAsConst(moves))
        values.append(m.first().toInt());
    ASSERT_GE(values.size(), 10);
    // Eight single steps lead to 8, and from then on each repeat moves a page of five positions,
    // to 13 and 18.
    EXPECT_EQ(values.mid(0, 10), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 13, 18}));
    // The final release reset the count before its own click (one step).
    EXPECT_EQ(panel->repeatCount(), 1);
    // A new press starts with a single step.
    const int before = scrollBar()->value();
    QTest::mouseClick(forward, Qt::LeftButton);
    EXPECT_EQ(scrollBar()->value(), before + 1);
    QTest::mouseClick(button("btnStepBackward"), Qt::LeftButton);
    EXPECT_EQ(scrollBar()->value(), before);

    // Disabled scroll bar (after a Time/Div change): steps do nothing.
    timeField()->setCurrentIndex(4);
    QTest::mouseClick(forward, Qt::LeftButton);
    EXPECT_EQ(scrollBar()->value(), before);
}

TEST_F(PlotPanelTest, StepsAndSeeksWithCoarseScrollPositions)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}, at(10, 0, 0))));
    pass();
    // 1200 divisions beyond the screen: 6 divisions a position.
    panel->updateScrollRange(panel->viewWindow(), interval(at(10, 0, 0), at(10, 0, 0).addMSecs(1219500)), true);
    ASSERT_EQ(panel->scrollStep(), 6.0);
    // Position 50 at 6 divisions each is 300 seconds after the start.
    scrollBar()->setValue(50);
    ASSERT_EQ(panel->viewWindow().start(), at(10, 5, 0)) << text(panel->viewWindow());
    // Makes the displayed window equal to the view without a refresh pass. The buttons move from
    // the displayed window, which therefore stays at 10:05:00 for the next four clicks.
    panel->showWindow(panel->viewWindow());
    QTest::mouseClick(button("btnStepForward"), Qt::LeftButton);
    // The step is one division although a bar position covers six. The view then lies between two
    // positions and is marked as navigated, with the bar on the nearest one.
    EXPECT_EQ(panel->viewWindow().start(), at(10, 5, 1)) << text(panel->viewWindow());
    EXPECT_TRUE(panel->navigated());
    EXPECT_EQ(scrollBar()->value(), qRound(301 / 6.0));
    QTest::mouseClick(button("btnStepBackward"), Qt::LeftButton);
    // Counted from the displayed 10:05:00 and not from the view at 10:05:01, since no pass has run
    // in between.
    EXPECT_EQ(panel->viewWindow().start(), at(10, 4, 59));

    // Seeks with points on the plot move 20 divisions.
    panel->plot()->setCurveData({{kPos, {{QPointF(1, 1), QPointF(2, 2)}, {}}}});
    QTest::mouseClick(button("btnSeekForward"), Qt::LeftButton);
    EXPECT_EQ(panel->viewWindow().start(), at(10, 5, 20));
    QTest::mouseClick(button("btnSeekBackward"), Qt::LeftButton);
    EXPECT_EQ(panel->viewWindow().start(), at(10, 4, 40));
    // Clamped to the start of the last scroll position, and to the start.
    panel->showWindow(interval(at(10, 20, 0), at(10, 20, 20)));
    QTest::mouseClick(button("btnSeekForward"), Qt::LeftButton);
    // The last position starts 200 times 6 divisions after the beginning, at 10:20:00, so the move
    // to 10:20:20 is cut back to it.
    EXPECT_EQ(panel->viewWindow().start(), at(10, 20, 0)) << text(panel->viewWindow());
    panel->showWindow(interval(at(10, 0, 5), at(10, 0, 25)));
    QTest::mouseClick(button("btnSeekBackward"), Qt::LeftButton);
    // Twenty divisions back from 10:00:05 would be 9:59:45, which is before the data.
    EXPECT_EQ(panel->viewWindow().start(), at(10, 0, 0));
    // At the start Step Backward does nothing.
    scrollBar()->setValue(0);
    panel->showWindow(panel->viewWindow());
    ASSERT_EQ(panel->displayedWindow().start(), at(10, 0, 0));
    QTest::mouseClick(button("btnStepBackward"), Qt::LeftButton);
    EXPECT_EQ(panel->viewWindow().start(), at(10, 0, 0));
    EXPECT_EQ(scrollBar()->value(), 0);
}

TEST_F(PlotPanelTest, SeekWithAndWithoutVisiblePoints)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}, at(10, 0, 0))));
    pass();
    panel->updateScrollRange(panel->viewWindow(), interval(at(10, 0, 0), at(10, 1, 40)), true);
    scrollBar()->setValue(20);
    const TimeInterval view = panel->viewWindow();
    // Paused on purpose, to show that a seek ends the pause.
    button("btnPause")->setChecked(true);

    // No points: a search is set, the view stays.
    ASSERT_EQ(panel->plot()->visibleSampleCount(), 0);
    // With nothing on the screen there is no sense in moving one page. The click only notes the
    // direction, and the next refresh pass looks for data that way.
    QTest::mouseClick(button("btnSeekForward"), Qt::LeftButton);
    EXPECT_EQ(panel->searchDirection(), 1);
    EXPECT_FALSE(panel->viewWindow().differs(view));
    EXPECT_FALSE(button("btnPause")->isChecked());
    QTest::mouseClick(button("btnSeekBackward"), Qt::LeftButton);
    EXPECT_EQ(panel->searchDirection(), -1);
    EXPECT_EQ(scrollBar()->value(), 20);

    // With points and one division a position: a page of 5.
    panel->plot()->setCurveData({{kPos, {{QPointF(1, 1)}, {}}}});
    QTest::mouseClick(button("btnSeekForward"), Qt::LeftButton);
    EXPECT_EQ(scrollBar()->value(), 25);
    EXPECT_EQ(panel->viewWindow().start(), at(10, 0, 25));
    QTest::mouseClick(button("btnSeekBackward"), Qt::LeftButton);
    EXPECT_EQ(scrollBar()->value(), 20);
    QTest::mouseClick(button("btnToEnd"), Qt::LeftButton);
    EXPECT_EQ(scrollBar()->value(), 80);
    // At the maximum of the bar the view follows new data again.
    EXPECT_TRUE(panel->isFollowing());
    QTest::mouseClick(button("btnToStart"), Qt::LeftButton);
    EXPECT_EQ(scrollBar()->value(), 0);
}

TEST_F(PlotPanelTest, PauseKeepsTheViewAndUnpausingJumpsToTheNewestData)
{
    LoggerRig rig;
    // Entry 8 shows only two seconds, so the live stream soon outgrows the window and gives the
    // bar a range.
    ASSERT_TRUE(open(storedDoc(8, QStringLiteral("a"), QStringLiteral("10"), {kPos}), &rig));
    startLogging(rig);
    // A live stream of known values at the current time, for both objects
    // sampled: one that delivers nothing would make the logger warn.
    rig.slave.startStream(20, [](qint64 tick) {
        // Read once so that both lines carry the same time.
        const QDateTime now = QDateTime::currentDateTime();
        return line(kPos, now, double(tick % 100)) + line(kVel, now, 0);
    });
    ASSERT_TRUE(waitUntil([&] { return panel->lastStatus() == 101 && panel->refreshTimer()->isActive(); }, 20000));
    // Following: the newest sample is inside the shown window.
    auto newest = [&] {
        // The logger's thread writes to the object, so it is read only under a claim. A failed
        // claim gives an invalid time, and the surrounding wait then tries again.
        SampleObjectClaim claim(panel->sharedIds().value(kPos), kClaimTimeoutMs);
        return claim ? claim->lastSample().time : QDateTime();
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            // More than ten points and a bar with a range are required too. With a maximum of 0
            // the view would count as following without proving anything.
            const QDateTime n = newest();
            return n.isValid() && panel->displayedWindow().contains(n.toMSecsSinceEpoch()) && points(kPos) > 10
                && scrollBar()->maximum() > 0;
        },
        20000));
    EXPECT_TRUE(panel->isFollowing());

    QTest::mouseClick(button("btnPause"), Qt::LeftButton);
    ASSERT_TRUE(button("btnPause")->isChecked());
    EXPECT_EQ(button("btnPause")->styleSheet(), QStringLiteral("QToolButton{ padding: 1px;}"));
    // Taken after the click, as the window was still moving until then.
    const TimeInterval paused = panel->displayedWindow();
    // New data arrive beyond it; the view stays.
    ASSERT_TRUE(waitUntil([&] { return newest().toMSecsSinceEpoch() > paused.endMs() + 500; }, 20000));
    // Waits on after the newer samples have arrived, so that refresh passes have a chance to move
    // the window if the pause did not hold.
    LoggerRig::settle(400);
    EXPECT_FALSE(panel->displayedWindow().differs(paused)) << text(panel->displayedWindow());

    QTest::mouseClick(button("btnPause"), Qt::LeftButton);
    EXPECT_FALSE(button("btnPause")->isChecked());
    // No further click is needed: ending the pause brings back following, and a later pass shows
    // the newer end.
    EXPECT_TRUE(waitUntil([&] { return panel->isFollowing() && panel->displayedWindow().endMs() > paused.endMs(); },
                          20000))
        << text(panel->displayedWindow());
    // Once the stream rests, the window holds its newest sample: under load
    // a sample may always arrive between one refresh and the next.
    rig.slave.stopStream();
    EXPECT_TRUE(waitUntil(
        [&] { return panel->displayedWindow().contains(newest().toMSecsSinceEpoch()) && panel->isFollowing(); },
        20000))
        << text(panel->displayedWindow());
}

// --- the refresh pass ----------------------------------------------------------------------

TEST_F(PlotPanelTest, RefreshReArmsWithItsRunTimeClamped)
{
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos})));
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 201));
    // The time a pass took becomes the delay before the next one, kept within 100 and 2000 ms. 30
    // ms waits 100, 700 ms waits as long as it took, and 5000 ms waits 2000.
    const struct {
        qint64 took;
        int interval;
    } cases[] = {{30, 100}, {700, 700}, {5000, 2000}, {0, 100}, {2000, 2000}};
    for (const auto &c : cases) {
        // The first reading is the start of the pass and the second its end. The queue is shared
        // because the panel keeps the clock function beyond this turn of the loop.
        auto times = std::make_shared<std::deque<qint64>>(std::deque<qint64>{1000, 1000 + c.took});
        panel->setRefreshClock([times] {
            const qint64 t = times->front();
            // The last value stays in the queue, so a further reading repeats it and does not find
            // the queue empty.
            if (times->size() > 1)
                times->pop_front();
            return t;
        });
        // Stopped first, so a running timer afterwards can only have been started by this pass.
        panel->refreshTimer()->stop();
        panel->updateDisplayedData();
        EXPECT_TRUE(panel->refreshTimer()->isActive()) << c.took;
        EXPECT_EQ(panel->refreshTimer()->interval(), c.interval) << c.took;
    }
    // Stopped by a status outside the band, a pass does not re-arm.
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 1202));
    panel->updateDisplayedData();
    EXPECT_FALSE(panel->refreshTimer()->isActive());
}

TEST_F(PlotPanelTest, FollowingShowsTheNewestTwentyDivisions)
{
    LoggerRig rig;
    // Two curves with different time spans show that the common span of both sets the window and
    // the axis start.
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos, kVel}), &rig));
    startLogging(rig);
    feed(rig, line(kPos, at(10, 0, 0), 1) + line(kVel, at(9, 59, 58, 500), 5) + line(kPos, at(10, 0, 7, 300), 2), kPos,
         2);
    pass();
    // The newest sample at 10:00:07.300 rounds up to 10:00:08, and 20 seconds before that is
    // 9:59:48.
    EXPECT_EQ(panel->displayedWindow().start(), at(9, 59, 48)) << text(panel->displayedWindow());
    EXPECT_EQ(panel->displayedWindow().end(), at(10, 0, 8));
    EXPECT_FALSE(panel->plot()->window().differs(panel->displayedWindow()));
    // The earliest stamp: the start of the data, down to a division.
    EXPECT_EQ(panel->earliestTimeStamp(), at(9, 59, 58));
    EXPECT_EQ(points(kPos), 2);
    EXPECT_EQ(points(kVel), 1);
    // x counts from the window start.
    EXPECT_EQ(panel->plot()->curves().value(kPos)->sample(1), QPointF(19300, 2));
    // The data span ten divisions, from 9:59:58 to 10:00:08, which fit on the screen. The bar has
    // no range but is enabled, unlike before the first pass.
    EXPECT_EQ(scrollBar()->maximum(), 0);
    EXPECT_TRUE(scrollBar()->isEnabled());
}

// A curve whose data object the logger does not have (a recording without
// it, an id edited by hand) is marked in the legend; the others are drawn.
TEST_F(PlotPanelTest, MissingIdIsMarkedAndItsPartnerIsDrawn)
{
    LoggerRig rig;
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos, kVel}), &rig));
    // The slave confirms the position line with a 1 and refuses the velocity line with a 0. The
    // logger then makes one object only, so the wait below expects a single id.
    startLogging(rig, kPosLine + QStringLiteral(",1\n") + kVelLine + QStringLiteral(",0\n"));
    QString lines;
    for (int s = 0; s <= 60; ++s)
        lines += line(kPos, at(10, 0, 0).addSecs(s), s);
    feed(rig, lines, kPos, 61, 1);
    pass();
    EXPECT_GT(points(kPos), 0);
    EXPECT_EQ(points(kVel), 0);
    EXPECT_FALSE(panel->plot()->isCurveMissing(kPos));
    EXPECT_TRUE(panel->plot()->isCurveMissing(kVel));
    // The legend shortens the object name by its last word, and the mark for missing data is added
    // after that.
    EXPECT_EQ(panel->plot()->curves().value(kVel)->title().text(), QStringLiteral("Velocity actual (no data)"));
    EXPECT_EQ(panel->plot()->curves().value(kPos)->title().text(), QStringLiteral("Position actual"));
    // The claimed object's span sets the axis and the scroll range; the
    // last stamp lies on a division boundary and ends the window.
    EXPECT_EQ(panel->earliestTimeStamp(), at(10, 0, 0));
    // 60 divisions of data less 20 on the screen. The missing curve adds nothing to the span.
    EXPECT_EQ(scrollBar()->maximum(), 40);
    EXPECT_EQ(panel->displayedWindow().end(), at(10, 1, 0)) << text(panel->displayedWindow());
    EXPECT_TRUE(panel->isFollowing());
}

// However the newest stamp falls on the divisions, a following view keeps
// following: the window ends at the stamp rounded up to a division and the
// scroll bar stands at its maximum.
TEST_F(PlotPanelTest, FollowingKeepsFollowingAcrossBoundaryStamps)
{
    LoggerRig rig;
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}), &rig));
    startLogging(rig);
    QString lines;
    // Forty seconds of data, so the bar has a range from the start and following can be told from
    // standing at 0.
    for (int s = 0; s < 40; ++s)
        lines += line(kPos, at(10, 0, 0).addSecs(s), s);
    feed(rig, lines, kPos, 40);
    // A stamp on a whole second ends the window right there, while one millisecond more moves the
    // end up a full division: 10:00:40 stays, 10:00:40.001 gives 10:00:41.
    const struct {
        QDateTime newest;
        QDateTime windowEnd;
    } cases[] = {
        {at(10, 0, 40), at(10, 0, 40)},      {at(10, 0, 40, 1), at(10, 0, 41)}, {at(10, 0, 41), at(10, 0, 41)},
        {at(10, 0, 41, 999), at(10, 0, 42)}, {at(10, 0, 42), at(10, 0, 42)},    {at(10, 1, 0), at(10, 1, 0)},
    };
    int count = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(stamp(c.newest).toStdString());
        ++count;
        // The counter serves as the sample's value and as the total to wait for.
        feed(rig, line(kPos, c.newest, count), kPos, count);
        pass();
        EXPECT_TRUE(panel->isFollowing());
        // With the newest stamp at 10:00:40 there are 40 divisions, so the maximum is 20 and the
        // window starts at division 20. If the two calculations rounded differently, the bar would
        // stand one short of its maximum and following would end.
        EXPECT_EQ(scrollBar()->value(), scrollBar()->maximum());
        EXPECT_EQ(panel->displayedWindow().end(), c.windowEnd) << text(panel->displayedWindow());
        EXPECT_EQ(panel->displayedWindow().lengthMs(), 20000);
    }
    // For the manual and the notes: the view that kept following.
    const QString pictures = qEnvironmentVariable("TORKWIN_PLOT_PICTURES");
    // Pictures are written only when the variable names a folder, so a normal run leaves no files.
    if (!pictures.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(pictures + QStringLiteral("/plot-following-boundary-stamp.png")));
    }
}

// A NaN or an infinity among the samples leaves a gap in the line and takes
// no part in the automatic value axis; text beyond the range of a 32-bit
// real reads 0.
TEST_F(PlotPanelTest, SamplesThatAreNoFiniteNumberAreGaps)
{
    LoggerRig rig;
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}), &rig));
    startLogging(rig);
    QString lines;
    // Nineteen samples one second apart with values of 100 and up. Three are replaced by special
    // texts, so each can be found again by its index.
    for (int s = 0; s < 19; ++s) {
        const QDateTime t = at(10, 0, 0).addSecs(s);
        const QString id = kPos + QLatin1Char(',') + stamp(t) + QLatin1Char(',');
        if (s == 5)
            lines += id + QStringLiteral("nan\n");
        else if (s == 9)
            lines += id + QStringLiteral("inf\n");
        else if (s == 13)
            lines += id + QStringLiteral("1e40\n");
        else
            lines += id + QString::number(100 + s) + QLatin1Char('\n');
    }
    feed(rig, lines, kPos, 19);
    pass();
    const QwtPlotCurve *curve = panel->plot()->curves().value(kPos);
    // All samples stay in the curve, including those that are no finite number. They are skipped
    // in drawing and scaling, not removed, so the indexes still match the seconds.
    ASSERT_EQ(points(kPos), 19);
    EXPECT_TRUE(std::isnan(curve->sample(5).y()));
    EXPECT_TRUE(std::isinf(curve->sample(9).y()));
    // 1e40 is beyond the largest 32-bit real, about 3.4e38, and is read as 0, which counts as a
    // finite value.
    EXPECT_EQ(curve->sample(13).y(), 0.0);
    // The bounds hold the finite values only.
    const QRectF bounds = curve->boundingRect();
    // The lower bound comes from the sample that read 0 and the upper one from the last sample,
    // 100 + 18.
    EXPECT_EQ(bounds.top(), 0.0);
    EXPECT_EQ(bounds.bottom(), 118.0);
    const QwtScaleDiv &axis = panel->plot()->axisScaleDiv(QwtPlot::yLeft);
    EXPECT_TRUE(std::isfinite(axis.lowerBound()));
    EXPECT_TRUE(std::isfinite(axis.upperBound()));
    EXPECT_LE(axis.lowerBound(), 0.0);
    EXPECT_GE(axis.upperBound(), 118.0);
    // An upper limit as well, since an axis stretched by the infinite sample could still contain
    // 118.
    EXPECT_LT(axis.upperBound(), 1000.0);
    // The window ends at the last stamp, 10:00:18; the cursor on a value
    // shows it, on a gap nothing.
    ASSERT_EQ(panel->displayedWindow().start(), at(9, 59, 58)) << text(panel->displayedWindow());
    // 8000 ms after 9:59:58 is 10:00:06, where the value is 106. One second earlier lies the
    // sample that is not a number.
    panel->plot()->moveCursor(8000, false);
    pass();
    EXPECT_EQ(panel->plot()->valueMarker(curve)->label().text(), QStringLiteral("106"));
    panel->plot()->moveCursor(7000, false);
    pass();
    EXPECT_EQ(panel->plot()->valueMarker(curve)->label().text(), QString());
    const QString pictures = qEnvironmentVariable("TORKWIN_PLOT_PICTURES");
    if (!pictures.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(pictures + QStringLiteral("/plot-nan-gap.png")));
    }
}

TEST_F(PlotPanelTest, ObjectsWithoutSamplesShowTwentyDivisionsFromTheEarliestStamp)
{
    LoggerRig rig;
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}, at(10, 0, 0)), &rig));
    startLogging(rig);
    ASSERT_TRUE(waitUntil([&] { return panel->sharedIds().size() == 2; }, 20000));
    // Sets a range as if there were five minutes of data, so that the pass visibly has to take it
    // back to 0.
    panel->updateScrollRange(panel->viewWindow(), interval(at(10, 0, 0), at(10, 5, 0)), true);
    ASSERT_GT(scrollBar()->maximum(), 0);
    pass();
    // Both objects exist but hold nothing, so there is no newest sample to follow and the stored
    // time stamp decides.
    EXPECT_EQ(panel->displayedWindow().start(), at(10, 0, 0)) << text(panel->displayedWindow());
    EXPECT_EQ(panel->displayedWindow().lengthMs(), 20000);
    EXPECT_EQ(scrollBar()->maximum(), 0);
    EXPECT_EQ(scrollBar()->value(), 0);
    EXPECT_EQ(points(kPos), 0);
}

TEST_F(PlotPanelTest, SeekBackwardFindsDataTwoHoursBackForVisibleCurvesOnly)
{
    // The same data are used twice. The second round hides the curve that owns the earlier
    // samples, and the search must then find nothing.
    for (const bool hideEarlier : {false, true}) {
        SCOPED_TRACE(hideEarlier ? "earlier data on a hidden curve" : "earlier data on a visible curve");
        LoggerRig rig;
        ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos, kVel}), &rig));
        startLogging(rig);
        QString lines;
        for (int s = 0; s <= 10; ++s) {
            lines += line(kPos, at(8, 0, 0).addSecs(s), 100 + s);
            lines += line(kPos, at(10, 0, 0).addSecs(s), 200 + s);
            lines += line(kVel, at(10, 0, 0).addSecs(s), 300 + s);
        }
        // Waits for the velocity object only, which is why the position object's 22 samples are
        // checked separately.
        feed(rig, lines, kVel, 11);
        ASSERT_EQ(rig.sampleCount(kPos), 22);
        pass();
        // Into the gap: two hours of data, 36 divisions a position.
        ASSERT_EQ(panel->earliestTimeStamp(), at(8, 0, 0));
        // The data span 7210 divisions. Less the 20 visible ones and shared over 200 positions
        // that is 35.95 each, so position 100 starts at about 8:59:55, in the middle of the gap.
        ASSERT_GT(panel->scrollStep(), 30.0);
        scrollBar()->setValue(100);
        ASSERT_TRUE(panel->viewWindow().start() > at(8, 30, 0) && panel->viewWindow().end() < at(9, 30, 0))
            << text(panel->viewWindow());
        // Loads the empty window onto the plot. The seek looks at the visible points, and old ones
        // would make it move a page and not search.
        pass();
        ASSERT_EQ(panel->plot()->visibleSampleCount(), 0);
        const TimeInterval gap = panel->viewWindow();
        if (hideEarlier) {
            QwtPlotCurve *curve = panel->plot()->curves().value(kPos);
            panel->plot()->showItem(panel->plot()->itemToInfo(curve), false);
        }
        QTest::mouseClick(button("btnSeekBackward"), Qt::LeftButton);
        // The click has only noted the direction so far, and the search itself happens in the next
        // pass.
        ASSERT_EQ(panel->searchDirection(), -1);
        pass();
        // The search ends after one pass whether it found something or not, so the view does not
        // jump later when data appear.
        EXPECT_EQ(panel->searchDirection(), 0);
        if (hideEarlier) {
            // The hidden curve has data at 8:00 but does not count, so the view stays in the gap.
            EXPECT_FALSE(panel->viewWindow().differs(gap)) << text(panel->viewWindow());
            EXPECT_FALSE(panel->displayedWindow().differs(gap));
            EXPECT_EQ(points(kPos), 0);
        } else {
            // The window ending at the last earlier sample, at whole
            // divisions, held at the start of the data.
            EXPECT_EQ(panel->viewWindow().start(), at(8, 0, 0)) << text(panel->viewWindow());
            // The last earlier sample is at 8:00:10, so a window ending there would start at
            // 7:59:50. Held at the start of the data it runs to 8:00:20.
            EXPECT_EQ(panel->viewWindow().end(), at(8, 0, 20));
            // Shown at once, every curve over the same window.
            EXPECT_FALSE(panel->displayedWindow().differs(panel->viewWindow()));
            EXPECT_EQ(points(kPos), 11);
            EXPECT_EQ(points(kVel), 0);
            // The window starts exactly on the first sample, so its x is 0.
            EXPECT_EQ(panel->plot()->curves().value(kPos)->sample(0), QPointF(0, 100));
            // And it stays there.
            pass();
            EXPECT_EQ(panel->displayedWindow().start(), at(8, 0, 0));
            EXPECT_EQ(points(kPos), 11);
        }
        // The panel goes while this round's rig still exists, because the rig is destroyed only at
        // the end of the loop body.
        panel.reset();
    }
}

TEST_F(PlotPanelTest, ScalingAppliedFromTheNextPassAndCompiledOncePerId)
{
    LoggerRig rig;
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}), &rig));
    startLogging(rig);
    feed(rig, line(kPos, at(10, 0, 0), 3) + line(kPos, at(10, 0, 1), 4), kPos, 2);
    const int id = panel->sharedIds().value(kPos);
    auto setScaling = [&](const QString &formula) {
        // The claim ends with the lambda, so the object is free again when the next pass needs it.
        SampleObjectClaim claim(id, kClaimTimeoutMs);
        ASSERT_TRUE(claim);
        claim->scaling = formula;
    };
    // Reads the drawn values from the curve, which are the samples after scaling.
    auto ys = [&] {
        QList<double> out;
        QwtPlotCurve *c = panel->plot()->curves().value(kPos);
        for (size_t i = 0; i < c->dataSize(); ++i)
            out.append(c->sample(int(i)).y());
        return out;
    };
    pass();
    EXPECT_EQ(ys(), (QList<double>{3, 4}));
    // Without a formula no scaling is kept for the id, and the samples are drawn as they are.
    EXPECT_EQ(panel->scalingOf(kPos), nullptr);

    setScaling(QStringLiteral("x*2"));
    pass();
    EXPECT_EQ(ys(), (QList<double>{6, 8}));
    const TorkScaling *compiled = panel->scalingOf(kPos);
    ASSERT_NE(compiled, nullptr);
    pass();
    // The same address after another pass shows that an unchanged formula is not compiled again
    // each time.
    EXPECT_EQ(panel->scalingOf(kPos), compiled);
    EXPECT_EQ(compiled->formula(), QStringLiteral("x*2"));
    // A new text recompiles the same entry.
    setScaling(QStringLiteral("=x+1"));
    pass();
    EXPECT_EQ(panel->scalingOf(kPos), compiled);
    // 3 and 4 become 4 and 5, so the formula works on the stored samples and not on the values
    // doubled before. The leading equals sign is accepted.
    EXPECT_EQ(ys(), (QList<double>{4, 5}));
    // A formula without a finite result draws 0.
    setScaling(QStringLiteral("x/0*0"));
    pass();
    EXPECT_EQ(ys(), (QList<double>{0, 0}));
    setScaling(QString());
    pass();
    EXPECT_EQ(ys(), (QList<double>{3, 4}));
    // An empty formula removes the entry, and the original values return because scaling never
    // changed the samples.
    EXPECT_EQ(panel->scalingOf(kPos), nullptr);
}

TEST_F(PlotPanelTest, GuardHeldPastTheClaimTimeOutStillEndsThePass)
{
    LoggerRig rig;
    ASSERT_TRUE(open(storedDoc(5, QStringLiteral("a"), QStringLiteral("10"), {kPos}), &rig));
    startLogging(rig);
    feed(rig, line(kPos, at(10, 0, 0), 3), kPos, 1);
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 201));
    // Draws the point once, so that its absence later is the result of the failed claim.
    pass();
    ASSERT_EQ(points(kPos), 1);
    const int id = panel->sharedIds().value(kPos);
    // Atomic because both threads use them: the first reports that the object is held, the second
    // tells the holder to let go.
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        // A second thread keeps the object so that the pass on this thread has to wait for it and
        // give up. It releases only what it really claimed.
        DataLogObject *o = claimObj(id, kClaimTimeoutMs);
        held = o != nullptr;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (o)
            releaseObj(id);
    });
    ASSERT_TRUE(waitUntil([&] { return held.load(); }, 10000));
    // Called directly and not through pass, which would stop the timer that is checked below.
    panel->updateDisplayedData();
    // Must come before the join, as the holder loops until it sees this.
    done = true;
    holder.join();
    // No object this pass: empty curves, and re-armed after 2000 ms.
    EXPECT_EQ(points(kPos), 0);
    EXPECT_TRUE(panel->refreshTimer()->isActive());
    // The time spent waiting for the claim counts as run time of the pass and brings the delay to
    // its upper limit.
    EXPECT_EQ(panel->refreshTimer()->interval(), 2000);
    // One failed claim has no lasting effect: with the object free again, its point is back.
    pass();
    EXPECT_EQ(points(kPos), 1);
}

} // namespace
