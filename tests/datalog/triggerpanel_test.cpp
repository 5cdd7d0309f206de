// The trigger panel offscreen, bound to a real data logger on a host thread:
// its form, what it sends, what the logger's answers do to it, and the
// lock while the logger loads a recording.
#include "datalog/datalogkeys.h"
#include "dataloggerrig.h"

#include "datalog/datalogfiles.h"
#include "datalog/torkcontenttrigger.h"
#include "datalog/torktriggerstablewidget.h"
#include "models/torkintoremptyvalidator.h"
#include "project/model/torkdommodel.h"

#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Messages cross between the panel's thread and the logger's, and Qt can queue a signal argument
// only if its type is registered.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

// Holds an offscreen panel, its widgets looked up by object name, and a record of the messages it
// emits. A test can use the panel alone by calling msgIn, or call bind to put a running logger
// behind it.
class TriggerPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        panel = std::make_unique<TorkContentTrigger>();
        // Connected without a context object, so the lambda runs inside the emit itself. Tests can
        // therefore look at sent right after an action, while effects on the logger have to be
        // waited for.
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m); });
        button = panel->findChild<QPushButton *>(QStringLiteral("pushButtonTrigger"));
        state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
        pre = panel->findChild<QLineEdit *>(QStringLiteral("lineEditPreTrigger"));
        post = panel->findChild<QLineEdit *>(QStringLiteral("lineEditPostTrigger"));
        table = panel->findChild<TorkTriggersTableWidget *>(QStringLiteral("tableWidgetTriggers"));
        // A renamed widget gives a null pointer here, and a fatal failure in SetUp keeps the test
        // body from running and using it.
        ASSERT_TRUE(button && state && pre && post && table);
    }

    // Binds the panel to the rig's logger as the main window does.
    void bind(LoggerRig &rig)
    {
        // Both directions are connected before setupContent, because the requests it sends need a
        // receiver and their answers a way back.
        QObject::connect(panel.get(), &TorkPanel::msgOut, rig.logger, &TorkModule::slaveIn);
        QObject::connect(rig.logger, &TorkModule::slaveOut, panel.get(), &TorkPanel::msgIn);
        rig.start();
        ASSERT_TRUE(doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                                  "<module label=\"logger1\" type=\"datalog\">"
                                                  "<module label=\"Triggers\" type=\"trigger\"/></module>"
                                                  "</module></TorkwinProject>")));
        // The model is built on the filled document, and the panel gets the innermost module,
        // reached by going down through the first children.
        model = std::make_unique<TorkDomModel>(doc);
        const QModelIndex logger = model->index(0, 0, model->index(0, 0));
        ASSERT_TRUE(panel->setupContent(model->index(0, 0, logger), model.get()));
        // The answers to the binding's requests are in.
        ASSERT_TRUE(
            waitUntil([&] { return post->text() == QLatin1String("1000") && state->text() == QLatin1String("Idle"); }));
    }

    // Gives the assignments of one property in the order they were sent, so first() and last() are
    // the oldest and newest. The "=" in the prefix keeps out longer names with the same beginning,
    // and the type test leaves out the panel's own read requests.
    QList<TorkMessage> sentProperties(const QString &name) const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : sent)
            if (m.type == TM_SETPROPERTY && m.text().startsWith(name + QLatin1Char('=')))
                out.append(m);
        return out;
    }

    // Setting the item's text raises the table's change signal, as a finished edit by the user
    // would. The row must already have an item.
    void typeTrigger(int row, const QString &text) { table->item(row, 0)->setText(text); }

    std::unique_ptr<TorkContentTrigger> panel;
    // Grows from the panel's creation on and is not emptied between steps, so tests compare counts
    // or filter by property.
    QList<TorkMessage> sent;
    QDomDocument doc;
    std::unique_ptr<TorkDomModel> model;
    // The widgets belong to the panel; these pointers are valid only as long as it lives.
    QPushButton *button = nullptr;
    QLineEdit *state = nullptr;
    QLineEdit *pre = nullptr;
    QLineEdit *post = nullptr;
    TorkTriggersTableWidget *table = nullptr;
};

} // namespace

