/*
 * Lets the user set up and test a CANopen drive: node ID, bit rate and reset, then velocity,
 * position and homing runs. The constructor builds the form and ties the controls together, and
 * setupContent() binds the fields to the module's properties. A button's slot first pushes the
 * properties its action depends on and then sends the command, while changes to IDs, bit rate or
 * factory settings are sent only after a prompt. Answers come back through processIn(), where the
 * base class has the first look.
 */
#include "panels/drive/torkcontentdrivecanopensetup.h"

#include "app/prompt/torkprompt.h"
#include "can/frame/numbertext.h"
#include "canopen/drivekeys.h"
#include "canopen/nodekeys.h"
#include "panels/drive/drivesetupform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace DriveSetupForm;

namespace {

// Translation context for the form's texts, handed to the base class and to each shared builder,
// so that the whole form is looked up in one place.
const char kContext[] = "TorkContentDriveCanopenSetupClass";

} // namespace

TorkContentDriveCanopenSetup::TorkContentDriveCanopenSetup(QWidget *parent)
    : TorkContentDriveSetupBase(kContext, parent)
{
    // The form must be complete first: the connection by name below finds only child widgets that
    // already exist, and the wiring after it uses their pointers.
    buildForm();
    // Joins each slot on_NAME_SIGNAL to the child with that object name, for example
    // "pushButtonBaud" to on_pushButtonBaud_clicked(). Renaming a widget or a slot alone breaks
    // the link without a compile error.
    QMetaObject::connectSlotsByName(this);

    createSetPositionTimer(f);

    // The controls follow the checked states, whoever set them.
    wireSharedControls();
    enables(f.positionStart, f.halt);
    // Homing hangs on a chain: Start governs the homing Enable button, and that button governs
    // Stop, the method 35 button and the run button.
    enables(f.start, f.homingStart);
    enables(f.homingStart, pushButtonHomingModeStop);
    enables(f.homingStart, pushButtonHoming35);
    enables(f.homingStart, pushButtonHomingRun);
    // The groups that change node IDs, bit rate and stored parameters work the other way round:
    // Start locks them.
    locks(f.start, groupBoxNodeId);
    locks(f.start, groupBoxReset);

    // buildForm() leaves the second tab current; the panel opens on the first one.
    tabWidget->setCurrentIndex(0);

    comboBoxBaud->addItems({QStringLiteral("20K"), QStringLiteral("50K"), QStringLiteral("100K"),
                            QStringLiteral("125K"), QStringLiteral("250K"), QStringLiteral("500K"),
                            QStringLiteral("1M")});
    // The box is not editable, so this text must match an entry exactly; otherwise the first
    // entry, 20K, would stay selected.
    comboBoxBaud->setCurrentText(QStringLiteral("125K"));
    // CANopen node IDs run from 1 to 127. A validator limits typing only, and lets an unfinished
    // entry such as an empty field stand, so the slots still call normalizeNewNodeId().
    intValidator(lineEditNewId, 1, 127);

    for (int method = 1; method <= 30; ++method)
        comboBoxHoming->addItem(QString::number(method));
    // On an editable box this sets the text only and the current index stays at the first entry.
    // Code that needs the method must therefore read the text, as the homing run does.
    comboBoxHoming->setCurrentText(QStringLiteral("17"));

    startStatusDisplay({t("Start Drive"), true});

    // The offset's entry in buildHomingTab() gives no whole-number range, because it takes
    // decimals; its limits are set here instead.
    doubleValidator(lineEditHomingOffset, -2048, 2048, 3);
}

// Stacks the drive row, the tabs and the actual values in the outer grid. The builders called on
// the way fill f and the line edit members, which hold no usable widgets before this has run.
void TorkContentDriveCanopenSetup::buildForm()
{
    QGridLayout *outer = setupPanelGrid(this, kContext, 491, 447);

    QGridLayout *driveRow = grid("gridLayout_16");
    driveRow->addWidget(label(this, "labelId", t("Drive ID")), 0, 0);
    // Creates f.id, f.start and f.stop, so it has to come before they are placed in the row.
    driveControls(f, this, kContext, "Start Drive");
    driveRow->addWidget(f.id, 0, 1);
    // The expanding gap takes the spare width and keeps Start and Stop at the right edge.
    driveRow->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    driveRow->addWidget(f.start, 0, 3);
    driveRow->addWidget(f.stop, 0, 4);
    outer->addLayout(driveRow, 0, 0);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // The order of the addTab() calls fixes the tab indexes, which the constructor relies on when
    // it selects tab 0.
    tabWidget->addTab(buildInitialSetupTab(), t("Initial Setup"));
    tabWidget->addTab(buildVelocityTab(), t("Test Velocity"));
    tabWidget->addTab(buildPositionTab(), t("Test Position"));
    tabWidget->addTab(buildHomingTab(), t("Homing"));
    tabWidget->setCurrentIndex(1);
    outer->addWidget(tabWidget, 2, 0);

    outer->addWidget(setupActualValues(f, this, kContext), 3, 0);
}

