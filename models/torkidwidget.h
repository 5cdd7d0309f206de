#pragma once
// TorkIdWidget: the node-ID box of the drive panels: "0 (Scan)", 1 to 16
// and 127 to pick, any ID from 0 to 127 to type.
#include <QComboBox>
#include <QPointer>

#include "models/torkintoremptyvalidator.h"

class TorkIdWidget : public QComboBox
{
    Q_OBJECT

public:
    explicit TorkIdWidget(QWidget *parent = nullptr);

    TorkIntOrEmptyValidator *idValidator() const { return m_validator; }

public slots:
    // Settles the typed text into an item.
    void editingFinished();

private:
    QPointer<TorkIntOrEmptyValidator> m_validator;
};
