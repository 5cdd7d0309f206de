#include "panels/drive/torkcontentdrivet9setup.h"

#include "can/frame/canopentext.h"
#include "models/torkaccesskeywidget.h"
#include "models/torkidwidget.h"
#include "panels/drive/drivesetupform.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace DriveSetupForm;

namespace {

const char kContext[] = "TorkContentDriveT9SetupClass";

// Bits 0 to 7 of T9MotorState.
const char *const kMotorStateBits[] = {"T_Over",   "Active", "U_Over",       "U_Under",
                                       "HW fault", "I_Over", "ACK required", "Ready"};

} // namespace

TorkContentDriveT9Setup::TorkContentDriveT9Setup(QWidget *parent) : TorkContentDriveSetupBase(parent)
{
    buildForm();
    QMetaObject::connectSlotsByName(this);

    createSetPositionTimer(f);

    enables(f.start, f.stop);
    locks(f.start, comboBoxId);
    enables(f.start, f.velocityStart);
    enables(f.start, f.positionStart);
    enables(f.velocityStart, f.velocityStop);
    enables(f.velocityStart, f.swing);
    enables(f.velocityStart, f.targetVelSet);
    locks(f.swing, f.targetVelocity);
    locks(f.swing, f.targetVelSet);
    enables(f.positionStart, f.positionStop);
    enables(f.positionStart, f.setPos);

    tabWidget->setCurrentIndex(0);
    startStatusDisplay({t("Start RS485 Mode"), false});

    intValidator(lineEditVelAcc, 1, 20000);
    intValidator(lineEditVelDec, 1, 20000);
    intValidator(lineEditPosVel, 1, 10000);
    intValidator(lineEditPosAcc, 1, 20000);
    intValidator(lineEditPosDec, 1, 20000);
    doubleValidator(f.targetPos, -2048, 2048, 3);
}

TorkContentDriveT9Setup::~TorkContentDriveT9Setup()
{
    savePanel();
}

QString TorkContentDriveT9Setup::t(const char *source) const
{
    return text(kContext, source);
}

void TorkContentDriveT9Setup::buildForm()
{
    setObjectName(QLatin1String(kContext));
    resize(454, 435);
    setWindowTitle(t("TorkContentDriveHmzSetup"));

    auto *outer = grid("gridLayout");
    outer->setContentsMargins(11, 11, 11, 11);
    setLayout(outer);

    QGridLayout *driveRow = grid("gridLayout_16");
    driveRow->addWidget(label(this, "labelId", t("Bus Address")), 0, 0);
    comboBoxId = idWidget(this);
    f.id = comboBoxId;
    driveRow->addWidget(comboBoxId, 0, 1);
    driveRow->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    f.start = button(this, "pushButtonStart", t("Start Drive (RS485 Mode)"), true);
    f.start->setMinimumWidth(100);
    driveRow->addWidget(f.start, 0, 4);
    f.stop = button(this, "pushButtonStop", t("Stop"));
    // Window-wide; inside the panel the panel takes Esc itself (base class).
    f.stop->setShortcut(QKeySequence(Qt::Key_Escape));
    driveRow->addWidget(f.stop, 0, 5);
    accessPanel = new TorkAccessKeyWidget(this);
    accessPanel->setObjectName(QStringLiteral("accessPanel"));
    accessPanel->setMinimumSize(100, 16);
    driveRow->addWidget(accessPanel, 1, 0, 1, 2);
    lineEditT9Status = displayEdit(this, "lineEditT9Status");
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

    const ActualValues actual = actualValuesGrid(this, kContext);
    f.actualPosition = actual.position;
    f.actualVelocity = actual.velocity;
    f.actualPositionValue = actual.positionValue;
    f.actualVelocityValue = actual.velocityValue;
    outer->addWidget(actual.group, 3, 0);
}

