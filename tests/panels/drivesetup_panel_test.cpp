// The CANopen and T9 drive set-up panels offscreen through their real
// widgets: registration and bindings, the status display over sequences of
// status ticks, the messages of every button (pushes only of changed
// values), the swing, the set-position timer, range changes, the motor
// state line, and Esc beside other panels with an Esc Stop.
#include "canopen/drivekeys.h"
#include "canopen/nodekeys.h"
#include "drivemodulefixture.h"

#include "can/panel/torkcontentcaninterface.h"
#include "models/torkaccesskeywidget.h"
#include "panels/drive/torkcontentdrivecanopen.h"
#include "panels/drive/torkcontentdrivecanopensetup.h"
#include "panels/drive/torkcontentdrivet9setup.h"
#include "panels/drive/torkcontentfirmware.h"
#include "project/torktyperegistry.h"
#include "support/testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

// Start's colours in the status steps below: grey at 0, green at 1 to 4 and at -3, yellow at 1002
// to 1004, red at 2000 and 2500. A mode button takes the green or yellow while its mode is on.
const QColor kGrey(Qt::lightGray);
const QColor kGreen(QStringLiteral("#5EBE37"));
const QColor kYellow(QStringLiteral("#FEE600"));
const QColor kRed(QStringLiteral("#FF6052"));

QPushButton *button(QWidget *panel, const char *name)
{
    return childNamed<QPushButton>(panel, name);
}

// The module's values of every property the set-up panels bind.
void feedDefaults(TorkPanel *panel)
{
    // The push tests measure against these values. With Acceleration at 5000, typing 3000 counts
    // as a change and is sent, while an untouched line sends nothing. Changing a value here can
    // therefore add or remove writes in the expected lists further down.
    const char *const values[][2] = {
        {"TargetVelocity", "7"},
        {"Acceleration", "5000"},
        {"Deceleration", "5000"},
        {"TargetPosition", "0"},
        {"PositionVelocity", "1000"},
        {"MaxCurrent", "100"},
        {"HomingOffset", "0"},
        {"HomingVelocitySeekSwitch", "500"},
        {"HomingVelocitySeekZero", "100"},
        {"HomingAcceleration", "10"},
        {"HomingHomeSwitch", "1"},
        {"HomingLeftSwitch", "2"},
        {"HomingRightSwitch", "3"},
    };
    for (const auto &v : values)
        panel->msgIn(
            TorkMessage(TM_GETPROPERTY, TS_ANSWER, QLatin1String(v[0]) + QLatin1Char('=') + QLatin1String(v[1])));
}

// Base of the set-up panel tests. It binds a panel to its sub-item and gives it known module
// values, so that a test begins with an empty record and needs to look just at what its own
// actions send.
class SetupPanels : public DriveModuleFixture
{
protected:
    template <class Panel>
    std::unique_ptr<Panel> bindSetup(const char *type)
    {
        // The order matters: binding sends the property requests, feeding answers them with known
        // values, and clearing last drops what was recorded on the way. A test about the binding
        // requests themselves has to call bindPanel() instead.
        auto panel = bindPanel<Panel>(QLatin1String(type));
        feedDefaults(panel.get());
        sent.clear();
        return panel;
    }
    static void edit(QWidget *panel, const char *name, const QString &text)
    {
        // setText() does not run the line edit's validator, so a test can enter text that typing
        // might refuse.
        childNamed<QLineEdit>(panel, name)->setText(text);
    }

public:
    // Public way to edit() for the actions of the message cases, which are handed the fixture as a
    // SetupPanels pointer.
    static void setEdit(QWidget *panel, const char *name, const QString &text) { edit(panel, name, text); }
};

// --- registration, forms and bindings --------------------------------------

