// The drive set-up panels and the status page end to end: a project loaded
// by TorkwinProject with a CAN interface on the loopback adapter server and
// a positioning drive module whose panels the project makes and binds; a
// simulated CiA 402 drive (its T9 variant behind a "quendal" interface) on
// the server's bus. The panels are used as a user would, through their
// buttons, sliders and line edits, and their pictures are saved under
// docs/screenshots/.
#include "canopen/drivekeys.h"
#include "drivemodulefixture.h"

#include "core/torkmodule.h"
#include "panels/drive/torkcontentdrivecanopen.h"
#include "panels/drive/torkcontentdrivecanopensetup.h"
#include "panels/drive/torkcontentdrivet9setup.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <atomic>
#include <cmath>

namespace {

QPushButton *button(QWidget *panel, const char *name)
{
    return childNamed<QPushButton>(panel, name);
}

QString colourName(QPushButton *b)
{
    return TorkContentDriveSetupBase::buttonColour(b).name().toUpper();
}

// Drags the slider to the position and lets it go, as a user would.
void drag(QSlider *slider, int position)
{
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}

// Keeps the last target velocity the drive was given (60FFh).
void watchTargetVelocity(SimCia402Drive &drive, std::atomic<qint32> &target)
{
    drive.setAccessObserver([&target](bool write, quint16 index, quint8, const QByteArray &value) {
        if (write && index == 0x60FF && value.size() == 4)
            target = qint32(quint8(value[0]) | quint8(value[1]) << 8 | quint8(value[2]) << 16 | quint8(value[3]) << 24);
    });
}

constexpr int kWaitMs = 30000;

TEST(DriveSetupOnTheBus, CanopenDriveStartsRunsVelocityAndMovesToAPosition)
{
    DriveModuleBusRig rig;
    std::atomic<qint32> targetVelocity{0};
    watchTargetVelocity(*rig.drive, targetVelocity);
    ASSERT_TRUE(rig.load());

    auto *setup = qobject_cast<TorkContentDriveCanopenSetup *>(rig.createPanel(QStringLiteral("drive_canopen_setup")));
    ASSERT_TRUE(setup);
    auto *status = qobject_cast<TorkContentDriveCanopen *>(rig.createPanel());
    ASSERT_TRUE(status);
    setup->resize(560, 520);
    status->resize(460, 520);
    showActive(setup);
    status->show();
    ASSERT_TRUE(waitUntil(
        [&] { return childNamed<QComboBox>(setup, "comboBoxId")->currentText() == QLatin1String("5"); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return childNamed<QLineEdit>(status, "lineEditNodeId")->text() == QLatin1String("5"); },
                          kWaitMs));

    // Start turns green once the drive operates.
    QPushButton *start = button(setup, "pushButtonStart");
    start->click();
    ASSERT_TRUE(waitUntil([&] { return start->isChecked() && colourName(start) == QLatin1String("#5EBE37"); }, kWaitMs))
        << colourName(start).toStdString() << " " << start->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Operating"); }, kWaitMs))
        << start->text().toStdString();
    EXPECT_TRUE(button(setup, "pushButtonStop")->isEnabled());
    EXPECT_FALSE(childNamed<QComboBox>(setup, "comboBoxId")->isEnabled());

    // Velocity mode: the button shows it, and the slider moves 60FFh.
    childNamed<QTabWidget>(setup, "tabWidget")->setCurrentIndex(1);
    QPushButton *velocity = button(setup, "pushButtonVelocityModeStart");
    ASSERT_TRUE(velocity->isEnabled());
    velocity->click();
    ASSERT_TRUE(
        waitUntil([&] { return velocity->text() == QLatin1String("Vel. Mode On") && velocity->isChecked(); }, kWaitMs));
    EXPECT_EQ(colourName(velocity), QStringLiteral("#5EBE37"));
    drag(childNamed<QSlider>(setup, "horizontalSliderTargetVelocity"), 1500);
    ASSERT_TRUE(waitUntil([&] { return targetVelocity == 1500; }, kWaitMs)) << targetVelocity;
    EXPECT_TRUE(waitUntil([&] { return rig.drive->velocity() == 1500; }, kWaitMs));
    EXPECT_TRUE(waitUntil(
        [&] { return childNamed<QLabel>(status, "labelActualVelocityValue")->text() == QLatin1String("1500"); },
        kWaitMs));
    drag(childNamed<QSlider>(setup, "horizontalSliderTargetVelocity"), -500);
    ASSERT_TRUE(waitUntil([&] { return targetVelocity == -500; }, kWaitMs)) << targetVelocity;
    button(setup, "pushButtonVelocityModeStop")->click();
    ASSERT_TRUE(
        waitUntil([&] { return !velocity->isChecked() && velocity->text() == QLatin1String("Enable"); }, kWaitMs));

    // Position mode: Set Position moves the drive, slowly enough to be seen
    // on its way.
    childNamed<QTabWidget>(setup, "tabWidget")->setCurrentIndex(2);
    QPushButton *position = button(setup, "pushButtonPositionModeStart");
    position->click();
    ASSERT_TRUE(
        waitUntil([&] { return position->text() == QLatin1String("Pos. Mode On") && position->isChecked(); }, kWaitMs));
    // The drive has come to rest after the velocity test; the target lies
    // two to three revolutions ahead (an absolute position).
    ASSERT_TRUE(waitUntil([&] { return rig.drive->velocity() == 0; }, kWaitMs));
    const double target = std::floor(rig.drive->position() / 4096.0) + 3;
    childNamed<QLineEdit>(setup, "lineEditPosVel")->setText(QStringLiteral("30"));
    childNamed<QLineEdit>(setup, "lineEditTargetPos")->setText(QString::number(target, 'f', 0));
    const double startAt = rig.drive->position() / 4096.0;
    button(setup, "pushButtonSetPos")->click();
    auto shownPosition = [&] { return childNamed<QLabel>(setup, "labelActualPositionValue")->text().toDouble(); };
    ASSERT_TRUE(waitUntil([&] { return shownPosition() > startAt + 0.2; }, kWaitMs)) << shownPosition();
    EXPECT_LT(shownPosition(), target - 0.1);
    EXPECT_TRUE(savePanelPicture(setup, QStringLiteral("drive-canopen-setup-position-mode.png")));

    // Arrived: the status page shows the drive's position.
    const QString arrived = QString::number(target, 'f', 3);
    ASSERT_TRUE(
        waitUntil([&] { return childNamed<QLabel>(status, "labelActualPositionValue")->text() == arrived; }, kWaitMs))
        << childNamed<QLabel>(status, "labelActualPositionValue")->text().toStdString();
    EXPECT_EQ(childNamed<QSlider>(status, "horizontalSliderActualPosition")->value(), int(target));
    EXPECT_EQ(rig.drive->position(), int(target * 4096));
    EXPECT_TRUE(childNamed<QLineEdit>(status, "lineEditDriveStatus")->styleSheet().contains(QStringLiteral("#5EBE37")));
    EXPECT_TRUE(savePanelPicture(status, QStringLiteral("drive-status-page-position.png")));

    // Stop: Start goes grey again.
    button(setup, "pushButtonStop")->click();
    ASSERT_TRUE(
        waitUntil([&] { return !start->isChecked() && start->text() == QLatin1String("Start Drive"); }, kWaitMs))
        << start->isChecked() << " " << start->text().toStdString() << " " << rig.driveModule()->runtimeStatus() << " "
        << rig.driveModule()->runtimeInfo().toStdString();
    EXPECT_EQ(colourName(start), QColor(Qt::lightGray).name().toUpper());
    rig.close();
}

TEST(DriveSetupOnTheBus, T9DriveStartsRunsVelocityAndShowsItsMotorState)
{
    DriveModuleBusRig rig(SimCia402Drive::T9);
    std::atomic<qint32> targetVelocity{0};
    watchTargetVelocity(*rig.drive, targetVelocity);
    ASSERT_TRUE(rig.load());

    auto *setup = qobject_cast<TorkContentDriveT9Setup *>(rig.createPanel(QStringLiteral("drive_qdlT9_setup")));
    ASSERT_TRUE(setup);
    setup->resize(540, 480);
    showActive(setup);
    ASSERT_TRUE(waitUntil(
        [&] { return childNamed<QComboBox>(setup, "comboBoxId")->currentText() == QLatin1String("5"); }, kWaitMs));
    auto *motorState = childNamed<QLineEdit>(setup, "lineEditT9Status");
    TorkModule *module = rig.driveModule();
    ASSERT_TRUE(module);

    QPushButton *start = button(setup, "pushButtonStart");
    EXPECT_EQ(start->text(), QStringLiteral("Start RS485 Mode"));
    start->click();
    ASSERT_TRUE(waitUntil([&] { return start->isChecked() && colourName(start) == QLatin1String("#5EBE37"); }, kWaitMs))
        << colourName(start).toStdString() << " " << start->text().toStdString();

    // The line follows the module's T9MotorState.
    auto followsModule = [&] {
        const int state = module->property(DriveKeys::T9MotorState).toInt();
        return state != 0 && motorState->text() == TorkContentDriveT9Setup::motorStateText(state);
    };
    ASSERT_TRUE(waitUntil(followsModule, kWaitMs)) << motorState->text().toStdString();
    const QString operating = motorState->text();

    QPushButton *velocity = button(setup, "pushButtonVelocityModeStart");
    childNamed<QLineEdit>(setup, "lineEditMaxCurrent")->setText(QStringLiteral("80"));
    velocity->click();
    ASSERT_TRUE(
        waitUntil([&] { return velocity->text() == QLatin1String("Vel. Mode On") && velocity->isChecked(); }, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return module->property(DriveKeys::MaxCurrent) == QLatin1String("80"); }, kWaitMs));
    drag(childNamed<QSlider>(setup, "horizontalSliderTargetVelocity"), 800);
    ASSERT_TRUE(waitUntil([&] { return targetVelocity == 800; }, kWaitMs)) << targetVelocity;
    ASSERT_TRUE(waitUntil([&] { return rig.drive->velocity() == 800; }, kWaitMs));
    // Moving: another motor state, and the line follows it.
    ASSERT_TRUE(waitUntil([&] { return followsModule() && motorState->text() != operating; }, kWaitMs))
        << motorState->text().toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return childNamed<QLabel>(setup, "labelActualVelocityValue")->text() == QLatin1String("800"); },
                  kWaitMs));
    EXPECT_TRUE(savePanelPicture(setup, QStringLiteral("drive-t9-setup-motor-state.png")));

    button(setup, "pushButtonStop")->click();
    ASSERT_TRUE(
        waitUntil([&] { return !start->isChecked() && start->text() == QLatin1String("Start RS485 Mode"); }, kWaitMs));
    rig.close();
}

} // namespace