QWidget *TorkContentDriveT9Setup::buildVelocityTab()
{
    auto *tab = new QWidget();
    tab->setObjectName(QStringLiteral("tabVel"));
    auto *tabLayout = new QVBoxLayout(tab);
    tabLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    auto *group = new QGroupBox(t("Test Velocity Mode"), tab);
    group->setObjectName(QStringLiteral("groupBoxTestVelocity"));
    tabLayout->addWidget(group);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("verticalLayout_5"));

    QGridLayout *g = grid("gridLayout_14", 12);
    f.velocityStart = button(group, "pushButtonVelocityModeStart", t("Enable"), true);
    f.velocityStart->setMinimumWidth(92);
    f.velocityStart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    g->addWidget(f.velocityStart, 0, 0, 1, 2);
    f.swing = button(group, "pushButtonSwing", t("Swing / Demo"), true);
    g->addWidget(f.swing, 0, 2);
    f.velocityStop = button(group, "pushButtonVelocityModeStop", t("Stop"));
    g->addWidget(f.velocityStop, 0, 3);
    g->addWidget(label(group, "labelMaxCurrent", t("Max. Current [%]")), 1, 0);
    lineEditMaxCurrent = lineEdit(group, "lineEditMaxCurrent");
    g->addWidget(lineEditMaxCurrent, 1, 1);
    g->addWidget(label(group, "labelVelAcc", t("Acceleration [ms/1000rpm]")), 1, 2);
    lineEditVelAcc = lineEdit(group, "lineEditVelAcc");
    g->addWidget(lineEditVelAcc, 1, 3);
    g->addWidget(label(group, "labelTargetVel", t("Target Velocity [rpm]")), 2, 0);
    f.targetVel = lineEdit(group, "lineEditTargetVel");
    g->addWidget(f.targetVel, 2, 1);
    g->addWidget(label(group, "labelVelDec", t("Deceleration [ms/1000rpm]")), 2, 2);
    lineEditVelDec = lineEdit(group, "lineEditVelDec");
    g->addWidget(lineEditVelDec, 2, 3);
    f.targetVelSet = button(group, "pushButtonTargetVelSet", t("Set New Velocity Parameters"));
    g->addWidget(f.targetVelSet, 3, 2, 1, 2);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    groupLayout->addLayout(g);

    auto *valueRow = new QHBoxLayout();
    valueRow->setObjectName(QStringLiteral("horizontalLayout"));
    QLabel *caption = label(group, "labelTargetVelocity", t("Set Target Velocity"));
    valueRow->addWidget(caption);
    labelTargetVelocityValue = label(group, "labelTargetVelocityValue", QStringLiteral("#####"));
    labelTargetVelocityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueRow->addWidget(labelTargetVelocityValue);
    groupLayout->addLayout(valueRow);
    f.targetVelocity =
        slider(group, "horizontalSliderTargetVelocity", -2000, 2000, 100, 500, QSlider::TicksBothSides, 500);
    caption->setBuddy(f.targetVelocity);
    groupLayout->addWidget(f.targetVelocity);
    tabLayout->addStretch(1);
    return tab;
}

QWidget *TorkContentDriveT9Setup::buildPositionTab()
{
    auto *tab = new QWidget();
    tab->setObjectName(QStringLiteral("tabPos"));
    auto *tabLayout = new QVBoxLayout(tab);
    tabLayout->setObjectName(QStringLiteral("verticalLayout_6"));
    auto *group = new QGroupBox(t("Test Relative Positioning"), tab);
    group->setObjectName(QStringLiteral("groupBoxTestPosition"));
    tabLayout->addWidget(group);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("verticalLayout_7"));

    QGridLayout *g = grid("gridLayout_6", 12);
    f.positionStart = button(group, "pushButtonPositionModeStart", t("Enable"), true);
    g->addWidget(f.positionStart, 0, 0, 1, 2);
    f.positionStop = button(group, "pushButtonPositionModeStop", t("Stop"));
    g->addWidget(f.positionStop, 0, 2, 1, 2);
    g->addWidget(label(group, "labelPosVelocity", t("Pos. Velocity [rpm]")), 1, 0);
    lineEditPosVel = lineEdit(group, "lineEditPosVel");
    g->addWidget(lineEditPosVel, 1, 1);
    g->addWidget(label(group, "labelPosAcc", t("Acceleration [ms/1000rpm]")), 1, 2);
    lineEditPosAcc = lineEdit(group, "lineEditPosAcc");
    g->addWidget(lineEditPosAcc, 1, 3);
    g->addWidget(label(group, "labelTargetPos", t("Target Distance")), 2, 0);
    f.targetPos = lineEdit(group, "lineEditTargetPos");
    widenForPosition(f.targetPos);
    g->addWidget(f.targetPos, 2, 1);
    g->addWidget(label(group, "labelPosDec", t("Deceleration [ms/1000rpm]")), 2, 2);
    lineEditPosDec = lineEdit(group, "lineEditPosDec");
    g->addWidget(lineEditPosDec, 2, 3);
    f.setPos = button(group, "pushButtonSetPos", t("Set Pos. Parameters && Run"));
    g->addWidget(f.setPos, 3, 2, 1, 2);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    groupLayout->addLayout(g);

    auto *valueRow = new QHBoxLayout();
    valueRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    valueRow->addWidget(label(group, "labelSetTargetPosition", t("Set Target Distance & Run")));
    labelActualSetPosValue = label(group, "labelActualSetPosValue", QStringLiteral("###.###"));
    labelActualSetPosValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueRow->addWidget(labelActualSetPosValue);
    groupLayout->addLayout(valueRow);
    f.targetPosition =
        slider(group, "horizontalSliderTargetPosition", -2048, 2048, 10, 50, QSlider::TicksBothSides, 50);
    groupLayout->addWidget(f.targetPosition);
    tabLayout->addStretch(1);
    return tab;
}

