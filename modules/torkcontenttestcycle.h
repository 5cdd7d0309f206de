#pragma once
// The content panel of the test cycle module: the cycle parameters bound to
// the module's properties, Start (a test run; clicked again it stops),
// Homing (set Pos = 0) and Stop, the run's progress on the buttons (colour
// and texts follow the module's runtime status, the Start button shows its
// info texts) and the latest statistics report. Start first sends every
// parameter on screen, so the run uses what the user sees.
#include "app/panel/torkpanel.h"

#include <QList>
#include <QPair>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TorkContentTestCycle : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentTestCycle(QWidget *parent = nullptr);
    ~TorkContentTestCycle() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    // One TM_SETPROPERTY per parameter; never fails.
    QString saveToProject() override;

public slots:
    void processIn(TorkMessage msg) override;
    void on_pushButtonStart_clicked(bool checked);
    void on_pushButtonHoming_clicked();
    void on_pushButtonStop_clicked();

private:
    void setupForm();
    void showStatus(int status);
    void setRunning(bool running);
    void setProfileFieldsEnabled(bool enabled);
    void showStatistics(const QString &text);
    void applyProperty(const QString &name, const QString &value);

    QPushButton *m_start = nullptr;
    QPushButton *m_homing = nullptr;
    QPushButton *m_stop = nullptr;
    QGroupBox *m_parameters = nullptr;
    QCheckBox *m_targetReached = nullptr;
    QCheckBox *m_profile = nullptr;
    // The edits of the properties, in the order in which they are sent.
    QList<QPair<QString, QLineEdit *>> m_edits;
    QList<QWidget *> m_profileWidgets;
    QPlainTextEdit *m_statistics = nullptr;
    // The status last shown (none before the first).
    int m_shownStatus = 0;
    bool m_hasShownStatus = false;
};
