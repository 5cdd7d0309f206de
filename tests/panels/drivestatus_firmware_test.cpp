// The drive status page and the firmware download panel offscreen through
// their real widgets, bound to the drive module's items of a small project;
// the module's messages are fed to msgIn, the requests recorded, and every
// question answered by the scripted prompt.
#include "canopen/nodekeys.h"
#include "drivemodulefixture.h"

#include "panels/drive/torkcontentdrivecanopen.h"
#include "panels/drive/torkcontentfirmware.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

namespace {

// --- status page -----------------------------------------------------------------

class StatusPage : public DriveModuleFixture
{};

// The binding sends exactly three requests in this order, and the node id they ask for is shown
// whichever way the module reports it.
TEST_F(StatusPage, AsksForTheNodeIdAndShowsIt)
{
    auto panel = bindModulePanel<TorkContentDriveCanopen>();
    EXPECT_EQ(requests(), QStringList({"TM_INFOTEXT:", "TM_STATUS:", "TM_GETPROPERTY:NodeId"}));
    feedProperty(panel.get(), NodeKeys::NodeId, QStringLiteral("5"));
    EXPECT_EQ(childNamed<QLineEdit>(panel.get(), "lineEditNodeId")->text(), QStringLiteral("5"));
    // The id also arrives unasked, as a TM_SETPROPERTY with TS_INFO. The newer value replaces the
    // 5 shown before.
    panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("NodeId=9")));
    EXPECT_EQ(childNamed<QLineEdit>(panel.get(), "lineEditNodeId")->text(), QStringLiteral("9"));
}