bool TorkContentDriveT9Setup::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    bindComboBox(QStringLiteral("NodeId"), comboBoxId, true);
    bindLineEdit(QStringLiteral("TargetVelocity"), f.targetVel, 0, false);
    bindSlider(QStringLiteral("TargetVelocity"), f.targetVelocity, 0, true);
    bindLabel(QStringLiteral("TargetVelocity"), labelTargetVelocityValue, 0);
    bindLineEdit(QStringLiteral("Acceleration"), lineEditVelAcc, 0, false);
    bindLineEdit(QStringLiteral("Deceleration"), lineEditVelDec, 0, false);
    bindLineEdit(QStringLiteral("MaxCurrent"), lineEditMaxCurrent, 0, false);
    bindLineEdit(QStringLiteral("TargetPosition"), f.targetPos, 3, false);
    bindSlider(QStringLiteral("TargetPosition"), f.targetPosition, 3, true);
    bindLabel(QStringLiteral("TargetPosition"), labelActualSetPosValue, 3);
    bindLineEdit(QStringLiteral("PositionVelocity"), lineEditPosVel, 0, false);
    bindLineEdit(QStringLiteral("Acceleration"), lineEditPosAcc, 0, false);
    bindLineEdit(QStringLiteral("Deceleration"), lineEditPosDec, 0, false);
    for (const char *name :
         {"T9MotorState", "TargetVelocityMin", "TargetVelocityMax", "TargetPositionMin", "TargetPositionMax"})
        sendRequest(TM_GETPROPERTY, QLatin1String(name));
    accessPanel->attachToPanel(this);
    return ok;
}

void TorkContentDriveT9Setup::processIn(TorkMessage msg)
{
    accessPanel->msgIn(msg);
    if (processDriveMessage(msg))
        return;
    if (msg.type != TM_GETPROPERTY && msg.type != TM_SETPROPERTY)
        return;
    const QString payload = msg.data.toString();
    const int eq = payload.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? payload : payload.left(eq);
    const QString value = eq < 0 ? QString() : payload.mid(eq + 1);
    if (name == QLatin1String("T9MotorState"))
        showMotorState(value.toInt());
    else
        applyRangeProperty(name, value);
}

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
    if (state == 0)
        lineEditT9Status->setStyleSheet(QStringLiteral("color:black"));
    else if (state & 0x02)
        lineEditT9Status->setStyleSheet(QStringLiteral("background-color: #5EBE37; color:black"));
    else
        lineEditT9Status->setStyleSheet(QStringLiteral("background-color: #FF6052; color:black"));
    const QString shown = motorStateText(state);
    lineEditT9Status->setText(shown);
    lineEditT9Status->setCursorPosition(0);
    lineEditT9Status->setToolTip(shown);
}

void TorkContentDriveT9Setup::on_pushButtonVelocityModeStart_clicked(bool checked)
{
    pushProperties({"Deceleration", "Acceleration", "MaxCurrent", "TargetVelocity"});
    sendProfileMode(checked ? 3 : 0);
}

void TorkContentDriveT9Setup::on_pushButtonVelocityModeStop_clicked()
{
    on_pushButtonVelocityModeStart_clicked(false);
}

void TorkContentDriveT9Setup::on_pushButtonTargetVelSet_clicked()
{
    pushProperties({"Deceleration", "Acceleration", "MaxCurrent", "TargetVelocity"});
}

void TorkContentDriveT9Setup::on_pushButtonSetPos_clicked()
{
    pushProperties({"Deceleration", "Acceleration", "MaxCurrent", "PositionVelocity", "TargetPosition"});
    sendRequest(TM_DRIVE_GO_TO_TARGET, 1);
}
