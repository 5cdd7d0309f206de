#pragma once
// TorkContentDriveT9Setup: the T9 drive set-up panel ("drive_qdlT9_setup"),
// bound to a positioning drive module of type "drive_qdlT9" (a T9 drive
// behind the USB-to-drive interface device, addressed by its bus address).
// The reduced sibling of TorkContentDriveCanopenSetup: Start and Stop, the
// actual values, a velocity and a relative positioning test, plus the
// drive's access key strip and a line that decodes its motor state
// (module property "T9MotorState"). No node-ID, bit-rate, reset or homing
// functions, no Halt; the mode buttons are not disabled in the error band,
// and the velocity and position pushes include "MaxCurrent".
#include "panels/drive/torkcontentdrivesetupbase.h"

class QLabel;
class QLineEdit;
class QTabWidget;
class TorkAccessKeyWidget;

class TorkContentDriveT9Setup : public TorkContentDriveSetupBase
{
    Q_OBJECT

public:
    explicit TorkContentDriveT9Setup(QWidget *parent = nullptr);

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    // The motor state line for a T9MotorState value: text and style sheet.
    void showMotorState(int state);
    // "Motor State = 10000010 (Active,Ready)"; the unavailable text for 0.
    static QString motorStateText(int state);

public slots:
    void processIn(TorkMessage msg) override;
    void on_pushButtonVelocityModeStart_clicked(bool checked);
    void on_pushButtonVelocityModeStop_clicked();
    void on_pushButtonTargetVelSet_clicked();
    void on_pushButtonSetPos_clicked();

private:
    void buildForm();
    QWidget *buildVelocityTab();
    QWidget *buildPositionTab();

    TorkAccessKeyWidget *accessPanel = nullptr;
    QLineEdit *lineEditT9Status = nullptr;
    QTabWidget *tabWidget = nullptr;
    QLineEdit *lineEditMaxCurrent = nullptr;
    QLineEdit *lineEditVelAcc = nullptr;
    QLineEdit *lineEditVelDec = nullptr;
    QLineEdit *lineEditPosVel = nullptr;
    QLineEdit *lineEditPosAcc = nullptr;
    QLineEdit *lineEditPosDec = nullptr;
};