// Each status sets the colour of the status line and decides whether the group of actual values
// can be used. The colour and the group follow different ranges, so both are listed for every
// case.
TEST_F(StatusPage, StatusColoursAndActualValuesGroup)
{
    auto panel = bindModulePanel<TorkContentDriveCanopen>();
    auto *line = childNamed<QLineEdit>(panel.get(), "lineEditDriveStatus");
    auto *group = childNamed<QGroupBox>(panel.get(), "groupBoxActual");
    // Before the first status the line is plain black and the group is off, the same look that
    // status 0 gives in the last case below.
    EXPECT_EQ(line->styleSheet(), QStringLiteral("color:black"));
    EXPECT_FALSE(group->isEnabled());
    struct Case {
        int status;
        const char *style;
        bool actualEnabled;
    };
    // The colour changes at 0, somewhere above 1, and at 2000: 1999 is still yellow with the group
    // on, 2000 is red with it off. A negative status is green like 1 but keeps the group off. No
    // two neighbours are equal, because a repeated status would be skipped, and 0 comes last so
    // that it has to take away the yellow left by 1999.
    const Case cases[] = {
        {1003, "background-color: #FEE600; color:black", true}, {2000, "background-color: #FF6052; color:black", false},
        {-5, "background-color: #5EBE37; color:black", false},  {1, "background-color: #5EBE37; color:black", true},
        {1999, "background-color: #FEE600; color:black", true}, {0, "color:black", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        feedStatus(panel.get(), c.status);
        EXPECT_EQ(panel->lastStatus(), c.status);
        EXPECT_EQ(line->styleSheet(), QLatin1String(c.style));
        // The node id line keeps its own style whatever the status is.
        EXPECT_EQ(childNamed<QLineEdit>(panel.get(), "lineEditNodeId")->styleSheet(), QStringLiteral("color:black"));
        EXPECT_EQ(group->isEnabled(), c.actualEnabled);
    }
    // A repeated status does not apply the style sheets again.
    feedStatus(panel.get(), 2000);
    // Both values are the opposite of what 2000 sets (red, group off), so they survive only if the
    // second 2000 is skipped.
    line->setStyleSheet(QStringLiteral("color:blue"));
    group->setEnabled(true);
    feedStatus(panel.get(), 2000);
    EXPECT_EQ(line->styleSheet(), QStringLiteral("color:blue"));
    EXPECT_TRUE(group->isEnabled());
}

// Actual values go to a label as text and to a slider as a whole number; the limits of the sliders
// come from module properties.
TEST_F(StatusPage, PositionsVelocitiesAndRanges)
{
    auto panel = bindModulePanel<TorkContentDriveCanopen>();
    auto *position = childNamed<QSlider>(panel.get(), "horizontalSliderActualPosition");
    auto *velocity = childNamed<QSlider>(panel.get(), "horizontalSliderActualVelocity");
    struct Case {
        double value;
        const char *text;
        int slider;
    };
    // The label rounds to three decimals while the slider cuts the fraction off towards zero:
    // 12.3456 gives "12.346" and 12, -3.9 gives "-3.900" and -3, not -4. QSlider clamps its value,
    // so its range must already reach from -3 to 12 before any limit is fed.
    const Case cases[] = {{12.3456, "12.346", 12}, {-0.7, "-0.700", 0}, {-3.9, "-3.900", -3}, {0.0, "0.000", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        panel->msgIn(TorkMessage(TM_GET_ACTUAL_POSITION, TS_INFO, c.value));
        EXPECT_EQ(childNamed<QLabel>(panel.get(), "labelActualPositionValue")->text(), QLatin1String(c.text));
        EXPECT_EQ(position->value(), c.slider);
    }
    // The velocity is an integer and is shown without decimals. It comes as TS_ANSWER here, the
    // positions above as TS_INFO; the panel takes both states.
    panel->msgIn(TorkMessage(TM_GET_ACTUAL_VELOCITY, TS_ANSWER, 1234));
    EXPECT_EQ(childNamed<QLabel>(panel.get(), "labelActualVelocityValue")->text(), QStringLiteral("1234"));
    EXPECT_EQ(velocity->value(), 1234);
    // A request state is not the module's report.
    panel->msgIn(TorkMessage(TM_GET_ACTUAL_VELOCITY, TS_REQUEST, 99));
    EXPECT_EQ(velocity->value(), 1234);

    // A limit is taken from a TM_SETPROPERTY info as well as from a TM_GETPROPERTY answer, and
    // each one moves only its own end of the range.
    panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("TargetPositionMax=100")));
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("TargetPositionMin=-50")));
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("TargetVelocityMin=-300")));
    // A text that is no number counts as 0, so the velocity range ends up as -300 to 0.
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("TargetVelocityMax=x")));
    EXPECT_EQ(position->minimum(), -50);
    EXPECT_EQ(position->maximum(), 100);
    EXPECT_EQ(velocity->minimum(), -300);
    EXPECT_EQ(velocity->maximum(), 0);
}

// Every info text replaces the status line and adds one line to the log, with no filtering by
// content: texts that mention an emergency are treated like the others.
TEST_F(StatusPage, InfoTextsAndEmergenciesGoToTheLineAndTheLog)
{
    auto panel = bindModulePanel<TorkContentDriveCanopen>();
    auto *line = childNamed<QLineEdit>(panel.get(), "lineEditDriveStatus");
    auto *log = childNamed<QPlainTextEdit>(panel.get(), "plainTextStatus");
    // An emergency is what the user needs to see when the drive faults.
    const char *shown[] = {"Operating", "Warning: Emergency (2310h,02h,0102030405)",
                           "Warning: Drive Fault, Status 0208h, Emergency (2310h,02h,0102030405)",
                           "emergency stop released"};
    // An empty QPlainTextEdit already counts one block and the first text fills it, so after n
    // texts the block count is n, not n + 1.
    int lines = 0;
    for (const char *text : shown) {
        SCOPED_TRACE(text);
        feedInfo(panel.get(), QLatin1String(text));
        EXPECT_EQ(line->text(), QLatin1String(text));
        // The log puts something and a space before the text, so only the end is compared; the
        // status line above holds the bare text.
        EXPECT_TRUE(log->toPlainText().endsWith(QLatin1Char(' ') + QLatin1String(text)))
            << log->toPlainText().toStdString();
        EXPECT_EQ(log->blockCount(), ++lines);
    }
    // An empty text changes nothing.
    feedInfo(panel.get(), QString());
    EXPECT_EQ(line->text(), QStringLiteral("emergency stop released"));
    EXPECT_EQ(log->blockCount(), lines);
    EXPECT_EQ(requests().size(), 3); // only the requests of the binding
}

