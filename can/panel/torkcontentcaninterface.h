#pragma once
// The content panel of the CAN interface module: adapter port and bit
// rate, the on/off button that shows the module's state, transmit, receive
// and error lamps, and the module's info texts in a time-stamped list.
// A "quendal" module shows only the buttons, the lamps and the list.
#include "app/panel/torkpanel.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TorkContentCanInterface : public TorkPanel
{
    Q_OBJECT
public:
    // How long the lamps stay lit after the last change.
    static constexpr int LampHoldMs = 230;

    explicit TorkContentCanInterface(QWidget *parent = nullptr);
    ~TorkContentCanInterface() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    // The entries offered for the port and the bit rate.
    static QStringList portEntries();
    static QStringList bitRateEntries();

public slots:
    void processIn(TorkMessage msg) override;
    void switchOnOff(bool checked);
    void switchOff();
    void resetLEDs();
    void portComboEditingFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStatus(int status);
    void showLamps(int bits);
    void lockSettings(bool locked);

    QGridLayout *m_grid = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_tx = nullptr;
    QLabel *m_rx = nullptr;
    QLabel *m_err = nullptr;
    QLabel *m_comLabel = nullptr;
    QComboBox *m_com = nullptr;
    QLabel *m_baudLabel = nullptr;
    QComboBox *m_baud = nullptr;
    QPlainTextEdit *m_status = nullptr;
    QTimer *m_lampTimer = nullptr;
    int m_lastStatus = -1;
    int m_lampBits = 0;
};