TEST_F(SetupPanels, EachKeyMakesItsPanelWithTheFormsTitle)
{
    struct Case {
        const char *key;
        const char *className;
        const char *objectName;
        const char *title;
    };
    // The three status page keys share one class, and both set-up panels carry the same window
    // title, so the class and object names are what tell a wrong factory apart.
    const Case cases[] = {
        {"drive_canopen_setup", "TorkContentDriveCanopenSetup", "TorkContentDriveCanopenSetupClass",
         "TorkContentDriveHmzSetup"},
        {"drive_qdlT9_setup", "TorkContentDriveT9Setup", "TorkContentDriveT9SetupClass", "TorkContentDriveHmzSetup"},
        {"drive_canopen_firmware", "TorkContentFirmware", "TorkContentFirmwareClass", "TorkContentFirmware"},
        {"drive_canopen", "TorkContentDriveCanopen", "TorkContentDriveCanopenClass", "TorkContentDriveHmz"},
        {"drive_hmz", "TorkContentDriveCanopen", "TorkContentDriveCanopenClass", "TorkContentDriveHmz"},
        {"drive_qdlT9", "TorkContentDriveCanopen", "TorkContentDriveCanopenClass", "TorkContentDriveHmz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Ends the test on a key that has no factory, before the value looked up for it is called
        // as a function below.
        ASSERT_TRUE(TorkTypeRegistry::instance().hasContent(QLatin1String(c.key)));
        std::unique_ptr<TorkPanel> panel(
            TorkTypeRegistry::instance().contentFactories().value(QLatin1String(c.key))(nullptr));
        ASSERT_TRUE(panel);
        // The meta object gives the class the factory really made, although the pointer is a
        // TorkPanel. EXPECT_STREQ compares the characters and not the addresses of the two names.
        EXPECT_STREQ(panel->metaObject()->className(), c.className);
        EXPECT_EQ(panel->objectName(), QLatin1String(c.objectName));
        EXPECT_EQ(panel->windowTitle(), QLatin1String(c.title));
    }
}

// Compares whole request lists, so order and repeats both count: TargetVelocity is asked for three
// times in a row, and Acceleration and Deceleration once for the velocity part and again for the
// position part. Moving or dropping a binding in a panel shows up here.
TEST_F(SetupPanels, BindingsAskForThePropertiesInTheirOrder)
{
    // Bound with bindPanel() because bindSetup() would clear the very requests this test reads.
    auto canopen = bindPanel<TorkContentDriveCanopenSetup>(QStringLiteral("drive_canopen_setup"));
    EXPECT_EQ(requests(),
              QStringList({"TM_INFOTEXT:",
                           "TM_STATUS:",
                           "TM_GETPROPERTY:NodeId",
                           "TM_GETPROPERTY:TargetVelocityMin",
                           "TM_GETPROPERTY:TargetVelocityMax",
                           "TM_GETPROPERTY:TargetVelocity",
                           "TM_GETPROPERTY:TargetVelocity",
                           "TM_GETPROPERTY:TargetVelocity",
                           "TM_GETPROPERTY:Acceleration",
                           "TM_GETPROPERTY:Deceleration",
                           "TM_GETPROPERTY:TargetPositionMin",
                           "TM_GETPROPERTY:TargetPositionMax",
                           "TM_GETPROPERTY:TargetPosition",
                           "TM_GETPROPERTY:TargetPosition",
                           "TM_GETPROPERTY:TargetPosition",
                           "TM_GETPROPERTY:PositionVelocity",
                           "TM_GETPROPERTY:Acceleration",
                           "TM_GETPROPERTY:Deceleration",
                           "TM_GETPROPERTY:HomingOffset",
                           "TM_GETPROPERTY:HomingVelocitySeekSwitch",
                           "TM_GETPROPERTY:HomingVelocitySeekZero",
                           "TM_GETPROPERTY:HomingAcceleration",
                           "TM_GETPROPERTY:HomingHomeSwitch",
                           "TM_GETPROPERTY:HomingLeftSwitch",
                           "TM_GETPROPERTY:HomingRightSwitch",
                           "TM_WHOAMI:"}));
    // Both panels record into the same list, so the CANopen requests have to go before the T9
    // panel is bound.
    sent.clear();

    auto t9 = bindPanel<TorkContentDriveT9Setup>(QStringLiteral("drive_qdlT9_setup"));
    const QStringList t9Requests = requests();
    const QStringList expected{"TM_INFOTEXT:",
                               "TM_STATUS:",
                               "TM_GETPROPERTY:NodeId",
                               "TM_GETPROPERTY:TargetVelocity",
                               "TM_GETPROPERTY:TargetVelocity",
                               "TM_GETPROPERTY:TargetVelocity",
                               "TM_GETPROPERTY:Acceleration",
                               "TM_GETPROPERTY:Deceleration",
                               "TM_GETPROPERTY:MaxCurrent",
                               "TM_GETPROPERTY:TargetPosition",
                               "TM_GETPROPERTY:TargetPosition",
                               "TM_GETPROPERTY:TargetPosition",
                               "TM_GETPROPERTY:PositionVelocity",
                               "TM_GETPROPERTY:Acceleration",
                               "TM_GETPROPERTY:Deceleration",
                               "TM_GETPROPERTY:T9MotorState",
                               "TM_GETPROPERTY:TargetVelocityMin",
                               "TM_GETPROPERTY:TargetVelocityMax",
                               "TM_GETPROPERTY:TargetPositionMin",
                               "TM_GETPROPERTY:TargetPositionMax"};
    // Guards the split below: the first part of the T9 list is compared exactly, and what follows
    // it belongs to the access key strip, whose order is left open.
    ASSERT_GE(t9Requests.size(), expected.size());
    EXPECT_EQ(t9Requests.mid(0, expected.size()), expected);
    // Then the access key strip asks for its two properties; no who-am-I.
    const QStringList rest = t9Requests.mid(expected.size());
    EXPECT_TRUE(rest.contains(QStringLiteral("TM_GETPROPERTY:AccessKeyDefinitions"))) << rest.join(" | ").toStdString();
    EXPECT_FALSE(t9Requests.contains(QStringLiteral("TM_WHOAMI:")));
}

TEST_F(SetupPanels, FormsStartIdleWithTheirTabsAndTexts)
{
    // Made without setupContent() and without a module, so the values checked here come from the
    // panel itself and not from property answers.
    TorkContentDriveCanopenSetup canopen;
    EXPECT_EQ(childNamed<QTabWidget>(&canopen, "tabWidget")->currentWidget()->objectName(), QStringLiteral("tabId"));
    EXPECT_EQ(button(&canopen, "pushButtonStart")->text(), QStringLiteral("Start Drive"));
    // The shortcut is set from the start but the button is disabled, so Esc has nothing to click
    // until a status tick checks Start.
    EXPECT_EQ(button(&canopen, "pushButtonStop")->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(button(&canopen, "pushButtonStop")->isEnabled());
    EXPECT_EQ(childNamed<QComboBox>(&canopen, "comboBoxBaud")->currentText(), QStringLiteral("125K"));
    EXPECT_EQ(childNamed<QComboBox>(&canopen, "comboBoxBaud")->count(), 7);
    EXPECT_EQ(childNamed<QComboBox>(&canopen, "comboBoxHoming")->currentText(), QStringLiteral("17"));
    EXPECT_EQ(childNamed<QComboBox>(&canopen, "comboBoxHoming")->count(), 30);
    // No validator until a range is reported; the range test below expects one to be installed
    // with each change.
    EXPECT_EQ(childNamed<QLineEdit>(&canopen, "lineEditTargetVel")->validator(), nullptr);
    EXPECT_EQ(canopen.lastStatus(), 0);

    TorkContentDriveT9Setup t9;
    EXPECT_EQ(childNamed<QTabWidget>(&t9, "tabWidget")->currentWidget()->objectName(), QStringLiteral("tabVel"));
    EXPECT_EQ(button(&t9, "pushButtonStart")->text(), QStringLiteral("Start RS485 Mode"));
    EXPECT_EQ(childNamed<QLineEdit>(&t9, "lineEditT9Status")->text(), QStringLiteral("Motor State"));
    EXPECT_EQ(childNamed<QLabel>(&t9, "labelId")->text(), QStringLiteral("Bus Address"));
    // Looked up with findChild(), which returns null for a missing child, because absence is the
    // expected result here. Code shared by both panels must not count on Halt or the homing
    // buttons.
    EXPECT_EQ(t9.findChild<QPushButton *>(QStringLiteral("pushButtonHalt")), nullptr);
    EXPECT_EQ(t9.findChild<QPushButton *>(QStringLiteral("pushButtonHomingModeStart")), nullptr);
}

// --- status display ------------------------------------------------------------

struct ButtonState {
    QString text; // empty: not checked
    // Expected in the active, inactive and disabled palette groups alike.
    QColor colour;
    bool checked;
    bool enabled;
};

// One status tick and the look of the buttons after it. The steps of a list run on the same panel,
// so an expected state can depend on the steps before it: 2500 gives other mode buttons after 2000
// than it would straight after 0.
struct StatusStep {
    int status;
    ButtonState start;
    ButtonState velocity;
    ButtonState position;
    ButtonState homing; // CANopen only
    std::function<void(QWidget *)> before; // done to the panel first
};

// Compares one button with its expected state. The trace adds the button's name to a failure,
// since one step checks up to four buttons.
void expectButton(QWidget *panel, const char *name, const ButtonState &want)
{
    SCOPED_TRACE(name);
    QPushButton *b = button(panel, name);
    // An empty text skips the comparison, so a step that is about colour alone need not repeat
    // what Start happens to say.
    if (!want.text.isEmpty()) {
        EXPECT_EQ(b->text(), want.text);
    }
    // Qt paints from the Disabled group while a button is disabled and from Inactive while its
    // window is not the active one, so a colour set in one group alone would vanish in those
    // states.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(b->palette().brush(group, QPalette::Button).color().name(), want.colour.name()) << "group " << group;
    }
    EXPECT_EQ(b->isChecked(), want.checked);
    EXPECT_EQ(b->isEnabled(), want.enabled);
}

// Plays the steps in order on one panel and checks the buttons after each. The homing flag is
// false for the T9 panel, which has no homing button to look up; its steps leave that state as an
// empty value that is not read.
void runStatusSteps(TorkPanel *panel, const QList<StatusStep> &steps, bool homing)
{
    int n = 0;
    for (const StatusStep &step : steps) {
        SCOPED_TRACE(QStringLiteral("step %1, status %2").arg(n++).arg(step.status).toStdString());
        if (step.before)
            step.before(panel);
        // Sent as information and not as an answer, as a module reports a status nobody asked for.
        // The step's own preparation has to come first, because it sets up what the tick is
        // expected to keep or change.
        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, step.status));
        expectButton(panel, "pushButtonStart", step.start);
        expectButton(panel, "pushButtonVelocityModeStart", step.velocity);
        expectButton(panel, "pushButtonPositionModeStart", step.position);
        if (homing)
            expectButton(panel, "pushButtonHomingModeStart", step.homing);
        // Stop follows Start through its toggle.
        EXPECT_EQ(button(panel, "pushButtonStop")->isEnabled(), step.start.checked);
    }
}

// A button held down in that colour (its text, when given), and the mode
// buttons of an idle drive (disabled) and of a started one.
ButtonState held(const QColor &colour, const QString &text = QString())
{
    return {text, colour, true, true};
}
// The two differ in the enabled flag alone. Both copy kGrey while the file's statics are
// initialised in order, so kGrey has to stay defined above them.
const ButtonState kIdleMode{QStringLiteral("Enable"), kGrey, false, false};
const ButtonState kReadyMode{QStringLiteral("Enable"), kGrey, false, true};

