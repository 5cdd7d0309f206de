#pragma once
// The CAN sender panel ("cansender"): edits the ten send sequences of its
// CAN interface module ("SendSeqName<i>", "SendSequence<i>") one at a time
// and plays, pauses, skips and stops them through the module's player. The
// controls follow the module's status, not the clicks.
#include "app/panel/torkpanel.h"

class QAction;
class QComboBox;
class QPlainTextEdit;
class QToolBar;

class TorkContentCanSender : public TorkPanel
{
    Q_OBJECT
public:
    static constexpr int SequenceCount = 10;

    explicit TorkContentCanSender(QWidget *parent = nullptr);
    ~TorkContentCanSender() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    QString saveToProject() override;

    int editedSequence() const { return m_editedSequence; }
    bool isModified() const { return m_modified; }

public slots:
    void on_actionPlay_triggered();
    void on_actionStop_triggered();
    void on_actionPause_triggered();
    void on_actionSkip_triggered();
    void on_actionBack_triggered();
    void on_comboBoxSeq_currentIndexChanged(int index);
    void on_comboBoxSeq_editTextChanged(const QString &text);
    void on_plainTextEditSeq_textChanged();
    void processIn(TorkMessage msg) override;

private:
    static QString entryPrefix(int index);
    void showPlayerStatus(int status);
    void highlightLine(int line);
    void setPlaying(bool playing);

    QAction *m_actionPlay = nullptr;
    QAction *m_actionStop = nullptr;
    QAction *m_actionPause = nullptr;
    QAction *m_actionSkip = nullptr;
    QAction *m_actionBack = nullptr;
    QToolBar *m_toolBar = nullptr;
    QComboBox *m_comboBoxSeq = nullptr;
    QPlainTextEdit *m_plainTextEditSeq = nullptr;

    int m_editedSequence = 0;
    bool m_modified = false;
    int m_lastStatus = -1;
};
