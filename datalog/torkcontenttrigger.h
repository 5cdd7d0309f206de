#pragma once
// TorkContentTrigger: the content panel "trigger" of a data logger. It
// edits the logger's trigger list (TriggerConfig), the arming switch
// (TriggerState) and the pre- and post-trigger times, shows the logger's
// info text coloured by its runtime status, and locks its controls while
// the logger loads a recording (from the first progress message to the
// load's answer or cancel). A configuration text is sent only when it
// differs from the last one sent or received, so values coming from the
// module never go back to it.
#include "app/panel/torkpanel.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TorkIntOrEmptyValidator;
class TorkTriggersTableWidget;

class TorkContentTrigger : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentTrigger(QWidget *parent = nullptr);
    ~TorkContentTrigger() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    QString lastConfiguration() const { return m_lastConfiguration; }
    int lastState() const { return m_lastState; }

public slots:
    void processIn(TorkMessage msg) override;
    void setState(int newState);
    void triggersTableChanged(QString updatedConfiguration);
    void on_pushButtonTrigger_clicked();

private:
    void setupForm();
    void setControlsEnabled(bool enabled);

    QPushButton *m_trigger = nullptr;
    QLineEdit *m_state = nullptr;
    QLineEdit *m_preTrigger = nullptr;
    QLineEdit *m_postTrigger = nullptr;
    TorkTriggersTableWidget *m_table = nullptr;
    QLabel *m_example = nullptr;
    TorkIntOrEmptyValidator *m_validator = nullptr;
    QString m_lastConfiguration;
    int m_lastState = -1;
};
