/*
 * Filters the rows of a CAN trace table by a typed expression, searches with the same expressions
 * and copies rows as text. setFilter splits the expression at commas, addTerms turns each part
 * into terms, and rowMatches joins the terms by OR, inverting the result for an excluding filter.
 * filterAcceptsRow applies them only while the filter is active, so findNext can test rows with
 * the whole table shown. autoFilter writes such an expression itself from the most frequent data.
 * Terms that name a column by its header need the source model to be set first.
 */
#include "can/monitor/torkcanmonfilterproxy.h"

#include "can/frame/numbertext.h"
#include "can/monitor/torkmonitortablemodel.h"

#include <QMap>
#include <QMimeData>

namespace {

constexpr int FirstFilterColumn = TorkMonitorTableModel::ColId;
constexpr int AutoPrefixLength = 11; // four data bytes: "11 22 33 44"

// A bound is hexadecimal unless it says otherwise.
int readBound(QString text)
{
    text = text.trimmed();
    // "181" is passed on as "181h", while "0x181" and "181h" stay as they are. The tests expect
    // lower case, which setFilter provides.
    if (!text.startsWith(QLatin1String("0x")) && !text.endsWith(QLatin1Char('h')))
        text.append(QLatin1Char('h'));
    return parseSignedNumber(text);
}

} // namespace

TorkCanMonFilterProxy::TorkCanMonFilterProxy(QObject *parent) : QSortFilterProxyModel(parent) {}

void TorkCanMonFilterProxy::addTerms(const QString &part)
{
    QAbstractItemModel *source = sourceModel();
    const int columns = source ? source->columnCount() : TorkMonitorTableModel::ColumnCount;
    const int eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) {
        // A part without "=" is tried on each column from the identifier on. The expression has to
        // cover the whole cell text: ".*12.*" finds 12 anywhere, "12" only a cell holding just
        // that.
        for (int column = FirstFilterColumn; column < columns; ++column) {
            FilterTerm term;
            term.column = column;
            term.pattern = QRegExp(part);
            m_terms.append(term);
        }
        return;
    }

    FilterTerm term;
    QString key = part.left(eq).trimmed();
    const QString value = part.mid(eq + 1).trimmed();
    // "id != 80" is split at the "=", which leaves the "!" at the end of the key.
    if (key.endsWith(QLatin1Char('!'))) {
        term.negate = true;
        key.chop(1);
        key = key.trimmed();
    }
    const int dash = value.indexOf(QLatin1Char('-'));
    term.range = dash >= 0;
    // "id = 181-18f" gives the bounds 181h and 18Fh; a single value serves as both bounds. The
    // keys below that compare text clear the range flag again and ignore these numbers.
    term.minimum = readBound(dash < 0 ? value : value.left(dash));
    term.maximum = dash < 0 ? term.minimum : readBound(value.mid(dash + 1).section(QLatin1Char('-'), 0, 0));

    if (key == QLatin1String("id")) {
        term.column = TorkMonitorTableModel::ColId;
        term.range = true;
    } else if (key == QLatin1String("index")) {
        term.column = TorkMonitorTableModel::ColData;
        term.range = true;
    } else if (key == QLatin1String("subindex")) {
        term.column = TorkMonitorTableModel::ColDir;
        term.range = true;
    } else {
        term.range = false;
        term.pattern = QRegExp(value, Qt::CaseInsensitive, QRegExp::Wildcard);
        term.column = -1;
        // Any other key selects the first column whose header contains it. If none does, or there
        // is no source model, the part adds no term.
        for (int column = FirstFilterColumn; column < columns && source; ++column) {
            if (source->headerData(column, Qt::Horizontal).toString().toLower().contains(key)) {
                term.column = column;
                break;
            }
        }
        if (term.column < 0)
            return;
    }
    m_terms.append(term);
}

void TorkCanMonFilterProxy::setFilter(QString newFilter)
{
    const QString text = newFilter.toLower().trimmed();
    if (m_active && text == m_filterText)
        return;
    m_filterText = text;

    // Everything from the first "#" or ";" on is a comment: it stays in m_filterText but takes no
    // part in matching.
    QString rest = text.section(QLatin1Char('#'), 0, 0).section(QLatin1Char(';'), 0, 0);
    m_exclude = false;
    if (rest.startsWith(QLatin1String("auto"))) {
        m_exclude = true;
        rest.remove(0, 4);
    } else if (rest.startsWith(QLatin1String("exclude"))) {
        m_exclude = true;
        rest.remove(0, 7);
    }

    m_terms.clear();
    const QStringList parts = rest.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        addTerms(part.trimmed());

    // An inactive filter lets every row through, so new terms change nothing visible until
    // setActive(true).
    if (m_active)
        invalidateFilter();
}

void TorkCanMonFilterProxy::setActive(bool flag)
{
    if (flag == m_active)
        return;
    m_active = flag;
    invalidateFilter();
}

bool TorkCanMonFilterProxy::rowMatches(int sourceRow) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    bool anyTrue = false;
    for (const FilterTerm &term : m_terms) {
        const QModelIndex cell = source->index(sourceRow, term.column);
        bool match = false;
        if (term.range) {
            const qint64 value = cell.data(TorkMonitorTableModel::ValueRole).toLongLong();
            match = value >= term.minimum && value <= term.maximum;
        } else {
            match = term.pattern.exactMatch(cell.data(Qt::DisplayRole).toString());
        }
        // A term holds when its match differs from its negation, and the first one that holds
        // settles the row.
        if (term.negate != match) {
            anyTrue = true;
            break;
        }
    }
    // With "exclude id = 80-8f" an identifier of 85h matches, so the row is rejected. With no
    // terms at all, an excluding filter accepts each row and a plain one rejects it.
    return anyTrue != m_exclude;
}

