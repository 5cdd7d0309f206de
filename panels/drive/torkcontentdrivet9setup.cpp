/*
 * Builds the T9 variant of the drive set-up panel and adds what the shared base lacks: a maximum
 * current, a motor state display and an access key widget. Incoming messages go to the access key
 * widget first, then to the base's shared handler, and what is left is read as a property.
 * Outgoing, each test pushes its ramps, current limit and target before it requests a mode or a
 * move. Construction order matters: the widgets must exist before slots are connected by name, and
 * the wiring and status display come last.
 */
#include "panels/drive/torkcontentdrivet9setup.h"

#include "can/frame/canopentext.h"
#include "canopen/drivekeys.h"
#include "canopen/nodekeys.h"
#include "models/torkaccesskeywidget.h"
#include "panels/drive/drivesetupform.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>

using namespace DriveSetupForm;

namespace {

const char kContext[] = "TorkContentDriveT9SetupClass";

// Bits 0 to 7 of T9MotorState.
const char *const kMotorStateBits[] = {"T_Over",   "Active", "U_Over",       "U_Under",
                                       "HW fault", "I_Over", "ACK required", "Ready"};

} // namespace

TorkContentDriveT9Setup::TorkContentDriveT9Setup(QWidget *parent) : TorkContentDriveSetupBase(kContext, parent)
{
    buildForm();
    // Matches the on_<object name>_<signal> slots to child widgets, so it must follow buildForm.
    // Renaming a widget silently cuts its slot off.
    QMetaObject::connectSlotsByName(this);

    createSetPositionTimer(f);

    wireSharedControls();

    tabWidget->setCurrentIndex(0);
    // The false keeps the mode buttons usable while the drive reports an error.
    startStatusDisplay({t("Start RS485 Mode"), false});
}

void TorkContentDriveT9Setup::buildForm()
{
    QGridLayout *outer = setupPanelGrid(this, kContext, 454, 435);
    outer->setContentsMargins(11, 11, 11, 11);

    QGridLayout *driveRow = grid("gridLayout_16");
    driveRow->addWidget(label(this, "labelId", t("Bus Address")), 0, 0);
    // Creates the ID box, Start and Stop in f, so it has to come before the lines that place them.
    driveControls(f, this, kContext, "Start Drive (RS485 Mode)");
    f.start->setMinimumWidth(100);
    driveRow->addWidget(f.id, 0, 1);
    driveRow->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    driveRow->addWidget(f.start, 0, 4);
    driveRow->addWidget(f.stop, 0, 5);
    accessPanel = new TorkAccessKeyWidget(this);
    accessPanel->setObjectName(QStringLiteral("accessPanel"));
    accessPanel->setMinimumSize(100, 16);
    driveRow->addWidget(accessPanel, 1, 0, 1, 2);
    lineEditT9Status = displayEdit(this, "lineEditT9Status");
    // Stands in until the first T9MotorState value arrives.
    lineEditT9Status->setText(t("Motor State"));
    // Wide enough for a state with two flags; longer ones show from their
    // start, whole in the tool tip.
    lineEditT9Status->setMinimumWidth(
        qMax(100, lineEditT9Status->fontMetrics().horizontalAdvance(motorStateText(0x82) + QStringLiteral("MM")) + 12));
    driveRow->addWidget(lineEditT9Status, 1, 4, 1, 2);
    outer->addLayout(driveRow, 0, 0);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->addTab(buildVelocityTab(), t("Test Velocity"));
    tabWidget->addTab(buildPositionTab(), t("Test Position"));
    outer->addWidget(tabWidget, 2, 0);

    outer->addWidget(setupActualValues(f, this, kContext), 3, 0);
}

QWidget *TorkContentDriveT9Setup::buildVelocityTab()
{
    // The builder stores each new edit through the address in its row, so these members are null
    // until the tab is built, and setupContent binds them later.
    return velocityTab(
        f, kContext, "Test Velocity Mode",
        {
            {"labelMaxCurrent", "Max. Current [%]", "lineEditMaxCurrent", 1, 0, &lineEditMaxCurrent},
            {"labelVelAcc", "Acceleration [ms/1000rpm]", "lineEditVelAcc", 1, 2, &lineEditVelAcc, 1, 20000},
            {"labelTargetVel", "Target Velocity [rpm]", "lineEditTargetVel", 2, 0, &f.targetVel},
            {"labelVelDec", "Deceleration [ms/1000rpm]", "lineEditVelDec", 2, 2, &lineEditVelDec, 1, 20000},
        });
}

QWidget *TorkContentDriveT9Setup::buildPositionTab()
{
    // The distance edit goes into f.targetPos, so the base's position bindings and range validator
    // serve relative moves too. The doubled ampersand shows as a single one on a button.
    return positionTab(
        f, kContext, {"Test Relative Positioning", false, "Set Pos. Parameters && Run", 3, "Set Target Distance & Run"},
        {
            {"labelPosVelocity", "Pos. Velocity [rpm]", "lineEditPosVel", 1, 0, &lineEditPosVel, 1, 10000},
            {"labelPosAcc", "Acceleration [ms/1000rpm]", "lineEditPosAcc", 1, 2, &lineEditPosAcc, 1, 20000},
            {"labelTargetPos", "Target Distance", "lineEditTargetPos", 2, 0, &f.targetPos},
            {"labelPosDec", "Deceleration [ms/1000rpm]", "lineEditPosDec", 2, 2, &lineEditPosDec, 1, 20000},
        });
}

