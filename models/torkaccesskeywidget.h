#pragma once
// TorkAccessKeyWidget: the strip above a panel's object table to choose a
// drive's access key class, type the key and see whether the drive took it.
// It talks only to the panel's module, through the module properties
// "AccessKeyDefinitions" (one key class a line: name, index, sub-index,
// type, default key) and "AccessKeySet" (class, key and, after a write,
// "ok" or "error").
//
// Every key it shows or sends is registered as a debug-log secret first.
#include "core/torkmessage.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;
class QToolButton;
class TorkPanel;

class TorkAccessKeyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TorkAccessKeyWidget(QWidget *panel = nullptr);

    // Sends through the panel from now on, asks the module for both
    // properties and hides the strip until definitions arrive.
    void attachToPanel(TorkPanel *panel);

    QComboBox *comboBox() const { return comboBoxAccessKey; }
    QLineEdit *lineEdit() const { return lineEditAccessKey; }
    QToolButton *setButton() const { return toolButtonOk; }
    // The key last used or reported for the class (0 when none).
    quint32 keyOfClass(const QString &keyClass) const { return keyByClass.value(keyClass, 0); }

signals:
    void msgOut(TorkMessage msg);

public slots:
    void msgIn(TorkMessage msg);
    void sendGuiMsg(TorkMessage msg);
    void setNewKey();
    void forceNewKey();
    void keyClassChanged(int index);

private:
    void applyDefinitions(const QString &value);
    void applyKeySet(const QString &value);
    void sendSetProperty(const QString &value);

    QHBoxLayout *layout = nullptr;
    QLabel *labelAccessKey = nullptr;
    QComboBox *comboBoxAccessKey = nullptr;
    QLineEdit *lineEditAccessKey = nullptr;
    QToolButton *toolButtonOk = nullptr;
    QSpacerItem *spacer = nullptr;

    QPointer<TorkPanel> panel;
    QMap<QString, quint32> keyByClass;
    QString lastDefinitions;
};