bool TorkCanMonFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_active || sourceParent.isValid())
        return true;
    return rowMatches(sourceRow);
}

void TorkCanMonFilterProxy::autoFilter()
{
    QAbstractItemModel *source = sourceModel();
    if (!source)
        return;
    QString text = m_filterText;
    text.replace(QLatin1Char(';'), QLatin1Char('#'));
    const int hash = text.indexOf(QLatin1Char('#'));
    const QString main = (hash < 0 ? text : text.left(hash)).trimmed();
    const QString comment = hash < 0 ? QString() : text.mid(hash + 1).trimmed();

    QStringList existing;
    if (main.startsWith(QLatin1String("auto "))) {
        const QStringList parts = main.mid(5).split(QLatin1Char(','));
        for (const QString &part : parts)
            existing.append(part.trimmed());
    }

    const QString key = source->headerData(TorkMonitorTableModel::ColData, Qt::Horizontal).toString().toLower();
    QMap<QString, int> counts;
    // Counting runs over the source, hidden rows included, so terms already in the filter have to
    // be left out or they could win again.
    for (int row = 0; row < source->rowCount(); ++row) {
        const QString data = source->index(row, TorkMonitorTableModel::ColData).data().toString();
        // Frames of four bytes or fewer have no text after the prefix: their
        // term names the whole data text, which the wildcard " *" would miss.
        const QString term = data.length() > AutoPrefixLength
            ? QStringLiteral("%1 = %2 *").arg(key, data.left(AutoPrefixLength))
            : QStringLiteral("%1 = %2").arg(key, data);
        if (existing.contains(term.trimmed()))
            continue;
        ++counts[term];
    }
    QString best;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The map is sorted and only a higher count replaces the best, so on a tie the term that
        // sorts first wins.
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    // No rows, or no new term among them: the present filter stays as it is.
    if (bestCount == 0)
        return;

    QString filter;
    // A filter that was not automatic is replaced, comment included. An automatic one grows: "auto
    // a = 1 ;note" becomes "auto a = 1 , b = 2 ;note".
    if (existing.isEmpty()) {
        filter = QStringLiteral("auto ") + best;
    } else {
        filter = main + QStringLiteral(" , ") + best;
        if (!comment.isEmpty())
            filter += QStringLiteral(" ;") + comment;
    }
    setFilter(filter);
    setActive(true);
}

bool TorkCanMonFilterProxy::findNext(QModelIndex &current, const QString &text)
{
    QAbstractItemModel *source = sourceModel();
    if (!source || source->rowCount() == 0)
        return false;
    // Switching the filter off renumbers the proxy rows, so the starting point is kept as a source
    // index and mapped back afterwards.
    const QPersistentModelIndex remembered =
        current.isValid() && current.model() == this ? mapToSource(current) : source->index(0, 0);
    // Deactivating first keeps setFilter from hiding rows by the search text. The filter stays off
    // after the search, with that text as its new expression.
    setActive(false);
    setFilter(text);
    QModelIndex start = mapFromSource(remembered);
    if (!start.isValid())
        start = index(0, 0);

    const int rows = rowCount();
    const int startRow = start.row();
    // The search starts after the current row, wraps round and tests the current row last: with 5
    // rows and start 3 the order is 4, 0, 1, 2, 3.
    for (int step = 1; step <= rows; ++step) {
        const int row = (startRow + step) % rows;
        if (rowMatches(mapToSource(index(row, 0)).row())) {
            current = index(row, TorkMonitorTableModel::ColData);
            return true;
        }
    }
    current = index(startRow, 0);
    return false;
}

QStringList TorkCanMonFilterProxy::mimeTypes() const
{
    return QStringList{QStringLiteral("text/plain")};
}

QMimeData *TorkCanMonFilterProxy::mimeData(const QModelIndexList &indexes) const
{
    int first = 0;
    int last = rowCount() - 1;
    // Without a valid selection all rows shown are copied. Otherwise the whole span is taken, gaps
    // included: selecting rows 2 and 5 copies 2 to 5.
    if (!indexes.isEmpty() && indexes.first().isValid()) {
        first = indexes.first().row();
        last = first;
        for (const QModelIndex &index : indexes) {
            if (!index.isValid())
                continue;
            first = qMin(first, index.row());
            last = qMax(last, index.row());
        }
    }
    const int columns = TorkMonitorTableModel::ColumnCount;
    QString text;
    // Cells are separated by tabs and the last column ends the line, giving one header line and
    // then one line a row.
    auto addCell = [&](const QString &cell, int column) {
        text += cell;
        text += column == columns - 1 ? QLatin1Char('\n') : QLatin1Char('\t');
    };
    for (int column = 0; column < columns; ++column)
        addCell(headerData(column, Qt::Horizontal).toString(), column);
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < columns; ++column)
            addCell(index(row, column).data().toString(), column);
    }
    if (text.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setText(text);
    return mime;
}

Qt::DropActions TorkCanMonFilterProxy::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool TorkCanMonFilterProxy::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &)
{
    QAbstractItemModel *source = sourceModel();
    // The drop position is ignored: the source always receives row 0, column 0 and no parent.
    return source && source->dropMimeData(data, action, 0, 0, QModelIndex());
}