// Walks one panel through started, velocity, position, homing, idle and error ticks. Adding 1000
// keeps the mode and changes the colour: 2 shows velocity mode in green, 1002 the same mode in
// yellow. The order of the steps is part of the test, because the error steps depend on whether
// Start was checked before them.
TEST_F(SetupPanels, CanopenStatusDisplayFollowsTheTicks)
{
    auto panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
    const QString velocity = QStringLiteral("Vel. Mode On");
    const QList<StatusStep> steps{
        {1, held(kGreen, QStringLiteral("Start Drive")), kReadyMode, kReadyMode, kReadyMode, nullptr},
        {2, held(kGreen), held(kGreen, velocity), kReadyMode, kReadyMode, nullptr},
        {1002, held(kYellow), held(kYellow, velocity), kReadyMode, kReadyMode, nullptr},
        {3, held(kGreen), kReadyMode, held(kGreen, QStringLiteral("Pos. Mode On")), kReadyMode, nullptr},
        {1004, held(kYellow), kReadyMode, kReadyMode, held(kYellow, QStringLiteral("Hom. Mode On")), nullptr},
        {0, {QStringLiteral("Start Drive"), kGrey, false, true}, kIdleMode, kIdleMode, kIdleMode, nullptr},
        // From an unchecked Start the error band disables the mode buttons,
        // then Start's toggle enables them again (left as it is).
        {2000, held(kRed, QStringLiteral("Start Drive")), kReadyMode, kReadyMode, kReadyMode, nullptr},
        // With Start already checked they stay disabled.
        {2500, held(kRed), kIdleMode, kIdleMode, kIdleMode, nullptr},
        // A repeated tick changes nothing, not even what was changed since.
        {2500, held(kRed), kReadyMode, kIdleMode, kIdleMode,
         [](QWidget *p) { button(p, "pushButtonVelocityModeStart")->setEnabled(true); }},
        {-3, held(kGreen), kReadyMode, kReadyMode, kReadyMode,
         [](QWidget *p) {
             // The error band left the position and homing buttons disabled, so they are enabled
             // by hand first. The tick with -3 then has to turn Start green and leave the three as
             // they are, with no mode shown as on.
             for (const char *b :
                  {"pushButtonVelocityModeStart", "pushButtonPositionModeStart", "pushButtonHomingModeStart"})
                 button(p, b)->setEnabled(true);
         }},
    };
    runStatusSteps(panel.get(), steps, true);
    // The ticks check and uncheck the same buttons a user clicks, and a click on them sends a
    // request. An empty record shows that following the drive does not send commands back to it.
    EXPECT_TRUE(sent.messages.isEmpty()) << requests().join(" | ").toStdString();
}

// The counterpart of the CANopen steps: 2500 after 2000 leaves the mode buttons enabled here,
// where the CANopen panel disables them. Status 4 lights Start alone, as there is no homing button
// to show the mode.
TEST_F(SetupPanels, T9StatusDisplayKeepsTheModeButtonsInTheErrorBand)
{
    auto panel = bindSetup<TorkContentDriveT9Setup>("drive_qdlT9_setup");
    const QString start = QStringLiteral("Start RS485 Mode");
    const QList<StatusStep> steps{
        {2, held(kGreen, start), held(kGreen, QStringLiteral("Vel. Mode On")), kReadyMode, {}, nullptr},
        {1002, held(kYellow), held(kYellow, QStringLiteral("Vel. Mode On")), kReadyMode, {}, nullptr},
        {1003, held(kYellow), kReadyMode, held(kYellow, QStringLiteral("Pos. Mode On")), {}, nullptr},
        {4, held(kGreen), kReadyMode, kReadyMode, {}, nullptr},
        {0, {start, kGrey, false, true}, kIdleMode, kIdleMode, {}, nullptr},
        {2000, held(kRed), kReadyMode, kReadyMode, {}, nullptr},
        {2500, held(kRed), kReadyMode, kReadyMode, {}, nullptr},
        {2500, held(kRed), kReadyMode, kReadyMode, {}, nullptr},
    };
    runStatusSteps(panel.get(), steps, false);
}

// Follows one panel through mode changes to see what a tick resets besides the mode buttons: Swing
// goes when velocity mode is left, Halt when position mode is left, and Start gets its own text
// back at 0.
TEST_F(SetupPanels, StatusUnchecksSwingAndHaltAndInfoTextsNameStart)
{
    auto panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
    QPushButton *start = button(panel.get(), "pushButtonStart");
    // Start takes an info text once the drive is started. At status 0 it has to keep "Start
    // Drive", or an idle drive's button would no longer say what a click does.
    feedInfo(panel.get(), QStringLiteral("Ignored while idle"));
    EXPECT_EQ(start->text(), QStringLiteral("Start Drive"));

    feedStatus(panel.get(), 2);
    // Swing takes over the target velocity, so the slider and the set button are locked while it
    // is checked. No event loop runs before the next tick, so the swing timer cannot fire and add
    // writes to the request list compared at the end.
    button(panel.get(), "pushButtonSwing")->click();
    EXPECT_TRUE(button(panel.get(), "pushButtonSwing")->isChecked());
    EXPECT_FALSE(childNamed<QSlider>(panel.get(), "horizontalSliderTargetVelocity")->isEnabled());
    EXPECT_FALSE(button(panel.get(), "pushButtonTargetVelSet")->isEnabled());
    feedInfo(panel.get(), QStringLiteral("Velocity Mode"));
    EXPECT_EQ(start->text(), QStringLiteral("Velocity Mode"));
    // An empty info text must not blank the button; the last text stays.
    feedInfo(panel.get(), QString());
    EXPECT_EQ(start->text(), QStringLiteral("Velocity Mode"));

    feedStatus(panel.get(), 3);
    EXPECT_FALSE(button(panel.get(), "pushButtonSwing")->isChecked());
    EXPECT_TRUE(childNamed<QSlider>(panel.get(), "horizontalSliderTargetVelocity")->isEnabled());
    button(panel.get(), "pushButtonHalt")->click();
    EXPECT_TRUE(button(panel.get(), "pushButtonHalt")->isChecked());
    // Leaving position mode unchecks Halt without the go-on request that a second click would
    // send, which is why the final list holds the code 3 and no 4.
    feedStatus(panel.get(), 1);
    EXPECT_FALSE(button(panel.get(), "pushButtonHalt")->isChecked());
    feedStatus(panel.get(), 0);
    EXPECT_EQ(start->text(), QStringLiteral("Start Drive"));
    // The locks of the idle drive: node ID, bit rate and reset available.
    EXPECT_TRUE(childNamed<QGroupBox>(panel.get(), "groupBoxNodeId")->isEnabled());
    EXPECT_TRUE(childNamed<QComboBox>(panel.get(), "comboBoxId")->isEnabled());
    // Once started, the node ID and reset groups lock along with the ID box, so neither can be
    // changed under a running drive.
    feedStatus(panel.get(), 1);
    EXPECT_FALSE(childNamed<QGroupBox>(panel.get(), "groupBoxNodeId")->isEnabled());
    EXPECT_FALSE(childNamed<QGroupBox>(panel.get(), "groupBoxReset")->isEnabled());
    EXPECT_FALSE(childNamed<QComboBox>(panel.get(), "comboBoxId")->isEnabled());
    // Only the Halt click sent something.
    EXPECT_EQ(requests(), QStringList({"TM_DRIVE_GO_TO_TARGET:3"}));
}

// --- messages ------------------------------------------------------------------------

struct MessageCase {
    const char *name;
    // 0 is idle, 1 started, 2 velocity, 3 position and 4 homing mode. The profile mode requests
    // count differently: velocity is 3, position 1, homing 6, and 0 leaves the mode.
    int status; // shown before the action
    // Gets the fixture, the panel and the prompt as arguments because the table is built before
    // the panel of a case exists.
    std::function<void(SetupPanels *, QWidget *, TorkScriptedPrompt &)> action;
    // Compared as a whole and in order; an empty list means that the action may send nothing.
    QStringList expected;
};