// Builds the tab for node IDs, bit rate and reset. Its buttons are not kept in members: their
// slots are reached through the object names alone.
QWidget *TorkContentDriveCanopenSetup::buildInitialSetupTab()
{
    auto *tab = new QWidget();
    tab->setObjectName(QStringLiteral("tabId"));
    auto *layout = grid("gridLayout_3");
    tab->setLayout(layout);

    groupBoxNodeId = new QGroupBox(t("Set CAN Node ID / Baud Rate"), tab);
    groupBoxNodeId->setObjectName(QStringLiteral("groupBoxNodeId"));
    auto *nodeLayout = new QVBoxLayout(groupBoxNodeId);
    nodeLayout->setObjectName(QStringLiteral("verticalLayout"));
    QLabel *warning = label(groupBoxNodeId, "labelWarning",
                            t("WARNING: Use with care! It is strongly recommended to change the node IDs only when no "
                              "other CAN device is connected to the bus."));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    nodeLayout->addWidget(warning);
    QGridLayout *ids = grid("gridLayout", 12);
    ids->addWidget(label(groupBoxNodeId, "labelActualId", t("Actual Node ID")), 0, 0);
    // Display only: processIn() fills it from the module, and the change of node ID takes its old
    // ID from here.
    lineEditActualId = displayEdit(groupBoxNodeId, "lineEditActualId");
    ids->addWidget(lineEditActualId, 0, 1);
    ids->addWidget(button(groupBoxNodeId, "pushButtonAssignNodeId", t("Assign Node ID")), 0, 2);
    QLabel *assign = label(groupBoxNodeId, "labelAssignNodeId", t("Set New Node ID for the first device found"));
    assign->setWordWrap(true);
    ids->addWidget(assign, 0, 3);
    ids->addWidget(label(groupBoxNodeId, "labelNewId", t("New Node ID")), 1, 0);
    lineEditNewId = lineEdit(groupBoxNodeId, "lineEditNewId");
    ids->addWidget(lineEditNewId, 1, 1);
    QPushButton *change = button(groupBoxNodeId, "pushButtonChangeNodeId", t("Change Node ID"));
    change->setMinimumWidth(100);
    ids->addWidget(change, 1, 2);
    QLabel *changeText =
        label(groupBoxNodeId, "labelChangeNodeId", t("Change Actual ID to New ID, via LSS device serial no."));
    changeText->setWordWrap(true);
    ids->addWidget(changeText, 1, 3);
    ids->addWidget(label(groupBoxNodeId, "labelBaud", t("New Baud Rt.")), 2, 0);
    comboBoxBaud = new QComboBox(groupBoxNodeId);
    comboBoxBaud->setObjectName(QStringLiteral("comboBoxBaud"));
    ids->addWidget(comboBoxBaud, 2, 1);
    QPushButton *baud = button(groupBoxNodeId, "pushButtonBaud", t("Set New Baud rate"));
    baud->setMinimumWidth(100);
    ids->addWidget(baud, 2, 2);
    QLabel *baudText =
        label(groupBoxNodeId, "labelChangeBaud", t("Change Baud Rate for ANY device in the CANopen network"));
    baudText->setWordWrap(true);
    ids->addWidget(baudText, 2, 3);
    // Node IDs and bit rates are short: the room goes to the explanations,
    // which wrap; their rows keep room for three lines, more than the row of a
    // button would give them.
    for (QWidget *shortValue : std::initializer_list<QWidget *>{lineEditActualId, lineEditNewId, comboBoxBaud})
        shortValue->setMaximumWidth(shortValue->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 32);
    for (QLabel *explanation : {assign, changeText, baudText})
        explanation->setMinimumHeight(explanation->fontMetrics().lineSpacing() * 3 + 2);
    // Spare width goes to the explanations in column 3, not to the short fields and buttons.
    ids->setColumnStretch(3, 1);
    nodeLayout->addLayout(ids);
    layout->addWidget(groupBoxNodeId, 1, 0);

    groupBoxReset = new QGroupBox(t("Drive Reset"), tab);
    groupBoxReset->setObjectName(QStringLiteral("groupBoxReset"));
    QGridLayout *resetLayout = grid("gridLayout_2");
    groupBoxReset->setLayout(resetLayout);
    QPushButton *reset = button(groupBoxReset, "pushButtonReset", t("Restore Factory Settings"));
    reset->setMinimumWidth(100);
    resetLayout->addWidget(reset, 0, 0);
    QLabel *resetText = label(groupBoxReset, "labelReset",
                              t("WARNING: Use with care! This function resets all drive parameters to the factory "
                                "setting / default value"));
    resetText->setTextFormat(Qt::PlainText);
    resetText->setWordWrap(true);
    resetText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    resetLayout->addWidget(resetText, 0, 1);
    resetLayout->setColumnStretch(1, 1);
    layout->addWidget(groupBoxReset, 4, 0);
    // Takes the spare height below the groups, so they stay together at the top when the panel
    // grows.
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
    return tab;
}

