/*
 * Builds a modal-style form from a list of id and name pairs and turns the checked rows into curve
 * configurations. setup creates the widgets and fills the table; the Create slot later reads ids,
 * names and check states back out of the table, so the table is the only store of the choice.
 * Colours come from the list filled in the constructor, which therefore has to be non-empty before
 * a choice is confirmed. The result leaves through a signal, after the dialog has been accepted.
 */
#include "datalog/torknewplotdialog.h"

#include "app/prompt/torkprompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

TorkNewPlotDialog::TorkNewPlotDialog(QWidget *parent) : QDialog(parent)
{
    for (const char *name :
         {"navy", "maroon", "green", "teal", "olive", "purple", "blue", "red", "lime", "aqua", "yellow", "fuchsia"})
        m_colors.append(QColor(QLatin1String(name)));
}

// Run this once per dialog: a second call would create another set of child widgets, and Qt
// refuses a second layout on the same widget.
void TorkNewPlotDialog::setup(const QList<QPair<QString, QString>> &dataObjects, const QString &defaultTitle,
                              const QString &preselectedId)
{
    setObjectName(QStringLiteral("TorkNewPlotDialog"));
    setWindowTitle(tr("Create New Plot"));
    // CustomizeWindowHint switches off the platform's default title bar buttons, so only the title
    // and the close button named here are asked for.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    m_titleLabel = new QLabel(tr("Plot Title"), this);
    m_titleLabel->setObjectName(QStringLiteral("labelTitle"));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("lineEditTitle"));
    m_title->setMaxLength(40);
    m_title->setText(defaultTitle);

    m_create = new QPushButton(tr("Create Plot"), this);
    m_create->setObjectName(QStringLiteral("btnCreate"));
    m_create->setDefault(true);
    // The object names fit Qt's on_name_signal pattern, but the slots are connected by hand;
    // adding connectSlotsByName would run each slot twice per click.
    connect(m_create, &QPushButton::clicked, this, &TorkNewPlotDialog::on_btnCreate_clicked);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setDefault(false);
    // Push buttons in a dialog are auto-default unless told otherwise. With this off, Enter still
    // triggers Create Plot while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &TorkNewPlotDialog::on_btnCancel_clicked);

    m_table = new QTableWidget(dataObjects.size(), 2, this);
    m_table->setObjectName(QStringLiteral("tableWidgetObjects"));
    m_table->setHorizontalHeaderLabels({tr("Index"), tr("Name")});
    m_table->verticalHeader()->hide();
    for (int i = 0; i < dataObjects.size(); ++i) {
        auto *id = new QTableWidgetItem(dataObjects.at(i).first);
        // Leaving out ItemIsEditable matters, because the Create slot reads the id back from this
        // cell's text.
        id->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool checked =
            preselectedId.isEmpty() || dataObjects.at(i).first.compare(preselectedId, Qt::CaseInsensitive) == 0;
        id->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        m_table->setItem(i, 0, id);
        auto *name = new QTableWidgetItem(dataObjects.at(i).second);
        name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        m_table->setItem(i, 1, name);
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for both columns as their contents need them (the names
    // are what the user chooses by), and tall enough for a few rows; a
    // screen's worth at most.
    const int frame = 2 * m_table->frameWidth();
    const int wanted = m_table->columnWidth(0) + m_table->columnWidth(1) + frame
        + m_table->verticalScrollBar()->sizeHint().width() + 4;
    // Two objects still get the height of 4 rows; 30 objects get 12 and the rest scroll.
    const int rows = qMin(qMax(dataObjects.size(), 4), 12);
    const int high = m_table->horizontalHeader()->sizeHint().height()
        + rows * m_table->verticalHeader()->defaultSectionSize() + frame;
    const QSize screen = this->screen() ? this->screen()->availableSize() : QSize(1280, 800);
    m_table->setMinimumSize(qMin(wanted, screen.width() * 4 / 5), qMin(high, screen.height() * 3 / 5));

    auto *layout = new QVBoxLayout(this);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_titleLabel);
    titleRow->addWidget(m_title);
    layout->addLayout(titleRow);
    layout->addWidget(m_table);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_create);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
}

void TorkNewPlotDialog::on_btnCreate_clicked()
{
    if (!m_table || !m_title)
        return;
    const QString title = m_title->text().trimmed();
    QList<TorkNewPlotConfigurationData> configurations;
    for (int i = 0; i < m_table->rowCount(); ++i) {
        const QTableWidgetItem *id = m_table->item(i, 0);
        if (!id || id->checkState() != Qt::Checked)
            continue;
        const QTableWidgetItem *name = m_table->item(i, 1);
        // The colour index is the table row, not the count of checked rows: row 12 wraps to 12 %
        // 12 = 0 and is navy again, whichever rows above it are checked.
        configurations.append(TorkNewPlotConfigurationData(id->text(), name ? name->text() : QString(),
                                                           m_colors.at(i % m_colors.size())));
    }
    if (configurations.isEmpty()) {
        torkPrompt().warning(this, tr("No Data Selected"),
                             tr("You must select at least one data object for this plot."), QMessageBox::Ok);
        // Returning without accept keeps the dialog open with title and check marks as they were.
        return;
    }
    // accept hides the dialog and emits accepted and finished before plotConfigured goes out, so a
    // handler of those two cannot count on having the configurations yet.
    accept();
    emit plotConfigured(title, configurations);
}

void TorkNewPlotDialog::on_btnCancel_clicked()
{
    reject();
}
