#pragma once
// The content panel of the remote-control module: On and Off actions, the
// connection and message filter bound to the module's properties, the
// module's state, and a log of every text the module reports, including
// each block received from and sent to the network. The log takes its
// lines in batches (TorkBatchedLog), so a peer that floods the module does
// not hold up the window.
#include "app/panel/torkpanel.h"

class QAction;
class TorkBatchedLog;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;

class TorkContentRemoteControl : public TorkPanel
{
    Q_OBJECT
public:
    // Lines the log keeps; older ones are dropped.
    static constexpr int MaxLogLines = 5000;

    explicit TorkContentRemoteControl(QWidget *parent = nullptr);
    ~TorkContentRemoteControl() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    // The lines waiting for the log view's next batch.
    TorkBatchedLog *logBatch() const { return m_logBatch; }

public slots:
    void processIn(TorkMessage msg) override;
    void on_actionOn_triggered();
    void on_actionOff_triggered();
    void setState(int newState);

private:
    void setupForm();

    QAction *m_actionOn = nullptr;
    QAction *m_actionOff = nullptr;
    QGridLayout *m_grid = nullptr;
    QFrame *m_toolbarFrame = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLineEdit *m_state = nullptr;
    QLineEdit *m_connection = nullptr;
    QLineEdit *m_filter = nullptr;
    QLineEdit *m_maxPeers = nullptr;
    QPlainTextEdit *m_log = nullptr;
    TorkBatchedLog *m_logBatch = nullptr;
    int m_lastState = -1;
};