TEST_F(TriggerPanelTest, Form)
{
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentTrigger"));
    EXPECT_EQ(panel->size(), QSize(402, 425));
    EXPECT_TRUE(button->isCheckable());
    EXPECT_EQ(button->text(), QStringLiteral("Trigger On / Off"));
    EXPECT_TRUE(state->isReadOnly());
    EXPECT_FALSE(state->isEnabled());
    EXPECT_GE(state->minimumHeight(), 20);
    // One validator for both edits: empty or 0..100000.
    auto *validator = dynamic_cast<const TorkIntOrEmptyValidator *>(pre->validator());
    // Fatal, because the range checks below dereference the pointer.
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(post->validator(), validator);
    EXPECT_EQ(validator->bottom(), 0);
    EXPECT_EQ(validator->top(), 100000);
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("labelPreTrig"))->text(),
              QStringLiteral("Pre-Trigger Time [msec]"));
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("labelPostTrig"))->text(),
              QStringLiteral("Post-Trigger Time [msec]"));
    EXPECT_NE(panel->findChild<QLayout *>(QStringLiteral("gridLayoutMenu")), nullptr);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Trigger Definition"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Ok?"));
    EXPECT_EQ(table->verticalHeaderItem(1)->text(), QStringLiteral("2"));
    EXPECT_EQ(table->dragDropMode(), QAbstractItemView::DropOnly);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(table->horizontalHeader()->stretchLastSection());
    auto *example = panel->findChild<QLabel *>(QStringLiteral("labelExample"));
    ASSERT_NE(example, nullptr);
    EXPECT_TRUE(example->wordWrap());
    // The label holds rich text, so the "less than" sign appears in escaped form.
    EXPECT_TRUE(example->text().contains(QStringLiteral("001.60ffh.00h &lt; 200")));
    // Building the form and filling its table must not pass for user edits, which would send
    // messages.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(TriggerPanelTest, SendsChangedConfigurationOnlyAndTakesAnswersWithoutEcho)
{
    LoggerRig rig;
    bind(rig);
    // Binding reads the logger's settings but must not write a configuration back.
    EXPECT_TRUE(sentProperties(DataLogKeys::TriggerConfig).isEmpty());
    EXPECT_FALSE(button->isChecked());

    typeTrigger(0, QStringLiteral("001.60ffh.00h<200"));
    // What goes out is the normalized text: "<200" was typed and " < 200" is sent.
    ASSERT_EQ(sentProperties(DataLogKeys::TriggerConfig).size(), 1);
    EXPECT_EQ(sentProperties(DataLogKeys::TriggerConfig).first().text(),
              QStringLiteral("TriggerConfig=001.60ffh.00h < 200"));
    ASSERT_TRUE(waitUntil(
        [&] { return rig.logger->property(DataLogKeys::TriggerConfig) == QLatin1String("001.60ffh.00h < 200"); }));
    // Retyping the same trigger, or an invalid second row, changes nothing sent.
    typeTrigger(0, QStringLiteral("001.60ffh.00h <  200"));
    typeTrigger(1, QStringLiteral("001.60ffh.00h > abc"));
    // Row 0 normalizes to the text sent before and the invalid row 1 adds nothing to it, so the
    // configuration is unchanged and the count stays at 1.
    EXPECT_EQ(sentProperties(DataLogKeys::TriggerConfig).size(), 1);

    // The module's answer fills the table and is not sent back.
    rig.logger->setProperty(DataLogKeys::TriggerConfig, QStringLiteral("002.6041h.00h;001.6064h.00h > 5"));
    rig.logger->setProperty(DataLogKeys::TriggerState, QStringLiteral("2"));
    // The properties were set directly on the logger, so the panel asks for them here to get an
    // answer.
    panel->sendGuiMsg(TorkMessage(TM_GETPROPERTY, TS_REQUEST, DataLogKeys::TriggerConfig));
    panel->sendGuiMsg(TorkMessage(TM_GETPROPERTY, TS_REQUEST, DataLogKeys::TriggerState));
    ASSERT_TRUE(waitUntil([&] { return table->item(1, 0)->text() == QLatin1String("001.6064h.00h > 5"); }));
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("002.6041h.00h"));
    // The configuration joins the rows with ";", one trigger per row.
    EXPECT_EQ(panel->lastConfiguration(), QStringLiteral("002.6041h.00h;001.6064h.00h > 5"));
    EXPECT_TRUE(waitUntil([&] { return button->isChecked(); }));
    // Filling the table from an answer changes its items too, yet the count is still the 1 from
    // the typed trigger.
    EXPECT_EQ(sentProperties(DataLogKeys::TriggerConfig).size(), 1);

    // "0" and a text that is no number uncheck the button.
    for (const char *value : {"0", "abc", "2"}) {
        // Calling msgIn directly handles the answer at once, so no wait is needed. The button
        // starts checked, "0" clears it, "abc" leaves it clear and "2" sets it again.
        panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("TriggerState=") + QLatin1String(value)));
        EXPECT_EQ(button->isChecked(), QByteArray(value) == "2") << value;
    }
}

