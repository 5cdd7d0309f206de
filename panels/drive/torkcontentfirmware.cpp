/*
 * Lays out a small form and turns button clicks and module reports into stop and download-start
 * requests. A click on the download button picks a file, records its path as a module property,
 * asks for consent and then starts the transfer or leaves a pending mark. Status reports come in
 * through processIn, which sets the button and redeems that mark. The button, m_lastStatus and
 * m_pendingStart hold the state between them, so a change to how one is set has to be checked
 * against the other two.
 */
#include "panels/drive/torkcontentfirmware.h"

#include "app/prompt/torkprompt.h"
#include "canopen/nodekeys.h"
#include "models/torkidwidget.h"
#include "panels/drive/drivesetupform.h"
#include "project/files/filehelpers.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>

using namespace DriveSetupForm;

namespace {

const char kContext[] = "TorkContentFirmwareClass";

} // namespace

TorkContentFirmware::TorkContentFirmware(QWidget *parent) : TorkPanel(parent)
{
    setObjectName(QLatin1String(kContext));
    resize(428, 449);
    setWindowTitle(text(kContext, "TorkContentFirmware"));

    QGridLayout *outer = grid("gridLayout", 6);
    outer->setContentsMargins(11, 11, 11, 11);
    setLayout(outer);
    QGridLayout *inner = grid("gridLayout_2", 6);

    QLabel *idCaption = label(this, "labelId", text(kContext, "Device ID"));
    idCaption->setSizePolicy(QSizePolicy::Fixed, idCaption->sizePolicy().verticalPolicy());
    inner->addWidget(idCaption, 0, 0);
    comboBoxId = idWidget(this);
    inner->addWidget(comboBoxId, 0, 1);
    inner->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    pushButtonDownload = button(this, "pushButtonDownload", text(kContext, "Firmware Update..."), true);
    pushButtonDownload->setSizePolicy(QSizePolicy::Expanding, pushButtonDownload->sizePolicy().verticalPolicy());
    inner->addWidget(pushButtonDownload, 0, 3);
    pushButtonCancel = button(this, "pushButtonCancel", text(kContext, "Cancel"));
    inner->addWidget(pushButtonCancel, 0, 4);
    inner->addWidget(label(this, "textLabelFirmwareFile", text(kContext, "File Path")), 1, 0);
    lineEditFirmwareFile = lineEdit(this, "lineEditFirmwareFile");
    lineEditFirmwareFile->setEnabled(false);
    inner->addWidget(lineEditFirmwareFile, 1, 1, 1, 4);
    outer->addLayout(inner, 0, 1);

    plainTextEditDownload = new QPlainTextEdit(this);
    plainTextEditDownload->setObjectName(QStringLiteral("plainTextEditDownload"));
    plainTextEditDownload->setReadOnly(true);
    plainTextEditDownload->setAcceptDrops(false);
    plainTextEditDownload->setMaximumBlockCount(1000);
    plainTextEditDownload->setCenterOnScroll(false);
    outer->addWidget(plainTextEditDownload, 6, 1);

    // Matches slots to child widgets by object name, so it has to follow the creation of both
    // buttons; a renamed button would lose its clicked slot.
    QMetaObject::connectSlotsByName(this);
    // Cancel is there exactly while a download is held down, whoever
    // checked the button.
    pushButtonCancel->setEnabled(false);
    connect(pushButtonDownload, &QPushButton::toggled, pushButtonCancel, &QPushButton::setEnabled);
}

TorkContentFirmware::~TorkContentFirmware()
{
    // Called while the object is still a TorkContentFirmware; from the base destructor, virtual
    // calls would no longer reach this class.
    savePanel();
}

bool TorkContentFirmware::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    bindComboBox(NodeKeys::NodeId, comboBoxId, true);
    bindLineEdit(QStringLiteral("FirmwareFilePath"), lineEditFirmwareFile, 0, true);
    sendRequest(TM_WHOAMI, QString());
    return ok;
}

