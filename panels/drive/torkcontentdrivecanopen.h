#pragma once
// TorkContentDriveCanopen: the status page of a positioning drive module
// ("drive_canopen", "drive_hmz", "drive_qdlT9"). It only shows: the node
// ID, the runtime status as a coloured line with the last info text, a log
// of the info texts (emergency texts left out), and the actual position
// and velocity while the drive operates. It sends nothing but its request
// for "NodeId".
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

class TorkContentDriveCanopen : public TorkPanel
{
    Q_OBJECT

public:
    explicit TorkContentDriveCanopen(QWidget *parent = nullptr);
    ~TorkContentDriveCanopen() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    int lastStatus() const { return m_lastStatus; }

public slots:
    void processIn(TorkMessage msg) override;

private:
    void showStatus(int status);

    int m_lastStatus = -1;
    QLineEdit *lineEditNodeId = nullptr;
    QLineEdit *lineEditDriveStatus = nullptr;
    QPlainTextEdit *plainTextStatus = nullptr;
    QGroupBox *groupBoxActual = nullptr;
    QLabel *labelActualPositionValue = nullptr;
    QLabel *labelActualVelocityValue = nullptr;
    QSlider *horizontalSliderActualPosition = nullptr;
    QSlider *horizontalSliderActualVelocity = nullptr;
};
