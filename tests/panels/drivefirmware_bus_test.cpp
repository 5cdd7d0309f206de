// The firmware download panel end to end: a project loaded by
// TorkwinProject with a CAN interface on the loopback adapter server and a
// positioning drive module whose firmware sub-item the project makes and
// binds; the simulated CiA 402 drive on the server's bus has a bootloader.
// The panel flashes a firmware file by block transfer as a user would:
// the button, the file dialog and the warning answered Yes; its log and
// its picture (docs/screenshots/) show the run.
#include "drivemodulefixture.h"

#include "core/torkmodule.h"
#include "panels/drive/torkcontentfirmware.h"
#include "support/simdrivemaintenance.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {

constexpr int kWaitMs = 90000;

TEST(FirmwareOnTheBus, FlashesTheDriveByBlockTransfer)
{
    DriveModuleBusRig rig;
    ASSERT_TRUE(rig.load());
    const QByteArray image = SimDriveMaintenance::firmwareImage(24, 240);
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("drive-fw-2.07.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(image), image.size());
    }

    auto *panel = qobject_cast<TorkContentFirmware *>(rig.createPanel(QStringLiteral("drive_canopen_firmware")));
    ASSERT_TRUE(panel);
    panel->resize(560, 470);
    showActive(panel);
    TorkModule *module = rig.driveModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(waitUntil(
        [&] { return childNamed<QComboBox>(panel, "comboBoxId")->currentText() == QLatin1String("5"); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return panel->moduleType() == QLatin1String("drive_canopen"); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return module->runtimeInfo() == QLatin1String("Idle"); }, kWaitMs));

    auto *download = childNamed<QPushButton>(panel, "pushButtonDownload");
    auto *cancel = childNamed<QPushButton>(panel, "pushButtonCancel");
    auto *log = childNamed<QPlainTextEdit>(panel, "plainTextEditDownload");
    rig.prompt.answerFileName(file);
    rig.prompt.answerButton(QMessageBox::Yes);
    download->click();
    EXPECT_EQ(childNamed<QLineEdit>(panel, "lineEditFirmwareFile")->text(), QStringLiteral("drive-fw-2.07.bin"));
    EXPECT_TRUE(log->toPlainText().startsWith(QStringLiteral("Starting CANopen firmware update using file\n") + file));

    // The module's status 1101 holds the button down, with Cancel enabled.
    ASSERT_TRUE(waitUntil([&] { return module->runtimeStatus() == 1101; }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return download->isChecked() && cancel->isEnabled(); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("Download session end")); }, kWaitMs))
        << log->toPlainText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !download->isChecked() && !cancel->isEnabled(); }, kWaitMs));
    const QString text = log->toPlainText();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(" Downloading \\d+%")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Firmware Download Init (Fast/Block Mode)"))) << text.toStdString();
    EXPECT_EQ(rig.drive->flashedImage(), image);
    // The path went to the module as the user sees it.
    EXPECT_EQ(module->property(QStringLiteral("FirmwareFilePath")), QStringLiteral("drive-fw-2.07.bin"));
    // No caret in the picture: the focus rests on the log.
    log->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(savePanelPicture(panel, QStringLiteral("drive-firmware-after-flash.png")));

    rig.close();
    QFile::remove(file);
}

} // namespace