QWidget *TorkContentDriveCanopenSetup::buildVelocityTab()
{
    // Each field fills two cells, the caption's column and the next, hence columns 0 and 2. Row 0
    // belongs to the mode buttons. The target velocity gives no range, so bottom and top are both
    // 0 and the table sets no whole-number validator on it.
    return velocityTab(f, kContext, "Test Profile Velocity Mode",
                       {
                           {"labelTargetVelMin", "Velocity Limit Min", "lineEditTargetVelMin", 1, 0,
                            &lineEditTargetVelMin, -10000, 10000},
                           {"labelTargetVelMax", "Velocity Limit Max", "lineEditTargetVelMax", 2, 0,
                            &lineEditTargetVelMax, -10000, 10000},
                           {"labelTargetVel", "Target Velocity", "lineEditTargetVel", 3, 0, &f.targetVel},
                           {"labelVelAcc", "Acceleration", "lineEditVelAcc", 1, 2, &lineEditVelAcc, 1, 20000},
                           {"labelVelDec", "Deceleration", "lineEditVelDec", 2, 2, &lineEditVelDec, 1, 20000},
                       });
}

QWidget *TorkContentDriveCanopenSetup::buildPositionTab()
{
    // With Halt the mode buttons take row 1, so the fields start in row 2 and the set button
    // follows them in row 5. The doubled "&" shows as one on a button, where a single one would
    // mark a shortcut letter.
    return positionTab(
        f, kContext, {"Test Profile Position Mode", true, "Set Parameters && Run", 5, "Set Target Position & Run"},
        {
            {"labelLimitMin", "Target Pos. Min", "lineEditTargetPosMin", 2, 0, &lineEditTargetPosMin, -10000, 10000},
            {"labelLimitMax", "Target Pos. Max", "lineEditTargetPosMax", 3, 0, &lineEditTargetPosMax, -10000, 10000},
            {"labelPosVelocity", "Pos. Velocity", "lineEditPosVel", 2, 2, &lineEditPosVel, 1, 10000},
            {"labelPosAcc", "Acceleration", "lineEditPosAcc", 3, 2, &lineEditPosAcc, 1, 20000},
            {"labelTargetPos", "Target Position", "lineEditTargetPos", 4, 0, &f.targetPos},
            {"labelPosDec", "Deceleration", "lineEditPosDec", 4, 2, &lineEditPosDec, 1, 20000},
        });
}