// --- firmware panel --------------------------------------------------------------

class FirmwarePanel : public DriveModuleFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the file exists only while the
        // fixture does.
        DriveModuleFixture::SetUp();
        // A firmware file in the current folder (the test's own).
        image = QDir::current().absoluteFilePath(QStringLiteral("drive-fw.bin"));
        QFile file(image);
        // A failed assertion here keeps the test body from running, but TearDown() still runs. The
        // path is set before the open, so the removal there has a valid name in either case.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\x5A'));
    }
    void TearDown() override
    {
        QFile::remove(image);
        DriveModuleFixture::TearDown();
    }
    // Binds a panel and answers its TM_WHOAMI. The first line of the answer is the module type, on
    // which the way of downloading depends. The default is a drive that downloads in mode "b".
    std::unique_ptr<TorkContentFirmware> bind(const QString &whoAmI = QStringLiteral("drive_canopen\nDrive05\n"))
    {
        auto panel = bindPanel<TorkContentFirmware>(QStringLiteral("drive_canopen_firmware"));
        panel->msgIn(TorkMessage(TM_WHOAMI, TS_ANSWER, whoAmI));
        // Drops the requests of the binding, so that a test can compare the whole list with what
        // its own steps sent.
        sent.clear();
        return panel;
    }
    // Download clicked, the file chosen, the warning answered.
    void chooseAndConfirm(TorkContentFirmware *panel, QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        // click() runs its slots before it returns, so both answers must be scripted beforehand,
        // in the order of the questions: the file dialog, then the warning.
        prompt.answerFileName(image);
        prompt.answerButton(answer);
        childNamed<QPushButton>(panel, "pushButtonDownload")->click();
    }
    // Absolute path of the file, as the download request carries it; the panel shows only
    // "drive-fw.bin".
    QString image;
};

// Binds without bind(), which would clear the very requests that are compared here.
TEST_F(FirmwarePanel, BindsAndAsksWhoTheModuleIs)
{
    auto panel = bindPanel<TorkContentFirmware>(QStringLiteral("drive_canopen_firmware"));
    EXPECT_EQ(requests(),
              QStringList({"TM_INFOTEXT:", "TM_STATUS:", "TM_GETPROPERTY:NodeId", "TM_GETPROPERTY:FirmwareFilePath",
                           "TM_WHOAMI:"}));
    // Only the first of the three lines becomes the module type; the name and the description
    // after it are left out.
    panel->msgIn(TorkMessage(TM_WHOAMI, TS_ANSWER, QStringLiteral("drive_hmz\nDrive05\nA drive")));
    EXPECT_EQ(panel->moduleType(), QStringLiteral("drive_hmz"));
    // With no download running there is nothing to cancel. The file line is not editable, so a
    // file is chosen through the dialog.
    EXPECT_FALSE(childNamed<QPushButton>(panel.get(), "pushButtonCancel")->isEnabled());
    EXPECT_FALSE(childNamed<QLineEdit>(panel.get(), "lineEditFirmwareFile")->isEnabled());
}

