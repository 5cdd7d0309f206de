#pragma once
// TorkNewPlotDialog: picks the data objects of a new plot and its title.
// Every row has a check box; a curve's colour follows its row position in
// the table (checked or not), from a fixed list of twelve. The choice comes
// back only through plotConfigured; closing does not delete the dialog.
#include "datalog/torknewplotconfigurationdata.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TorkNewPlotDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TorkNewPlotDialog(QWidget *parent = nullptr);

    // One row per pair of data object id and display name. With an empty
    // preselected id every row is checked; otherwise only the row whose id
    // equals it, letter case ignored.
    void setup(const QList<QPair<QString, QString>> &dataObjects, const QString &defaultTitle,
               const QString &preselectedId);

    const QList<QColor> &curveColors() const { return m_colors; }

signals:
    void plotConfigured(QString title, QList<TorkNewPlotConfigurationData> configurations);

public slots:
    void on_btnCreate_clicked();
    void on_btnCancel_clicked();

private:
    QPointer<QLabel> m_titleLabel;
    QPointer<QLineEdit> m_title;
    QPointer<QTableWidget> m_table;
    QPointer<QPushButton> m_create;
    QPointer<QPushButton> m_cancel;
    QList<QColor> m_colors;
};
