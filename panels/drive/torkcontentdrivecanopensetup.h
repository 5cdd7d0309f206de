#pragma once
// TorkContentDriveCanopenSetup: the CANopen drive set-up panel
// ("drive_canopen_setup"). Bound to a positioning drive module, it starts
// and stops the drive, assigns or changes its node ID, changes the bit rate
// of the network, restores factory settings, and tests profile velocity
// mode (with the swing), profile position mode and homing. It only sends
// requests to its module and shows what the module reports; it keeps no
// document of its own.
//
// Every question goes through the prompt service with No as the default;
// a No (or a closed box) sends nothing. A homing method typed into the
// editable box must be a whole number: other text sends nothing at all,
// so no homing run starts that the user did not ask for.
#include "panels/drive/torkcontentdrivesetupbase.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;

class TorkContentDriveCanopenSetup : public TorkContentDriveSetupBase
{
    Q_OBJECT

public:
    explicit TorkContentDriveCanopenSetup(QWidget *parent = nullptr);

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    // The new node ID settled: parsed (h suffix, 0x or 0b prefix), its low
    // 8 bits, 0 -> 1, 128..255 -> 127, shown in decimal.
    void normalizeNewNodeId();

public slots:
    void processIn(TorkMessage msg) override;
    void on_pushButtonVelocityModeStart_clicked(bool checked);
    void on_pushButtonVelocityModeStop_clicked();
    void on_pushButtonAssignNodeId_clicked();
    void on_pushButtonChangeNodeId_clicked();
    void on_pushButtonBaud_clicked();
    void on_pushButtonReset_clicked();
    void on_pushButtonTargetVelSet_clicked();
    void on_pushButtonSetPos_clicked();
    void on_pushButtonHalt_clicked(bool checked);
    void on_pushButtonHomingModeStart_clicked(bool checked);
    void on_pushButtonHomingModeStop_clicked();
    void on_pushButtonHoming35_clicked();
    void on_pushButtonHomingRun_clicked();

private:
    void buildForm();
    QWidget *buildInitialSetupTab();
    QWidget *buildVelocityTab();
    QWidget *buildPositionTab();
    QWidget *buildHomingTab();
    void startHoming(int method);

    QTabWidget *tabWidget = nullptr;
    QGroupBox *groupBoxNodeId = nullptr;
    QGroupBox *groupBoxReset = nullptr;
    QLineEdit *lineEditActualId = nullptr;
    QLineEdit *lineEditNewId = nullptr;
    QComboBox *comboBoxBaud = nullptr;
    QLineEdit *lineEditTargetVelMin = nullptr;
    QLineEdit *lineEditTargetVelMax = nullptr;
    QLineEdit *lineEditVelAcc = nullptr;
    QLineEdit *lineEditVelDec = nullptr;
    QLineEdit *lineEditTargetPosMin = nullptr;
    QLineEdit *lineEditTargetPosMax = nullptr;
    QLineEdit *lineEditPosVel = nullptr;
    QLineEdit *lineEditPosAcc = nullptr;
    QLineEdit *lineEditPosDec = nullptr;
    QPushButton *pushButtonHomingModeStop = nullptr;
    QPushButton *pushButtonHoming35 = nullptr;
    QPushButton *pushButtonHomingRun = nullptr;
    QLineEdit *lineEditHomingOffset = nullptr;
    QLineEdit *lineEditHomAcc = nullptr;
    QLineEdit *lineEditHomVelSwitch = nullptr;
    QLineEdit *lineEditHomVelZero = nullptr;
    QLineEdit *lineEditHomeSwitchInput = nullptr;
    QLineEdit *lineEditLeftSwitchInput = nullptr;
    QLineEdit *lineEditRightSwitchInput = nullptr;
    QComboBox *comboBoxHoming = nullptr;
};