// No status is fed, and the panel then treats the drive as idle: the confirmed download is
// requested at once, without a TM_STOP before it.
TEST_F(FirmwarePanel, IdleDriveFlashesAtOnceByBlockTransferOrThroughTheInterface)
{
    struct Case {
        const char *whoAmI;
        const char *mode;
        const char *intro;
    };
    // The module type picks the mode letter and the first line of the log. The two CANopen types
    // share "b", drive_qdlT9 gets "c". The intro ends with a line break, so the path stands on a
    // line of its own.
    const Case cases[] = {
        {"drive_canopen\nDrive05\n", "b", "Starting CANopen firmware update using file\n"},
        {"drive_hmz\nDrive05\n", "b", "Starting CANopen firmware update using file\n"},
        {"drive_qdlT9\nT9\n", "c", "Starting Quendal firmware update using file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.whoAmI);
        auto panel = bind(QLatin1String(c.whoAmI));
        chooseAndConfirm(panel.get());
        // The path shows relative to the current folder, the request
        // carries it absolute.
        EXPECT_EQ(childNamed<QLineEdit>(panel.get(), "lineEditFirmwareFile")->text(), QStringLiteral("drive-fw.bin"));
        EXPECT_EQ(requests(),
                  QStringList({"TM_SETPROPERTY:FirmwareFilePath=drive-fw.bin",
                               QStringLiteral("TM_DRIVE_DOWNLOAD_START:%1,%2").arg(QLatin1String(c.mode), image)}));
        EXPECT_EQ(childNamed<QPlainTextEdit>(panel.get(), "plainTextEditDownload")->toPlainText(),
                  QLatin1String(c.intro) + image);
        // The prompt is not cleared between the cases and its list keeps growing, so the two
        // questions are counted from the end: the file dialog is the last but one, the warning the
        // last.
        const TorkScriptedPrompt::Asked &dialog = prompt.asked().at(prompt.asked().size() - 2);
        EXPECT_EQ(dialog.text, QStringLiteral("Select Drive Firmware"));
        EXPECT_EQ(dialog.items, QStringList{QStringLiteral("Firmware Binary File (*.bin)")});
        EXPECT_EQ(prompt.asked().last().title, QStringLiteral("Drive Firmware Update"));
        sent.clear();
    }
}

// A confirmed download on a busy drive is kept as a pending start while TM_STOP goes out; the
// change of the status to 0 then sends the request.
TEST_F(FirmwarePanel, BusyDriveIsStoppedAndTheDownloadStartsOnAChangeToIdle)
{
    auto panel = bind();
    feedStatus(panel.get(), 1000);
    chooseAndConfirm(panel.get());
    EXPECT_TRUE(panel->pendingStart());
    // Only the last request is compared, because taking the file has already sent its
    // FirmwareFilePath property.
    EXPECT_EQ(requests().last(), QStringLiteral("TM_STOP:"));
    sent.clear();
    // Still busy and no change of status, so neither a second stop nor the download is sent.
    feedStatus(panel.get(), 1000);
    EXPECT_TRUE(sent.messages.isEmpty());
    feedStatus(panel.get(), 0);
    // The pending start is used up by the idle status, so one confirmation leads to one download.
    EXPECT_FALSE(panel->pendingStart());
    EXPECT_EQ(requests(), QStringList{QStringLiteral("TM_DRIVE_DOWNLOAD_START:b,%1").arg(image)});
    // A repeated 0 starts nothing more.
    sent.clear();
    feedStatus(panel.get(), 0);
    EXPECT_TRUE(sent.messages.isEmpty());
}

// While a start is pending the button stays checked, and clicking it again withdraws the download.
TEST_F(FirmwarePanel, SecondClickForgetsThePendingStart)
{
    auto panel = bind();
    // Status 1 is enough to count as busy, so the confirmed download has to wait.
    feedStatus(panel.get(), 1);
    chooseAndConfirm(panel.get());
    auto *download = childNamed<QPushButton>(panel.get(), "pushButtonDownload");
    EXPECT_TRUE(download->isChecked());
    sent.clear();
    download->click();
    EXPECT_FALSE(download->isChecked());
    EXPECT_FALSE(panel->pendingStart());
    // The second click sends a stop of its own, and no dialog opens.
    EXPECT_EQ(requests(), QStringList{QStringLiteral("TM_STOP:")});
    // The idle status would have released the pending start; the unchanged request list shows that
    // it was dropped.
    feedStatus(panel.get(), 0);
    EXPECT_EQ(requests(), QStringList{QStringLiteral("TM_STOP:")});
}

// The button follows the status of the module, not only clicks: 1101 holds it down and allows the
// cancel.
TEST_F(FirmwarePanel, RunningDownloadHoldsTheButtonAndCancelStops)
{
    auto panel = bind();
    auto *download = childNamed<QPushButton>(panel.get(), "pushButtonDownload");
    auto *cancel = childNamed<QPushButton>(panel.get(), "pushButtonCancel");
    // Nothing was clicked here, so a panel opened during a download shows it as running too.
    feedStatus(panel.get(), 1101);
    EXPECT_TRUE(download->isChecked());
    EXPECT_TRUE(cancel->isEnabled());
    feedInfo(panel.get(), QStringLiteral("Downloading 40%"));
    EXPECT_TRUE(childNamed<QPlainTextEdit>(panel.get(), "plainTextEditDownload")
                    ->toPlainText()
                    .endsWith(QStringLiteral(" Downloading 40%")));
    EXPECT_TRUE(sent.messages.isEmpty());
    cancel->click();
    // The cancel releases the button at once, without waiting for a new status from the module.
    EXPECT_FALSE(download->isChecked());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(requests(), QStringList{QStringLiteral("TM_STOP:")});
    // A repeat of 1101 changes nothing; a new download holds it again,
    // and leaving it (2000 here) releases it.
    feedStatus(panel.get(), 1101);
    EXPECT_FALSE(download->isChecked());
    // The 0 in between makes the next 1101 a change; without it the status would be skipped as a
    // repeat.
    feedStatus(panel.get(), 0);
    feedStatus(panel.get(), 1101);
    EXPECT_TRUE(download->isChecked());
    feedStatus(panel.get(), 2000);
    EXPECT_FALSE(download->isChecked());
}

// Both ways of backing out leave the button unchecked and start nothing, but they differ in
// whether the file is taken.
TEST_F(FirmwarePanel, CancelledDialogOrNoSendsNoDownload)
{
    auto panel = bind();
    auto *download = childNamed<QPushButton>(panel.get(), "pushButtonDownload");
    // With the dialog cancelled no file is taken, so not even the FirmwareFilePath property is
    // sent.
    prompt.answerCancel();
    download->click();
    EXPECT_FALSE(download->isChecked());
    EXPECT_TRUE(sent.messages.isEmpty());

    chooseAndConfirm(panel.get(), QMessageBox::No);
    EXPECT_FALSE(download->isChecked());
    EXPECT_FALSE(panel->pendingStart());
    // The chosen file was taken; no download was asked for.
    EXPECT_EQ(requests(), QStringList{QStringLiteral("TM_SETPROPERTY:FirmwareFilePath=drive-fw.bin")});
}

// The shown path is shortened only for files below the current folder; a path elsewhere stays
// complete.
TEST_F(FirmwarePanel, PathsInsideTheCurrentFolderShowRelative)
{
    auto panel = bind();
    auto *line = childNamed<QLineEdit>(panel.get(), "lineEditFirmwareFile");
    feedProperty(panel.get(), QStringLiteral("FirmwareFilePath"), image);
    EXPECT_EQ(line->text(), QStringLiteral("drive-fw.bin"));
    QTemporaryDir elsewhere;
    // The file itself is never created: showing a path does not need it to exist.
    const QString outside = elsewhere.path() + QStringLiteral("/other.bin");
    feedProperty(panel.get(), QStringLiteral("FirmwareFilePath"), outside);
    EXPECT_EQ(line->text(), outside);
    // The dialog opens in the folder of the current path.
    prompt.answerCancel();
    childNamed<QPushButton>(panel.get(), "pushButtonDownload")->click();
    // The record of the prompt holds the folder the dialog started in, without the file name
    // "other.bin".
    EXPECT_EQ(prompt.asked().last().value, elsewhere.path());
}

} // namespace
