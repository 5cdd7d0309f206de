/*
 * Sizes one table column from font measurements, never below the width the caller gives.
 */
#include "panels/drive/parametertablewidths.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableView>

void setNarrowColumnWidth(QTableView *table, int column, int width, const char *sample)
{
    const int padding = 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 12;
    const QString header = table->model() ? table->model()->headerData(column, Qt::Horizontal).toString() : QString();
    const int needed = qMax(table->fontMetrics().horizontalAdvance(QLatin1String(sample)),
                            table->horizontalHeader()->fontMetrics().horizontalAdvance(header))
        + padding;
    // With width 60, sample 70, header 50 and padding 18, the column gets 88. Without a model the
    // header counts as empty.
    table->setColumnWidth(column, qMax(width, needed));
}
