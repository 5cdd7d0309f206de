#pragma once
// TorkContentAutomation: the content panel of an automation module
// (content type "automation"). Start (F5) and Stop (Esc) send
// TM_SCRIPT_CONTROL "1" and "0"; the module's state shows as a coloured
// status line; the script's printed output, its standard error (the
// traceback of a failed run included) and the module's info texts form a
// time-stamped log that begins with the module's log history. Lines reach
// the log in batches, so a flood of output never holds up the window.
#include "app/panel/torkpanel.h"

class QAction;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;
class TorkBatchedLog;

class TorkContentAutomation : public TorkPanel
{
    Q_OBJECT
public:
    // Lines (blocks) the log keeps; older ones are dropped.
    static constexpr int MaxLogLines = 1000;
    // Lines and characters that may wait for one batch of the log: enough
    // for any pace a person can read, small enough that appending a batch
    // never holds up the window.
    static constexpr int MaxBatchLines = 250;
    static constexpr int MaxBatchChars = 32 * 1024;

    explicit TorkContentAutomation(QWidget *parent = nullptr);
    ~TorkContentAutomation() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    // The batches in which lines reach the log.
    TorkBatchedLog *logBatch() const { return m_logBatch; }

public slots:
    void on_actionPlay_triggered();
    void on_actionStop_triggered();
    void setState(int newState);
    void processIn(TorkMessage msg) override;

private:
    void setupForm();

    QAction *m_actionPlay = nullptr;
    QAction *m_actionStop = nullptr;
    QGridLayout *m_grid = nullptr;
    QFrame *m_toolbarFrame = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_stateLabel = nullptr;
    QLineEdit *m_state = nullptr;
    QPlainTextEdit *m_log = nullptr;
    TorkBatchedLog *m_logBatch = nullptr;
    int m_lastState = -1;
};