// Adds nothing to its base; it gives the message tests a suite name of their own, by which they
// can be run apart from the display tests.
class SetupMessages : public SetupPanels
{};

// Runs a table of user actions, each on a newly bound panel. The helper lambdas below return the
// action of a case, and the loop at the end sets the starting status, runs the action and compares
// what was sent.
TEST_F(SetupMessages, CanopenButtonsSendTheirRequests)
{
    auto click = [](const char *name) {
        // The name is captured by value as a pointer, which stays good because the names passed in
        // are string literals.
        return [name](SetupPanels *, QWidget *p, TorkScriptedPrompt &) { button(p, name)->click(); };
    };
    // Types the texts into their line edits in order, then clicks.
    auto typeAndClick = [](QList<QPair<const char *, const char *>> edits, const char *name) {
        // The edits are copied into the returned lambda, since the list passed in is gone when the
        // case runs. Their order does not set the order of the writes: velocity, acceleration and
        // deceleration are typed in that order, yet the panel sends deceleration first and
        // velocity last.
        return [edits, name](SetupPanels *t, QWidget *p, TorkScriptedPrompt &) {
            for (const auto &e : edits)
                t->setEdit(p, e.first, QLatin1String(e.second));
            button(p, name)->click();
        };
    };
    // Homing with the offset 2 and the method typed into the combo.
    auto homingWith = [](const char *method) {
        // The offset differs from the fed 0, so it would be sent if the panel pushed its values
        // before checking the method. With "abc" or "17x" the expected list is empty, which pins
        // the check in front of the pushes.
        return [method](SetupPanels *t, QWidget *p, TorkScriptedPrompt &) {
            t->setEdit(p, "lineEditHomingOffset", QStringLiteral("2"));
            childNamed<QComboBox>(p, "comboBoxHoming")->setCurrentText(QLatin1String(method));
            button(p, "pushButtonHomingRun")->click();
        };
    };
    // Start and the three mode Enable buttons are toggles, so the starting status decides what a
    // click means. Start clicked at 0 sends TM_DRIVE_START; at 1 the tick has already checked it,
    // and the same click releases it and sends TM_DRIVE_STOP. Values go out ahead of the command
    // that uses them.
    const QList<MessageCase> cases{
        {"Start", 0, click("pushButtonStart"), {"TM_DRIVE_START:"}},
        {"Start released", 1, click("pushButtonStart"), {"TM_DRIVE_STOP:"}},
        {"Stop", 1, click("pushButtonStop"), {"TM_DRIVE_STOP:"}},
        {"velocity Enable, three values changed",
         1,
         typeAndClick({{"lineEditTargetVel", "1500"}, {"lineEditVelAcc", "3000"}, {"lineEditVelDec", "4000"}},
                      "pushButtonVelocityModeStart"),
         {"TM_SETPROPERTY:Deceleration=4000", "TM_SETPROPERTY:Acceleration=3000", "TM_SETPROPERTY:TargetVelocity=1500",
          "TM_SET_PROFILE_MODE:3"}},
        {"velocity Enable, nothing changed", 1, click("pushButtonVelocityModeStart"), {"TM_SET_PROFILE_MODE:3"}},
        {"velocity Enable released", 2, click("pushButtonVelocityModeStart"), {"TM_SET_PROFILE_MODE:0"}},
        {"velocity Stop",
         2,
         typeAndClick({{"lineEditVelAcc", "2500"}}, "pushButtonVelocityModeStop"),
         {"TM_SETPROPERTY:Acceleration=2500", "TM_SET_PROFILE_MODE:0"}},
        {"Set New Velocity Parameters",
         2,
         typeAndClick({{"lineEditVelDec", "100"}}, "pushButtonTargetVelSet"),
         {"TM_SETPROPERTY:Deceleration=100"}},
        {"position Enable", 1, click("pushButtonPositionModeStart"), {"TM_SET_PROFILE_MODE:1"}},
        {"position Stop", 3, click("pushButtonPositionModeStop"), {"TM_SET_PROFILE_MODE:0"}},
        {"Set Position: four pushes, go-to 1, Halt unchecked",
         3,
         [](SetupPanels *t, QWidget *p, TorkScriptedPrompt &) {
             // setChecked() does not emit clicked(), so Halt is down without its request 3 in the
             // record. Set Position then has to release it, again without sending the go-on
             // request 4.
             button(p, "pushButtonHalt")->setChecked(true);
             t->setEdit(p, "lineEditPosDec", QStringLiteral("4000"));
             t->setEdit(p, "lineEditPosAcc", QStringLiteral("3000"));
             t->setEdit(p, "lineEditPosVel", QStringLiteral("600"));
             // The target position goes out with three decimals, 12.5 as 12.500, while the homing
             // offset of a later case is sent as typed.
             t->setEdit(p, "lineEditTargetPos", QStringLiteral("12.5"));
             button(p, "pushButtonSetPos")->click();
             EXPECT_FALSE(button(p, "pushButtonHalt")->isChecked());
         },
         {"TM_SETPROPERTY:Deceleration=4000", "TM_SETPROPERTY:Acceleration=3000", "TM_SETPROPERTY:PositionVelocity=600",
          "TM_SETPROPERTY:TargetPosition=12.500", "TM_DRIVE_GO_TO_TARGET:1"}},
        {"Halt and go on",
         3,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &) {
             // The first click checks Halt and sends 3, the second releases it and sends 4.
             button(p, "pushButtonHalt")->click();
             button(p, "pushButtonHalt")->click();
         },
         {"TM_DRIVE_GO_TO_TARGET:3", "TM_DRIVE_GO_TO_TARGET:4"}},
        {"homing Enable and Stop",
         1,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &) {
             // No tick comes between the two clicks, so Stop has to work before the module has
             // reported homing mode.
             button(p, "pushButtonHomingModeStart")->click();
             button(p, "pushButtonHomingModeStop")->click();
         },
         {"TM_SET_PROFILE_MODE:6", "TM_SET_PROFILE_MODE:0"}},
        {"Start Homing: seven pushes, then the method",
         4,
         [](SetupPanels *t, QWidget *p, TorkScriptedPrompt &) {
             // Each of the seven values differs from the fed one, such as 501 against 500, so none
             // is skipped as unchanged. They must precede the homing request, which starts the run
             // with them.
             t->setEdit(p, "lineEditHomingOffset", QStringLiteral("1.5"));
             t->setEdit(p, "lineEditHomVelSwitch", QStringLiteral("501"));
             t->setEdit(p, "lineEditHomVelZero", QStringLiteral("101"));
             t->setEdit(p, "lineEditHomAcc", QStringLiteral("11"));
             t->setEdit(p, "lineEditHomeSwitchInput", QStringLiteral("4"));
             t->setEdit(p, "lineEditLeftSwitchInput", QStringLiteral("5"));
             t->setEdit(p, "lineEditRightSwitchInput", QStringLiteral("6"));
             childNamed<QComboBox>(p, "comboBoxHoming")->setCurrentText(QStringLiteral("21"));
             button(p, "pushButtonHomingRun")->click();
         },
         {"TM_SETPROPERTY:HomingOffset=1.5", "TM_SETPROPERTY:HomingVelocitySeekSwitch=501",
          "TM_SETPROPERTY:HomingVelocitySeekZero=101", "TM_SETPROPERTY:HomingAcceleration=11",
          "TM_SETPROPERTY:HomingHomeSwitch=4", "TM_SETPROPERTY:HomingLeftSwitch=5",
          "TM_SETPROPERTY:HomingRightSwitch=6", "TM_DRIVE_START_HOMING:21"}},
        {"homing method 35",
         4,
         typeAndClick({{"lineEditHomingOffset", "2"}}, "pushButtonHoming35"),
         {"TM_SETPROPERTY:HomingOffset=2", "TM_DRIVE_START_HOMING:35"}},
        // Not a whole number: nothing at all, no pushes, no homing run.
        {"homing method abc", 4, homingWith("abc"), {}},
        {"homing method 17x", 4, homingWith("17x"), {}},
        {"bit rate 1M",
         0,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &prompt) {
             childNamed<QComboBox>(p, "comboBoxBaud")->setCurrentText(QStringLiteral("1M"));
             // The answer is queued before the click, because the box opens and is answered inside
             // click(); queued afterwards it would come too late. The shown 1M is sent as 1000000.
             prompt.answerButton(QMessageBox::Yes);
             button(p, "pushButtonBaud")->click();
             EXPECT_EQ(prompt.asked().last().title, QStringLiteral("CAN Configuration Change"));
             EXPECT_TRUE(prompt.asked().last().text.contains(QStringLiteral("to 1M\n")))
                 << prompt.asked().last().text.toStdString();
         },
         {"TM_DRIVE_NEW_COMM_PARAMETERS:1000000,0"}},
        {"bit rate, No",
         0,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &prompt) {
             prompt.answerButton(QMessageBox::No);
             button(p, "pushButtonBaud")->click();
         },
         {}},
        {"Assign with 0 uses 1",
         0,
         [](SetupPanels *t, QWidget *p, TorkScriptedPrompt &prompt) {
             // 0 is no valid node ID for a device, so the line is corrected to 1. The box and the
             // request both use the corrected number and not the typed one.
             t->setEdit(p, "lineEditNewId", QStringLiteral("0"));
             prompt.answerButton(QMessageBox::Yes);
             button(p, "pushButtonAssignNodeId")->click();
             EXPECT_EQ(childNamed<QLineEdit>(p, "lineEditNewId")->text(), QStringLiteral("1"));
             EXPECT_EQ(
                 prompt.asked().last().text,
                 QStringLiteral(
                     "Set ANY device in the CANopen network to Node ID = 1\nContinue and perform the operation?"));
         },
         {"TM_DRIVE_NEW_ID:1,0"}},
        {"Assign with 0x1F5 keeps the low byte, then 127",
         0,
         [](SetupPanels *t, QWidget *p, TorkScriptedPrompt &prompt) {
             // 0x1F5 is 501 and its low byte 0xF5 is 245, above 127, the highest CANopen node ID,
             // so the line ends at 127. The correction stays in the line although the box is
             // answered with No.
             t->setEdit(p, "lineEditNewId", QStringLiteral("0x1F5"));
             prompt.answerButton(QMessageBox::No);
             button(p, "pushButtonAssignNodeId")->click();
             EXPECT_EQ(childNamed<QLineEdit>(p, "lineEditNewId")->text(), QStringLiteral("127"));
         },
         {}},
        {"Change without an actual ID refuses",
         0,
         [](SetupPanels *t, QWidget *p, TorkScriptedPrompt &prompt) {
             // The loop below has cleared the actual ID, so there is no device to change from. The
             // box then offers Ok alone, and nothing is sent.
             t->setEdit(p, "lineEditNewId", QStringLiteral("9"));
             prompt.answerButton(QMessageBox::Ok);
             button(p, "pushButtonChangeNodeId")->click();
             EXPECT_EQ(prompt.asked().last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
             EXPECT_TRUE(prompt.asked().last().text.startsWith(QStringLiteral("Please use 'Start Drive'")));
         },
         {}},
        {"Change to the same ID refuses",
         0,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &prompt) {
             // Reporting 5 again refills the actual ID that the loop cleared. New Node ID holds 5
             // as well, so the change would do nothing and is refused. The cast is unchecked and
             // holds because the loop passes set-up panels, which are TorkPanels.
             feedProperty(static_cast<TorkPanel *>(p), NodeKeys::NodeId, QStringLiteral("5"));
             prompt.answerButton(QMessageBox::Ok);
             button(p, "pushButtonChangeNodeId")->click();
             EXPECT_EQ(prompt.asked().last().text,
                       QStringLiteral("Please choose a different value for 'New Node ID' first"));
         },
         {}},
        {"Change by LSS",
         0,
         [](SetupPanels *t, QWidget *p, TorkScriptedPrompt &prompt) {
             feedProperty(static_cast<TorkPanel *>(p), NodeKeys::NodeId, QStringLiteral("5"));
             // Typed after the report above, since a newly reported node ID is written into this
             // line too and would replace the 7.
             t->setEdit(p, "lineEditNewId", QStringLiteral("7"));
             prompt.answerButton(QMessageBox::Yes);
             button(p, "pushButtonChangeNodeId")->click();
             EXPECT_TRUE(
                 prompt.asked().last().text.startsWith(QStringLiteral("Change from Node ID = 5 to Node ID = 7")));
         },
         {"TM_DRIVE_NEW_ID:7,read"}},
        {"Reset",
         0,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &prompt) {
             prompt.answerButton(QMessageBox::Yes);
             button(p, "pushButtonReset")->click();
             EXPECT_EQ(prompt.asked().last().title, QStringLiteral("Restore Factory Settings"));
         },
         {"TM_DRIVE_RESET:2"}},
        {"Reset, box closed",
         0,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &prompt) {
             // Closing the box without a button counts as a refusal, so no reset is sent.
             prompt.answerCancel();
             button(p, "pushButtonReset")->click();
         },
         {}},
        {"another node ID entry is pushed at once",
         0,
         [](SetupPanels *, QWidget *p, TorkScriptedPrompt &) {
             auto *id = childNamed<QComboBox>(p, "comboBoxId");
             // Changing the entry is the whole action, with no button to confirm it, and the
             // item's full text is sent as the value, "(Scan)" included.
             id->setCurrentIndex(id->findText(QStringLiteral("0 (Scan)")));
         },
         {"TM_SETPROPERTY:NodeId=0 (Scan)"}},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each case, so that typed values and checked buttons do not carry over to
        // the next one.
        auto panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
        feedProperty(panel.get(), NodeKeys::NodeId, QStringLiteral("5"));
        // Leaves New Node ID at 5 and the actual ID empty, the state the refusal case needs. Cases
        // that need an actual ID report it again themselves.
        panel->findChild<QLineEdit *>(QStringLiteral("lineEditActualId"))->clear();
        feedStatus(panel.get(), c.status);
        // Cleared last, so that nothing sent by the preparation gets into the comparison.
        sent.clear();
        c.action(this, panel.get(), prompt);
        EXPECT_EQ(requests(), c.expected) << requests().join(" | ").toStdString();
        // An answer left over means that a box the case expected did not open, which the request
        // list alone might not show.
        EXPECT_EQ(prompt.pendingAnswers(), 0);
    }
}

