#pragma once
// The generic panel for modules without a panel of their own: Start and
// Stop, the runtime status as a colour, info and log texts as a time-stamped
// list, and one labelled line edit per module property, bound to it.
#include "app/panel/torkpanel.h"

#include <QLineEdit>
#include <QMap>
#include <QStringList>

#include <optional>

class QGridLayout;
class QPlainTextEdit;
class QPushButton;

class TorkContentDefault : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentDefault(QWidget *parent = nullptr);
    ~TorkContentDefault() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;

    // The line edit of a property row, by its row name; null when none.
    QLineEdit *rowEdit(const QString &rowName) const { return m_rows.value(rowName).data(); }
    QStringList rowNames() const { return m_rows.keys(); }

public slots:
    void processIn(TorkMessage msg) override;
    void on_pushButtonStart_clicked(bool checked);
    void on_pushButtonStop_clicked();

private:
    void buildRows(const QString &payload);
    void applyReadOnly();
    void showStatus(int status);

    QGridLayout *m_grid = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QLineEdit *m_state = nullptr;
    QPlainTextEdit *m_log = nullptr;
    std::optional<int> m_lastStatus;
    QMap<QString, QPointer<QLineEdit>> m_rows;
    QStringList m_readOnly;
    bool m_rowsBuilt = false;
};