// Builds the homing tab. The three switch inputs in row 3 need six columns, two for each, so the
// buttons above and below are given spans of three to fill the same width in halves.
QWidget *TorkContentDriveCanopenSetup::buildHomingTab()
{
    const TestTab homing = testTab("tabHom", "verticalLayout_8", t("Set New Home Position"), "groupBoxHoming");
    QGroupBox *group = homing.group;
    QGridLayout *g = grid("gridLayout_12", 12);
    group->setLayout(g);

    // Checkable, as its state decides whether homing mode is on: the slot sends mode 6 when
    // checked and 0 when unchecked.
    f.homingStart = button(group, "pushButtonHomingModeStart", t("Enable"), true);
    g->addWidget(f.homingStart, 0, 0, 1, 3);
    pushButtonHomingModeStop = button(group, "pushButtonHomingModeStop", t("Stop"));
    g->addWidget(pushButtonHomingModeStop, 0, 3, 1, 3);
    addFields(
        g, group, kContext,
        {
            {"labelHomingOffset", "Hom. Offset", "lineEditHomingOffset", 1, 0, &lineEditHomingOffset},
            {"labelHomAcc", "Hom. Accel.", "lineEditHomAcc", 1, 2, &lineEditHomAcc, 1, 20000},
            {"labelHomVelSwitch", "Velocity Seek Sw.", "lineEditHomVelSwitch", 2, 0, &lineEditHomVelSwitch, 1, 10000},
            {"labelHomVelZero", "Vel. Seek Zero", "lineEditHomVelZero", 2, 2, &lineEditHomVelZero, 1, 10000},
            {"labelHomeSwitchInput", "Home Sw. In", "lineEditHomeSwitchInput", 3, 0, &lineEditHomeSwitchInput, 1, 9},
            {"labelLeftSwitchInput", "Left Sw. In", "lineEditLeftSwitchInput", 3, 2, &lineEditLeftSwitchInput, 1, 9},
            {"labelRightSwitchInput", "Right Sw. In", "lineEditRightSwitchInput", 3, 4, &lineEditRightSwitchInput, 1,
             9},
        });
    // The switch inputs take one digit.
    for (QLineEdit *input : {lineEditHomeSwitchInput, lineEditLeftSwitchInput, lineEditRightSwitchInput})
        input->setMinimumWidth(input->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 16);
    g->addWidget(label(group, "labelHomingMode", t("Homing Mode")), 4, 0, 1, 2);
    comboBoxHoming = new QComboBox(group);
    comboBoxHoming->setObjectName(QStringLiteral("comboBoxHoming"));
    // The list offers methods 1 to 30; others can be typed.
    comboBoxHoming->setEditable(true);
    comboBoxHoming->setMaxVisibleItems(35);
    g->addWidget(comboBoxHoming, 4, 2);
    pushButtonHomingRun = button(group, "pushButtonHomingRun", t("Start Homing"));
    g->addWidget(pushButtonHomingRun, 4, 3, 1, 3);
    QLabel *home35 =
        label(group, "labelSetHomePos", t("Homing Mode 35 (drive pos = hom. offset, drive does not move)"));
    home35->setTextFormat(Qt::PlainText);
    home35->setWordWrap(true);
    home35->setMinimumHeight(40);
    g->addWidget(home35, 5, 0, 1, 3);
    pushButtonHoming35 = button(group, "pushButtonHoming35", t("Homing Mode 35 - Set New Drive Pos."));
    g->addWidget(pushButtonHoming35, 5, 3, 1, 3);
    return homing.tab;
}

bool TorkContentDriveCanopenSetup::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    // The panel is linked to its module before any field is bound or request sent.
    const bool ok = setupModuleLink(index, model);
    bindComboBox(NodeKeys::NodeId, f.id, true);
    bindLineEdit(DriveKeys::TargetVelocityMin, lineEditTargetVelMin, 0, true);
    bindLineEdit(DriveKeys::TargetVelocityMax, lineEditTargetVelMax, 0, true);
    bindVelocityControls(lineEditVelAcc, lineEditVelDec);
    bindLineEdit(DriveKeys::TargetPositionMin, lineEditTargetPosMin, 0, true);
    bindLineEdit(DriveKeys::TargetPositionMax, lineEditTargetPosMax, 0, true);
    bindPositionControls(lineEditPosVel, lineEditPosAcc, lineEditPosDec);
    // The seven homing keys bound from here on are the same ones startHoming() pushes. A further
    // homing field needs an entry in both places if its value is to go out before a run.
    bindLineEdit(DriveKeys::HomingOffset, lineEditHomingOffset, 0, false);
    bindLineEdit(DriveKeys::HomingVelocitySeekSwitch, lineEditHomVelSwitch, 0, false);
    bindLineEdit(DriveKeys::HomingVelocitySeekZero, lineEditHomVelZero, 0, false);
    bindLineEdit(DriveKeys::HomingAcceleration, lineEditHomAcc, 0, false);
    bindLineEdit(DriveKeys::HomingHomeSwitch, lineEditHomeSwitchInput, 0, false);
    bindLineEdit(DriveKeys::HomingLeftSwitch, lineEditLeftSwitchInput, 0, false);
    bindLineEdit(DriveKeys::HomingRightSwitch, lineEditRightSwitchInput, 0, false);
    // Sent last, when all the fields are bound.
    sendRequest(TM_WHOAMI, QString());
    return ok;
}