// Checks the T9 push order, with MaxCurrent between the acceleration and the values of the mode.
// It then shows that a changed value is one that differs from what the module last reported, not
// from what the panel last sent.
TEST_F(SetupMessages, T9PushesIncludeMaxCurrent)
{
    auto panel = bindSetup<TorkContentDriveT9Setup>("drive_qdlT9_setup");
    feedStatus(panel.get(), 3);
    edit(panel.get(), "lineEditPosDec", QStringLiteral("4000"));
    edit(panel.get(), "lineEditPosAcc", QStringLiteral("3000"));
    edit(panel.get(), "lineEditMaxCurrent", QStringLiteral("80"));
    edit(panel.get(), "lineEditPosVel", QStringLiteral("600"));
    edit(panel.get(), "lineEditTargetPos", QStringLiteral("-2.25"));
    button(panel.get(), "pushButtonSetPos")->click();
    EXPECT_EQ(requests(),
              QStringList({"TM_SETPROPERTY:Deceleration=4000", "TM_SETPROPERTY:Acceleration=3000",
                           "TM_SETPROPERTY:MaxCurrent=80", "TM_SETPROPERTY:PositionVelocity=600",
                           "TM_SETPROPERTY:TargetPosition=-2.250", "TM_DRIVE_GO_TO_TARGET:1"}));

    // The module took the values: only the changed one goes again.
    feedProperty(panel.get(), DriveKeys::MaxCurrent, QStringLiteral("80"));
    // These reports make the module's values equal to the lines, so the three drop out of later
    // pushes. Without them the velocity buttons below would send deceleration, acceleration and
    // current again.
    feedProperty(panel.get(), DriveKeys::Deceleration, QStringLiteral("4000"));
    feedProperty(panel.get(), DriveKeys::Acceleration, QStringLiteral("3000"));
    feedStatus(panel.get(), 2);
    sent.clear();
    // The 900 is sent by Stop and again by the set button, because the module does not report it
    // in between. MaxCurrent was reported as 80, so it is silent at Stop and sent again once the
    // line says 50.
    edit(panel.get(), "lineEditTargetVel", QStringLiteral("900"));
    button(panel.get(), "pushButtonVelocityModeStop")->click();
    edit(panel.get(), "lineEditMaxCurrent", QStringLiteral("50"));
    button(panel.get(), "pushButtonTargetVelSet")->click();
    // Start is checked at status 2, so this click releases it and sends the stop request.
    button(panel.get(), "pushButtonStart")->click();
    EXPECT_EQ(requests(),
              QStringList({"TM_SETPROPERTY:TargetVelocity=900", "TM_SET_PROFILE_MODE:0", "TM_SETPROPERTY:MaxCurrent=50",
                           "TM_SETPROPERTY:TargetVelocity=900", "TM_DRIVE_STOP:"}));
}

