#pragma once
// TorkContentFirmware: the firmware download panel
// ("drive_canopen_firmware"). Bound to a positioning drive module, it picks
// a firmware image (.bin) and asks the module to flash it: through the
// drive's bootloader by CANopen block transfer ("b,<path>"), or for a
// "drive_qdlT9" module through the USB interface device ("c,<path>"). The
// module's info texts form the panel's log.
//
// A download asked for while the module is busy stops the module first and
// starts when the module next reports status 0 (a change to 0, never a
// repeat). Status 1101 (a download or a node-ID / bit-rate change running)
// holds the button down and enables Cancel. The question before flashing
// goes through the prompt service with No as the default.
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TorkIdWidget;

class TorkContentFirmware : public TorkPanel
{
    Q_OBJECT

public:
    explicit TorkContentFirmware(QWidget *parent = nullptr);
    ~TorkContentFirmware() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    int lastStatus() const { return m_lastStatus; }
    bool pendingStart() const { return m_pendingStart; }
    QString moduleType() const { return m_moduleType; }

public slots:
    void processIn(TorkMessage msg) override;
    void on_pushButtonDownload_clicked(bool checked);
    void on_pushButtonCancel_clicked();

private:
    void startDownload();

    int m_lastStatus = 0;
    bool m_pendingStart = false;
    QString m_moduleType;

    TorkIdWidget *comboBoxId = nullptr;
    QPushButton *pushButtonDownload = nullptr;
    QPushButton *pushButtonCancel = nullptr;
    QLineEdit *lineEditFirmwareFile = nullptr;
    QPlainTextEdit *plainTextEditDownload = nullptr;
};