void TorkContentFirmware::processIn(TorkMessage msg)
{
    // Taken whatever its status. The first line is the type that startDownload compares, so
    // "drive_qdlT9\nx" is kept as "drive_qdlT9".
    if (msg.type == TM_WHOAMI) {
        m_moduleType = msg.data.toString().section(QLatin1Char('\n'), 0, 0);
        return;
    }
    if (msg.status == TS_INFO || msg.status == TS_ANSWER) {
        if (msg.type == TM_STATUS) {
            const int status = msg.data.toInt();
            if (status != m_lastStatus) {
                // setChecked emits toggled, which switches Cancel, but not clicked, so a report
                // from the module does not run the click slot.
                pushButtonDownload->setChecked(status == 1101);
                if (status == 0 && m_pendingStart) {
                    m_pendingStart = false;
                    startDownload();
                }
                m_lastStatus = status;
            }
            return;
        }
        if (msg.type == TM_INFOTEXT) {
            appendText(plainTextEditDownload, msg.data.toString(), true);
            return;
        }
    }
    if (msg.type == TM_GETPROPERTY) {
        const QString payload = msg.data.toString();
        // Split at the first '=', so a path with one of its own survives:
        // "FirmwareFilePath=fw/a=b.bin" gives "fw/a=b.bin".
        const int eq = payload.indexOf(QLatin1Char('='));
        if (eq < 0 || payload.left(eq) != QLatin1String("FirmwareFilePath"))
            return;
        QString path = payload.mid(eq + 1);
        makeRelativeToCurrentDir(path);
        if (lineEditFirmwareFile->text() != path)
            lineEditFirmwareFile->setText(path);
    }
}

void TorkContentFirmware::on_pushButtonDownload_clicked(bool checked)
{
    if (!checked) {
        // Released by the user: a running or pending download ends.
        m_pendingStart = false;
        pushButtonDownload->setChecked(false);
        sendRequest(TM_STOP, QString());
        return;
    }
    QString current = lineEditFirmwareFile->text();
    makeAbsoluteInCurrentDir(current);
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    QString path =
        torkPrompt().getOpenFileName(this, tr("Select Drive Firmware"), folder, tr("Firmware Binary File (*.bin)"));
    // The click has already checked the button, so a cancelled dialog has to release it by hand.
    if (path.isEmpty()) {
        m_pendingStart = false;
        pushButtonDownload->setChecked(false);
        return;
    }
    makeRelativeToCurrentDir(path);
    lineEditFirmwareFile->setText(path);
    // The call passes the name alone, so the field must hold the new path by now. The path stays
    // chosen even if the question below is answered with No.
    propertyEdited(QStringLiteral("FirmwareFilePath"));

    const auto answer = torkPrompt().warning(
        this, tr("Drive Firmware Update"),
        tr("WARNING: The existing firmware will be erased. The drive may become unusable if a wrong firmware .bin file "
           "is used.\nAre you sure you want to perform the update?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        m_pendingStart = false;
        pushButtonDownload->setChecked(false);
        return;
    }
    // m_lastStatus starts at 0, so a module that has not reported yet counts as idle.
    if (m_lastStatus == 0) {
        m_pendingStart = false;
        startDownload();
    } else {
        sendRequest(TM_STOP, QString());
        m_pendingStart = true;
    }
}

void TorkContentFirmware::on_pushButtonCancel_clicked()
{
    // Cleared before the stop is sent: the change to status 0 that may follow would otherwise
    // start the very download being cancelled.
    m_pendingStart = false;
    pushButtonDownload->setChecked(false);
    sendRequest(TM_STOP, QString());
}

// Reads the path at the moment of the start, which for a pending download is later than the click.
// The log is replaced, not extended. Any type other than "drive_qdlT9", also an empty one before
// the WHOAMI answer, takes the "b" form.
void TorkContentFirmware::startDownload()
{
    QString path = lineEditFirmwareFile->text();
    makeAbsoluteInCurrentDir(path);
    if (m_moduleType == QLatin1String("drive_qdlT9")) {
        plainTextEditDownload->setPlainText(tr("Starting Quendal firmware update using file\n%1").arg(path));
        sendRequest(TM_DRIVE_DOWNLOAD_START, QStringLiteral("c,%1").arg(path));
    } else {
        plainTextEditDownload->setPlainText(tr("Starting CANopen firmware update using file\n%1").arg(path));
        sendRequest(TM_DRIVE_DOWNLOAD_START, QStringLiteral("b,%1").arg(path));
    }
}