// Covers two things the panel takes over from the module: the state of Halt after a go-to request,
// and the node ID shown in the actual and new lines.
TEST_F(SetupMessages, GoToAnswersUncheckHaltAndNodeIdFillsBothLines)
{
    auto panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
    QPushButton *halt = button(panel.get(), "pushButtonHalt");
    feedStatus(panel.get(), 3);
    for (int code : {1, 3, 4}) {
        SCOPED_TRACE(code);
        // Checked again for each code, as the answers to 1 and 4 release it. The answer to 3, the
        // halt request itself, has to leave it down.
        halt->setChecked(true);
        panel->msgIn(TorkMessage(TM_DRIVE_GO_TO_TARGET, TS_ANSWER, code));
        EXPECT_EQ(halt->isChecked(), code == 3);
    }
    halt->setChecked(true);
    // A failed go-to did not set the drive going, so Halt stays checked although the code is 1.
    panel->msgIn(TorkMessage(TM_DRIVE_GO_TO_TARGET, TS_FAIL, 1));
    EXPECT_TRUE(halt->isChecked());

    auto *actual = childNamed<QLineEdit>(panel.get(), "lineEditActualId");
    auto *fresh = childNamed<QLineEdit>(panel.get(), "lineEditNewId");
    feedProperty(panel.get(), NodeKeys::NodeId, QStringLiteral("5"));
    EXPECT_EQ(actual->text(), QStringLiteral("5"));
    EXPECT_EQ(fresh->text(), QStringLiteral("5"));
    fresh->setText(QStringLiteral("12"));
    // Repeats the known ID, so the 12 being typed survives. Without this a module that reports its
    // properties again would wipe the user's entry.
    panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("NodeId=5")));
    EXPECT_EQ(fresh->text(), QStringLiteral("12"));
    // A really changed ID goes into both lines and replaces the typed 12.
    panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("NodeId=6")));
    EXPECT_EQ(actual->text(), QStringLiteral("6"));
    EXPECT_EQ(fresh->text(), QStringLiteral("6"));
}

// --- swing, set-position timer, ranges -------------------------------------------

TEST_F(SetupPanels, SwingFollowsTheSineAndTheSliderLimits)
{
    struct Case {
        int phase;
        int velocity;
    };
    // The values fit 1500 * sin(2 pi * phase / 160), cut to a whole number: phase 1 gives 58.9 and
    // so 58, phase 20 gives 1060.7 and so 1060, phase 40 the peak and phase 120 the lowest point.
    const Case cases[] = {{1, 58}, {20, 1060}, {40, 1500}, {80, 0}, {120, -1500}};
    for (bool t9 : {false, true}) {
        SCOPED_TRACE(t9 ? "T9" : "CANopen");
        std::unique_ptr<TorkContentDriveSetupBase> panel;
        if (t9)
            panel = bindSetup<TorkContentDriveT9Setup>("drive_qdlT9_setup");
        else
            panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
        // Swing steps take effect in velocity mode alone, so the mode has to be on before the
        // button is clicked.
        feedStatus(panel.get(), 2);
        // A long interval: the test drives the steps itself.
        panel->setSwingIntervalMs(60000);
        button(panel.get(), "pushButtonSwing")->click();
        ASSERT_TRUE(panel->swingTimer()->isActive());
        EXPECT_EQ(panel->swingTimer()->interval(), 60000);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.phase);
            sent.clear();
            // updateSwing() moves to the next phase before it sends, so the phase is set one lower
            // to land on the one under test.
            panel->setSwingPhase(c.phase - 1);
            panel->updateSwing();
            EXPECT_EQ(panel->swingPhase(), c.phase);
            // One write per step, also at phase 80, where the value is 0.
            EXPECT_EQ(requests(), QStringList{QStringLiteral("TM_SETPROPERTY:TargetVelocity=%1").arg(c.velocity)});
        }
        // The module's limit cuts the positive half.
        feedProperty(panel.get(), DriveKeys::TargetVelocityMax, QStringLiteral("1000"));
        sent.clear();
        // The step lands on phase 40, whose sine value 1500 lies above the new limit, so 1000 is
        // sent.
        panel->setSwingPhase(39);
        panel->updateSwing();
        EXPECT_EQ(requests(), QStringList{QStringLiteral("TM_SETPROPERTY:TargetVelocity=1000")});
        // The phase wraps after 160 steps.
        panel->setSwingPhase(159);
        // The step from 159 would reach 160 and goes to 0 instead, so the phase stays within 0 to
        // 159.
        panel->updateSwing();
        EXPECT_EQ(panel->swingPhase(), 0);
    }
}

// Lets the real timer run, unlike the test above, to check that a second click pauses the swing
// and a third goes on from the same phase, and that a mode change ends it.
TEST_F(SetupPanels, SwingResumesWhereItStoppedAndStopsWithVelocityMode)
{
    auto panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
    feedStatus(panel.get(), 2);
    panel->setSwingIntervalMs(5);
    QPushButton *swing = button(panel.get(), "pushButtonSwing");
    swing->click();
    // Phase 3 or later is needed for the check below: going on from there sends another velocity
    // than starting over at phase 1 would.
    ASSERT_TRUE(waitUntil([&] { return panel->swingPhase() >= 3; }, 20000));
    swing->click();
    EXPECT_FALSE(panel->swingTimer()->isActive());
    // Read after the click that stops the timer, so no later step can move the phase between this
    // line and the comparison.
    const int stoppedAt = panel->swingPhase();
    sent.clear();
    swing->click();
    // The timer may have fired more than once by the time the wait returns, which is why the first
    // request is compared and not the whole list.
    ASSERT_TRUE(waitUntil([&] { return !sent.messages.isEmpty(); }, 20000));
    // The first step after the re-check is the next phase, not phase 1.
    EXPECT_EQ(requests().first(),
              QStringLiteral("TM_SETPROPERTY:TargetVelocity=%1")
                  .arg(TorkContentDriveSetupBase::swingVelocity(stoppedAt + 1)));
    // Leaving velocity mode unchecks Swing: the steps send nothing more.
    feedStatus(panel.get(), 1);
    EXPECT_FALSE(swing->isChecked());
    const int phase = panel->swingPhase();
    sent.clear();
    // Called by hand as a late timer shot might: with Swing unchecked the step must neither move
    // the phase nor send a velocity.
    panel->updateSwing();
    EXPECT_EQ(panel->swingPhase(), phase);
    EXPECT_TRUE(sent.messages.isEmpty());
}