TEST_F(TriggerPanelTest, ButtonArmsTheLoggerAndTheStateFieldFollows)
{
    LoggerRig rig;
    bind(rig);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(sentProperties(DataLogKeys::TriggerState).size(), 1);
    EXPECT_EQ(sentProperties(DataLogKeys::TriggerState).first().text(), QStringLiteral("TriggerState=1"));
    // The text comes from the logger after it has taken the property, so this waits for the whole
    // round trip.
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Idle (Trigger On)"); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(sentProperties(DataLogKeys::TriggerState).last().text(), QStringLiteral("TriggerState=0"));
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Idle"); }));

    // A time edit sends its text when finished.
    pre->setText(QStringLiteral("250"));
    // QLineEdit::setText does not emit editingFinished, so the test raises the signal itself.
    emit pre->editingFinished();
    EXPECT_TRUE(
        waitUntil([&] { return rig.logger->property(DataLogKeys::PreTriggerTimeMsec) == QLatin1String("250"); }));
}

TEST_F(TriggerPanelTest, StatusColoursOnce)
{
    // The rows run in order on one panel, and each status differs from the one before, since a
    // repeated status would not restyle the field.
    const struct {
        int status;
        const char *sheet;
    } cases[] = {
        {0, "color:black"},
        {101, "background-color: #5EBE37; color:black"},
        {1500, "background-color: #FEE600; color:black"},
        {2200, "background-color: #FF6052; color:black"},
    };
    for (const auto &c : cases) {
        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, c.status));
        EXPECT_EQ(state->styleSheet(), QString::fromLatin1(c.sheet)) << c.status;
    }
    // The last row left 2200, so 1500 is a change again; it shows that an answer colours the field
    // just as an info message does.
    panel->msgIn(TorkMessage(TM_STATUS, TS_ANSWER, 1500));
    // A sheet the panel does not set itself serves as a mark: if it is still there afterwards, the
    // repeated status did not touch the style.
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #FEE600; color:black"));
    // The same status again does nothing.
    state->setStyleSheet(QStringLiteral("color:blue"));
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 1500));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("color:blue"));
    EXPECT_EQ(panel->lastState(), 1500);
}

TEST_F(TriggerPanelTest, ControlsLockedWhileTheLoggerLoads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    {
        // The inner block closes both files, which flushes the 5000 lines to disk before the
        // logger is told to read them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 5000; ++i)
            f.write(sampleLine(QStringLiteral("001.6064h.00h"), i, QString::number(i)).toLatin1());
        QFile xml(companionXmlPath(path));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    }
    LoggerRig rig;
    bind(rig);
    // What the controls were as each load message reached the panel.
    QList<QPair<int, bool>> seen;
    // This is connected after bind's own connection to the panel and runs in the panel's thread,
    // so for each message the panel's msgIn has already run. The flag is true only if all four
    // controls are enabled, so one locked control is enough to make it false.
    QObject::connect(rig.logger, &TorkModule::slaveOut, panel.get(), [&](TorkMessage m) {
        if (m.type == TM_DAQ_CONTROL)
            seen.append({m.status, button->isEnabled() && table->isEnabled() && pre->isEnabled() && post->isEnabled()});
    });
    panel->sendGuiMsg(TorkMessage(TM_DAQ_CONTROL, TS_REQUEST, QStringLiteral("5,1")));
    // The load is requested only after the logger has reported this status for the first request.
    ASSERT_TRUE(rig.waitStatus(1201));
    panel->sendGuiMsg(TorkMessage(TM_DAQ_CONTROL, TS_REQUEST, QStringLiteral("4,") + path));
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last().first == TS_ANSWER; }));
    // At least one progress message has to come before the answer, or the loop below would check
    // nothing.
    ASSERT_GE(seen.size(), 2);
    // Stops before the last entry, which is the final answer: with three entries, 0 and 1 must be
    // progress messages seen with the controls locked.
    for (int i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen.at(i).first, TS_INFO);
        EXPECT_FALSE(seen.at(i).second) << i;
    }
    // The controls are free again by the time the final answer has been handled, not at some later
    // point.
    EXPECT_TRUE(seen.last().second);
    EXPECT_TRUE(button->isEnabled());
}