void TorkContentDriveCanopenSetup::processIn(TorkMessage msg)
{
    // The base class handles the messages the drive panels share; true means nothing is left to do
    // here.
    if (processDriveMessage(msg))
        return;
    if (msg.type == TM_DRIVE_GO_TO_TARGET && msg.status == TS_ANSWER) {
        const int code = msg.data.toInt();
        // 1 is the value "Set Parameters & Run" sends and 4 the one a released Halt sends; after
        // either the drive is no longer halted. setChecked() emits no clicked(), so the Halt slot
        // does not run and send another command.
        if (code == 1 || code == 4)
            f.halt->setChecked(false);
        return;
    }
    const PropertyText p = propertyText(msg);
    if (p.name == NodeKeys::NodeId) {
        // The new ID is filled in only when the actual one changes. If 5 is shown and the user has
        // typed 9, another report of 5 leaves the 9 alone.
        if (lineEditActualId->text() != p.value) {
            lineEditActualId->setText(p.value);
            lineEditNewId->setText(p.value);
        }
        return;
    }
    // Other properties may be limits, which move the ranges of the controls.
    applyRangeProperty(p.name, p.value);
}

void TorkContentDriveCanopenSetup::on_pushButtonVelocityModeStart_clicked(bool checked)
{
    // The values go out before the mode, so the drive does not start with older ones. This holds
    // for unchecking too, where they precede mode 0.
    pushProperties({DriveKeys::Deceleration, DriveKeys::Acceleration, DriveKeys::TargetVelocity});
    // Mode 3 is profile velocity in CiA 402; 0 selects no mode.
    sendProfileMode(checked ? 3 : 0);
}

void TorkContentDriveCanopenSetup::on_pushButtonVelocityModeStop_clicked()
{
    // Takes the same path as unchecking Enable, but does not change that button's checked state
    // itself.
    on_pushButtonVelocityModeStart_clicked(false);
}

void TorkContentDriveCanopenSetup::on_pushButtonTargetVelSet_clicked()
{
    // The same three properties as on Enable, but with no mode sent, so new values can be tried
    // while the mode stays as it is.
    pushProperties({DriveKeys::Deceleration, DriveKeys::Acceleration, DriveKeys::TargetVelocity});
}

void TorkContentDriveCanopenSetup::on_pushButtonSetPos_clicked()
{
    // Ramps, velocity and target must go out before the command below, which starts the move with
    // them.
    pushProperties(
        {DriveKeys::Deceleration, DriveKeys::Acceleration, DriveKeys::PositionVelocity, DriveKeys::TargetPosition});
    sendRequest(TM_DRIVE_GO_TO_TARGET, 1);
    // A new move ends a halt. Only the button changes here: without clicked() no release command 4
    // follows the 1 just sent.
    f.halt->setChecked(false);
}

void TorkContentDriveCanopenSetup::on_pushButtonHalt_clicked(bool checked)
{
    // 3 halts the move and 4 releases it.
    sendRequest(TM_DRIVE_GO_TO_TARGET, checked ? 3 : 4);
}

void TorkContentDriveCanopenSetup::on_pushButtonHomingModeStart_clicked(bool checked)
{
    // Mode 6 is homing in CiA 402. It only prepares the drive; a run needs one of the two homing
    // buttons, which go through startHoming().
    sendProfileMode(checked ? 6 : 0);
}

void TorkContentDriveCanopenSetup::on_pushButtonHomingModeStop_clicked()
{
    sendProfileMode(0);
}

void TorkContentDriveCanopenSetup::on_pushButtonHoming35_clicked()
{
    // Method 35 has its own button since it takes the present position as the reference, without a
    // move.
    startHoming(35);
}

void TorkContentDriveCanopenSetup::on_pushButtonHomingRun_clicked()
{
    // Only a whole number is a method: reading other text as 0 would start
    // homing method 0 on the motor, a run nobody asked for.
    bool ok = false;
    // " 17 " gives 17, while an empty text, "abc" or "1.5" clears ok and nothing is sent. A number
    // outside the list, such as 35, goes through.
    const int method = comboBoxHoming->currentText().trimmed().toInt(&ok, 10);
    if (ok)
        startHoming(method);
}