// A drag pushes positions as it moves and starts a timer; when that runs out, the panel clicks Set
// Position. The same drag runs at status 3, where the click starts the move, and at status 1,
// where the button is disabled and no go-to may follow.
TEST_F(SetupPanels, RestedSliderDragClicksSetPositionOnlyInPositionMode)
{
    for (int status : {3, 1}) {
        SCOPED_TRACE(status);
        auto panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
        // Shortens the delay before the drag, since the timer is started by the drag.
        panel->setSetPositionDelayMs(20);
        feedStatus(panel.get(), status);
        sent.clear();
        auto *slider = childNamed<QSlider>(panel.get(), "horizontalSliderTargetPosition");
        // Marks the slider as held, so that the positions below arrive as a user's drag and not as
        // a value set by the program.
        slider->setSliderDown(true);
        for (int position : {10, 20, 30})
            slider->setSliderPosition(position);
        slider->setSliderDown(false);
        ASSERT_TRUE(panel->setPositionTimer()->isActive());
        EXPECT_TRUE(panel->setPositionTimer()->isSingleShot());
        // The first position is sent while the drag is still going on, without waiting for the
        // timer.
        EXPECT_EQ(requests().first(), QStringLiteral("TM_SETPROPERTY:TargetPosition=10.000"));
        ASSERT_TRUE(waitUntil([&] { return !panel->setPositionTimer()->isActive(); }, 20000));
        if (status == 3) {
            // A second wait, because the timer running out only begins an animated click and the
            // request follows when the button is released.
            ASSERT_TRUE(waitUntil([&] { return !sent.ofType(TM_DRIVE_GO_TO_TARGET).isEmpty(); }, 20000));
            // Looks at the end of the list, since the drag's own pushes come before it. The go-to
            // has to follow the final position, 30, or the drive would move to an older target.
            EXPECT_EQ(requests().mid(requests().size() - 2),
                      QStringList({"TM_SETPROPERTY:TargetPosition=30.000", "TM_DRIVE_GO_TO_TARGET:1"}));
        } else {
            // The disabled button takes no animated click.
            QCoreApplication::processEvents();
            EXPECT_TRUE(sent.ofType(TM_DRIVE_GO_TO_TARGET).isEmpty());
        }
    }
}

// A range limit has to reach three places together: the validator of the line edit, the target
// slider and the slider of the actual value. If one kept an old limit, the line and the sliders
// would accept different values.
TEST_F(SetupPanels, EveryRangeChangeInstallsANewValidator)
{
    for (bool t9 : {false, true}) {
        SCOPED_TRACE(t9 ? "T9" : "CANopen");
        std::unique_ptr<TorkPanel> panel;
        if (t9)
            panel = bindSetup<TorkContentDriveT9Setup>("drive_qdlT9_setup");
        else
            panel = bindSetup<TorkContentDriveCanopenSetup>("drive_canopen_setup");
        struct Case {
            const char *property;
            const char *value;
            const char *edit;
            const char *target;
            const char *actual;
            int min;
            int max;
        };
        // The cases build on each other on one panel: the minimum -100 of the first is still
        // expected in the second, while the 2048 in the first is the maximum in force before it
        // changes. Text that is no number counts as 0, as "abc" shows, and the maximum 1000 is
        // kept.
        const Case cases[] = {
            {"TargetPositionMin", "-100", "lineEditTargetPos", "horizontalSliderTargetPosition",
             "horizontalSliderActualPosition", -100, 2048},
            {"TargetPositionMax", "300", "lineEditTargetPos", "horizontalSliderTargetPosition",
             "horizontalSliderActualPosition", -100, 300},
            {"TargetVelocityMax", "1000", "lineEditTargetVel", "horizontalSliderTargetVelocity",
             "horizontalSliderActualVelocity", -2000, 1000},
            {"TargetVelocityMin", "abc", "lineEditTargetVel", "horizontalSliderTargetVelocity",
             "horizontalSliderActualVelocity", 0, 1000},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.property);
            auto *edit = childNamed<QLineEdit>(panel.get(), c.edit);
            // Kept for comparing the pointers alone. It must not be used after the message below,
            // as the panel may have deleted the old validator by then.
            const QValidator *before = edit->validator();
            panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO,
                                     QLatin1String(c.property) + QLatin1Char('=') + QLatin1String(c.value)));
            auto *validator = qobject_cast<const QDoubleValidator *>(edit->validator());
            ASSERT_TRUE(validator);
            EXPECT_NE(validator, before);
            EXPECT_EQ(validator->bottom(), c.min);
            EXPECT_EQ(validator->top(), c.max);
            // Three decimals match the form in which the target position is sent, such as 12.500.
            EXPECT_EQ(validator->decimals(), 3);
            EXPECT_EQ(childNamed<QSlider>(panel.get(), c.target)->minimum(), c.min);
            EXPECT_EQ(childNamed<QSlider>(panel.get(), c.target)->maximum(), c.max);
            EXPECT_EQ(childNamed<QSlider>(panel.get(), c.actual)->minimum(), c.min);
            EXPECT_EQ(childNamed<QSlider>(panel.get(), c.actual)->maximum(), c.max);
        }
    }
}

// The label shows the position rounded to three decimals, 12.3456 as 12.346, while the slider
// takes whole numbers and cuts the rest off, so it stands at 12.
TEST_F(SetupPanels, ActualValuesShowWhatTheModuleReports)
{
    auto panel = bindSetup<TorkContentDriveT9Setup>("drive_qdlT9_setup");
    panel->msgIn(TorkMessage(TM_GET_ACTUAL_POSITION, TS_INFO, 12.3456));
    panel->msgIn(TorkMessage(TM_GET_ACTUAL_VELOCITY, TS_INFO, -321));
    EXPECT_EQ(childNamed<QLabel>(panel.get(), "labelActualPositionValue")->text(), QStringLiteral("12.346"));
    EXPECT_EQ(childNamed<QSlider>(panel.get(), "horizontalSliderActualPosition")->value(), 12);
    EXPECT_EQ(childNamed<QLabel>(panel.get(), "labelActualVelocityValue")->text(), QStringLiteral("-321"));
    EXPECT_EQ(childNamed<QSlider>(panel.get(), "horizontalSliderActualVelocity")->value(), -321);
    // Below zero the two differ more visibly: the label reads -0.700 and the slider 0, because the
    // fraction is cut toward zero and not rounded to -1.
    panel->msgIn(TorkMessage(TM_GET_ACTUAL_POSITION, TS_INFO, -0.7));
    EXPECT_EQ(childNamed<QLabel>(panel.get(), "labelActualPositionValue")->text(), QStringLiteral("-0.700"));
    EXPECT_EQ(childNamed<QSlider>(panel.get(), "horizontalSliderActualPosition")->value(), 0);
}

// --- T9 motor state ----------------------------------------------------------