bool TorkContentDriveT9Setup::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    // The result is only passed on to the caller; the bindings and requests below are made either
    // way.
    const bool ok = setupModuleLink(index, model);
    bindComboBox(NodeKeys::NodeId, f.id, true);
    bindVelocityControls(lineEditVelAcc, lineEditVelDec);
    bindLineEdit(DriveKeys::MaxCurrent, lineEditMaxCurrent, 0, false);
    bindPositionControls(lineEditPosVel, lineEditPosAcc, lineEditPosDec);
    // These have no widget bound to them. Their values come back through processIn, which hands
    // them to showMotorState or applyRangeProperty.
    for (const QLatin1String name :
         {DriveKeys::T9MotorState, DriveKeys::TargetVelocityMin, DriveKeys::TargetVelocityMax,
          DriveKeys::TargetPositionMin, DriveKeys::TargetPositionMax})
        sendRequest(TM_GETPROPERTY, QString(name));
    accessPanel->attachToPanel(this);
    return ok;
}

void TorkContentDriveT9Setup::processIn(TorkMessage msg)
{
    // Must come before the early return below, or the access key widget would miss the messages
    // the base handles.
    accessPanel->msgIn(msg);
    if (processDriveMessage(msg))
        return;
    const PropertyText p = propertyText(msg);
    // A value that is not a decimal number becomes 0 and is shown as unavailable. For messages
    // that carry no property, the name is empty and neither branch changes anything.
    if (p.name == DriveKeys::T9MotorState)
        showMotorState(p.value.toInt());
    else
        applyRangeProperty(p.name, p.value);
}

// 0x82 has bits 1 and 7 set, so the names read "Active,Ready". Higher bits are masked out of the
// number and have no name.
QString TorkContentDriveT9Setup::motorStateText(int state)
{
    if (state == 0)
        return QCoreApplication::translate(kContext, "Motor State = (unavailable)");
    QStringList names;
    for (int bit = 0; bit < 8; ++bit) {
        if (state & (1 << bit))
            names.append(QLatin1String(kMotorStateBits[bit]));
    }
    return QCoreApplication::translate(kContext, "Motor State = %1 (%2)")
        .arg(valueToBinText(state & 0xFF, 5), names.join(QLatin1Char(',')));
}

void TorkContentDriveT9Setup::showMotorState(int state)
{
    // Bit 1 (Active) alone decides between green and red for a nonzero state: 0x82 is green, 0x80
    // is red. 0 gets no background.
    if (state == 0)
        lineEditT9Status->setStyleSheet(QStringLiteral("color:black"));
    else if (state & 0x02)
        lineEditT9Status->setStyleSheet(QStringLiteral("background-color: #5EBE37; color:black"));
    else
        lineEditT9Status->setStyleSheet(QStringLiteral("background-color: #FF6052; color:black"));
    const QString shown = motorStateText(state);
    lineEditT9Status->setText(shown);
    // setText leaves the cursor at the end, which would scroll a long text to its tail.
    lineEditT9Status->setCursorPosition(0);
    lineEditT9Status->setToolTip(shown);
}

void TorkContentDriveT9Setup::on_pushButtonVelocityModeStart_clicked(bool checked)
{
    // The settings go out before the mode request, with the target velocity after the ramps and
    // the current limit. They are pushed on switching off as well, before mode 0.
    pushProperties(
        {DriveKeys::Deceleration, DriveKeys::Acceleration, DriveKeys::MaxCurrent, DriveKeys::TargetVelocity});
    sendProfileMode(checked ? 3 : 0);
}

void TorkContentDriveT9Setup::on_pushButtonVelocityModeStop_clicked()
{
    // The Enable button is not unchecked here; that follows when the drive reports a status
    // outside velocity mode.
    on_pushButtonVelocityModeStart_clicked(false);
}

void TorkContentDriveT9Setup::on_pushButtonTargetVelSet_clicked()
{
    // The same settings without a mode request, to change the speed while velocity mode is already
    // on.
    pushProperties(
        {DriveKeys::Deceleration, DriveKeys::Acceleration, DriveKeys::MaxCurrent, DriveKeys::TargetVelocity});
}

void TorkContentDriveT9Setup::on_pushButtonSetPos_clicked()
{
    // Also reached through the set-position timer after a slider drag. The current limit comes
    // from the edit on the velocity tab. The go request must stay last, so that the move finds the
    // new ramps, velocity and distance already sent.
    pushProperties({DriveKeys::Deceleration, DriveKeys::Acceleration, DriveKeys::MaxCurrent,
                    DriveKeys::PositionVelocity, DriveKeys::TargetPosition});
    sendRequest(TM_DRIVE_GO_TO_TARGET, 1);
}