void TorkContentDriveCanopenSetup::startHoming(int method)
{
    // Pushed before the start command, so that the run uses the offset, speeds and switch inputs
    // now in the fields.
    pushProperties({DriveKeys::HomingOffset, DriveKeys::HomingVelocitySeekSwitch, DriveKeys::HomingVelocitySeekZero,
                    DriveKeys::HomingAcceleration, DriveKeys::HomingHomeSwitch, DriveKeys::HomingLeftSwitch,
                    DriveKeys::HomingRightSwitch});
    sendRequest(TM_DRIVE_START_HOMING, method);
}

void TorkContentDriveCanopenSetup::normalizeNewNodeId()
{
    // Brings the new ID into 1 to 127 after taking the low byte: 0 becomes 1 and 200 becomes 127.
    quint32 id = parseUnsignedInt(lineEditNewId->text()) & 0xFF;
    if (id == 0)
        id = 1;
    else if (id > 127)
        id = 127;
    // Written back in decimal, so the user sees the ID the prompt will name and the callers can
    // read it with a plain toInt().
    lineEditNewId->setText(QString::number(id));
}

void TorkContentDriveCanopenSetup::on_pushButtonAssignNodeId_clicked()
{
    normalizeNewNodeId();
    const int id = lineEditNewId->text().toInt() & 0xFF;
    // No is the default button, so pressing Enter by habit changes nothing.
    const auto answer = torkPrompt().warning(
        this, tr("CANopen Configuration Change"),
        tr("Set ANY device in the CANopen network to Node ID = %1\nContinue and perform the operation?").arg(id),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        sendRequest(TM_DRIVE_NEW_ID, QStringLiteral("%1,0").arg(id));
}

// Changes the ID of the drive shown as actual. Its request carries "read" after the ID, for
// example "9,read", where Assign sends "9,0" for whichever device is found.
void TorkContentDriveCanopenSetup::on_pushButtonChangeNodeId_clicked()
{
    normalizeNewNodeId();
    const int newId = lineEditNewId->text().toInt() & 0xFF;
    const int actualId = lineEditActualId->text().toInt() & 0xFF;
    // An empty or non-numeric field reads as 0, which is no valid node ID: no drive has been found
    // yet, so there is nothing to change from.
    if (actualId == 0) {
        torkPrompt().warning(this, tr("CANopen Configuration Change"),
                             tr("Please use 'Start Drive' to scan the actual Node ID first. Or use 'Assign Node ID'."),
                             QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Compared after normalizing, so a typed 200 counts as 127 here.
    if (actualId == newId) {
        torkPrompt().warning(this, tr("CANopen Configuration Change"),
                             tr("Please choose a different value for 'New Node ID' first"), QMessageBox::Ok,
                             QMessageBox::Ok);
        return;
    }
    const auto answer = torkPrompt().warning(
        this, tr("CANopen Configuration Change"),
        tr("Change from Node ID = %1 to Node ID = %2, using LSS command via serial number.\nContinue and perform the "
           "operation?\nNOTE: Not all CANopen drives support LSS via serial number. If this operation fails, try "
           "'Assign ID' instead!")
            .arg(actualId)
            .arg(newId),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        sendRequest(TM_DRIVE_NEW_ID, QStringLiteral("%1,read").arg(newId));
}

void TorkContentDriveCanopenSetup::on_pushButtonBaud_clicked()
{
    const QString shown = comboBoxBaud->currentText();
    // The prompt shows the text as chosen, while the request carries the converted number. New
    // entries in the box must therefore be texts bitRateFromText() understands.
    const quint32 rate = bitRateFromText(shown);
    const auto answer = torkPrompt().warning(
        this, tr("CAN Configuration Change"),
        tr("Set the Baud Rate of all CAN slaves and the CAN Interface to %1\nContinue and perform the operation?")
            .arg(shown),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        sendRequest(TM_DRIVE_NEW_COMM_PARAMETERS, QStringLiteral("%1,0").arg(rate));
}

void TorkContentDriveCanopenSetup::on_pushButtonReset_clicked()
{
    // The reset overwrites the drive's settings, so it needs an explicit Yes; closing or declining
    // the prompt sends nothing.
    const auto answer =
        torkPrompt().warning(this, tr("Restore Factory Settings"),
                             tr("All drive parameters will be reset to the original factory settings!\nContinue and "
                                "restore settings?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        sendRequest(TM_DRIVE_RESET, 2);
}