TEST_F(SetupPanels, MotorStateLineDecodesTheBits)
{
    auto panel = bindSetup<TorkContentDriveT9Setup>("drive_qdlT9_setup");
    auto *line = childNamed<QLineEdit>(panel.get(), "lineEditT9Status");
    struct Case {
        const char *value;
        const char *text;
        const char *style;
    };
    const char *green = "background-color: #5EBE37; color:black";
    const char *red = "background-color: #FF6052; color:black";
    // The bits are named from the lowest up, as 255 lists them. 65 is 64 + 1, so T_Over and ACK
    // required. Green follows the Active bit alone, so 255 is green despite its faults. 0 and text
    // that is no number mean unavailable, but 256 is not 0: its low byte is empty, which gives
    // eight zeros, no names and red.
    const Case cases[] = {
        {"2", "Motor State = 00000010 (Active)", green},
        {"0", "Motor State = (unavailable)", "color:black"},
        {"65", "Motor State = 01000001 (T_Over,ACK required)", red},
        {"130", "Motor State = 10000010 (Active,Ready)", green},
        {"256", "Motor State = 00000000 ()", red},
        {"255", "Motor State = 11111111 (T_Over,Active,U_Over,U_Under,HW fault,I_Over,ACK required,Ready)", green},
        {"x", "Motor State = (unavailable)", "color:black"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("T9MotorState=") + QLatin1String(c.value)));
        EXPECT_EQ(line->text(), QLatin1String(c.text));
        EXPECT_EQ(line->styleSheet(), QLatin1String(c.style));
    }
    // Showing the state sends nothing back to the module.
    EXPECT_TRUE(sent.messages.isEmpty());
}

TEST_F(SetupPanels, AccessKeyStripTalksThroughThePanel)
{
    auto panel = bindSetup<TorkContentDriveT9Setup>("drive_qdlT9_setup");
    auto *strip = panel->findChild<TorkAccessKeyWidget *>(QStringLiteral("accessPanel"));
    ASSERT_TRUE(strip);
    // isHidden() tells whether the strip itself was hidden. isVisible() would be false throughout,
    // since the panel is not shown in this test.
    EXPECT_TRUE(strip->isHidden());
    // The module's definitions reach the strip before anything else.
    feedProperty(panel.get(), NodeKeys::AccessKeyDefinitions, QStringLiteral("Service,4000h,1h,unsigned32,1234"));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->comboBox()->currentText(), QStringLiteral("Service"));
    // The code typed here is the one sent, together with the name picked in the box, and not the
    // last field of the definition.
    strip->lineEdit()->setText(QStringLiteral("4321"));
    strip->setButton()->click();
    // The strip's own forced write (cleared, then set), out through the panel.
    EXPECT_EQ(requests(), QStringList({"TM_SETPROPERTY:AccessKeySet=", "TM_SETPROPERTY:AccessKeySet=Service,4321"}));
}

// --- Esc -----------------------------------------------------------------------

class EscapePanels : public SetupPanels
{};

// With several enabled Stop buttons on Esc in one window, Qt finds the shortcut ambiguous and
// clicks none of them. The set-up panel holding the focus therefore has to take the key itself,
// and its neighbours must stay silent.
TEST_F(EscapePanels, EscStopsTheDriveOfThePanelHoldingTheFocus)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *canopen = new TorkContentDriveCanopenSetup(&window);
    auto *t9 = new TorkContentDriveT9Setup(&window);
    auto *can = new TorkContentCanInterface(&window);
    layout->addWidget(canopen);
    layout->addWidget(t9);
    layout->addWidget(can);
    // One recorder for each panel, because the test is about which of them sent the stop.
    SentMessages fromCanopen;
    SentMessages fromT9;
    SentMessages fromCan;
    fromCanopen.attach(canopen);
    fromT9.attach(t9);
    fromCan.attach(can);
    // All three started: every Stop enabled.
    feedStatus(canopen, 1);
    // Without a tick Stop is disabled, and there would be neither an ambiguous shortcut nor a
    // drive to stop.
    feedStatus(t9, 1);
    feedStatus(can, 1);
    ASSERT_TRUE(button(can, "pushButtonStop")->isEnabled());
    ASSERT_TRUE(button(canopen, "pushButtonStop")->isEnabled());
    ASSERT_TRUE(button(t9, "pushButtonStop")->isEnabled());
    showActive(&window);

    auto stops = [](const SentMessages &s) { return s.ofType(TM_DRIVE_STOP).size(); };
    struct Case {
        const char *name;
        QWidget *focus;
        // Running totals, not counts per case, as the recorders are not cleared between the cases:
        // three CANopen cases bring the first to 3, then it stays there while the T9 count goes to
        // 2. Inserting a case shifts the numbers after it.
        int canopenStops;
        int t9Stops;
    };
    const Case cases[] = {
        {"CANopen target position", childNamed<QLineEdit>(canopen, "lineEditTargetPos"), 1, 0},
        {"CANopen tab bar", childNamed<QTabWidget>(canopen, "tabWidget")->findChild<QTabBar *>(), 2, 0},
        {"CANopen homing method box", childNamed<QComboBox>(canopen, "comboBoxHoming"), 3, 0},
        {"T9 maximum current", childNamed<QLineEdit>(t9, "lineEditMaxCurrent"), 3, 1},
        {"T9 velocity slider", childNamed<QSlider>(t9, "horizontalSliderTargetVelocity"), 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.focus);
        // A widget on a hidden page cannot take the focus, so its page is brought to the front
        // first. The tab bar belongs to the tab widget but to none of its pages, so that case
        // leaves the page alone. The T9 widgets skip this block.
        if (auto *tabs = childNamed<QTabWidget>(canopen, "tabWidget"); tabs->isAncestorOf(c.focus)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i)->isAncestorOf(c.focus))
                    tabs->setCurrentIndex(i);
            }
        }
        c.focus->setFocus(Qt::OtherFocusReason);
        // A combo box may hand the focus to the line edit inside it, so a child of the wanted
        // widget counts as well.
        auto holds = [&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == c.focus || c.focus->isAncestorOf(focus));
        };
        ASSERT_TRUE(waitUntil(holds, 5000));
        // Sent to the widget that really has the focus, which can be such an inner line edit and
        // not the one named in the case.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Checked without a wait: the panel that holds the focus has to send its stop while the
        // key press is being handled.
        EXPECT_EQ(stops(fromCanopen), c.canopenStops);
        EXPECT_EQ(stops(fromT9), c.t9Stops);
        EXPECT_TRUE(fromCan.messages.isEmpty()) << fromCan.texts().join(" | ").toStdString();
    }
}

// With a single set-up panel in the window the Esc shortcut is unambiguous, so it works from a
// line edit outside the panel too, provided that Stop is enabled.
TEST_F(EscapePanels, EscStopsALonePanelsDriveWhereverTheFocusIs)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *elsewhere = new QLineEdit(&window);
    auto *panel = new TorkContentDriveT9Setup(&window);
    layout->addWidget(elsewhere);
    layout->addWidget(panel);
    SentMessages fromPanel;
    fromPanel.attach(panel);
    showActive(&window);

    // Not started: Stop is disabled and Esc does nothing.
    elsewhere->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == elsewhere; }, 5000));
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    EXPECT_TRUE(fromPanel.messages.isEmpty());

    // Status 2 checks Start and so enables Stop; the focus is still in the outside line edit when
    // the key is pressed again.
    feedStatus(panel, 2);
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    // The button's own shortcut clicks it animated, a moment later.
    ASSERT_TRUE(waitUntil([&] { return !fromPanel.messages.isEmpty(); }, 20000));
    // Comparing the whole list also shows that the one key press led to a single stop request.
    EXPECT_EQ(fromPanel.texts(), QStringList{QStringLiteral("TM_DRIVE_STOP:TS_REQUEST:")});
    auto *inside = childNamed<QLineEdit>(panel, "lineEditVelAcc");
    inside->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == inside; }, 5000));
    // From inside the panel the stop is there at once, with no wait for an animated click. The
    // total of 2 also rules out that the shortcut and the panel both answered this key.
    QTest::keyClick(inside, Qt::Key_Escape);
    EXPECT_EQ(fromPanel.ofType(TM_DRIVE_STOP).size(), 2);
}

} // namespace
