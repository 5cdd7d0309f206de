/*
 * Queues live CAN frames and rows parsed from monitor text, and moves them in blocks into the rows
 * that views read. A live frame stays raw bytes until update() makes its row, while insertText()
 * builds its rows at once; both pass through the same bounded queue, so the order of arrival
 * holds. Queue and table share one cap, and update() drops the oldest rows to keep it. Decoding
 * happens when a row is made, so changing the decoder leaves existing rows as they are.
 */
#include "can/monitor/torkmonitortablemodel.h"

#include "can/codec/torkframedecodercanopen.h"
#include "can/codec/torkframedecoderscript.h"
#include "can/frame/canframe.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>

namespace {
const QString kPlainText = QStringLiteral("text/plain");
}

// Only the interval is set here. The first addFrame() starts the timer, which then keeps running;
// update() returns at once when nothing is pending.
TorkMonitorTableModel::TorkMonitorTableModel(QObject *parent) : QAbstractTableModel(parent), m_refresh(new QTimer(this))
{
    m_refresh->setInterval(RefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TorkMonitorTableModel::update);
}

// Defined here because the header only forward-declares the codec class, and destroying the
// unique_ptr needs the complete type.
TorkMonitorTableModel::~TorkMonitorTableModel() = default;

void TorkMonitorTableModel::fillFrameValues(MonitorRow &row, const QByteArray &bytes)
{
    if (m_decoder)
        row.values[ColDescription] = m_decoder->decode(bytes);
    // Slots 6 to 8 lie past the six visible columns; data() hands them out under ValueRole.
    row.values[6] = canFrameId(bytes);
    row.values[7] = canFrameSdoIndex(bytes);
    row.values[8] = canFrameSdoSubIndex(bytes);
}

void TorkMonitorTableModel::appendPending(PendingFrame frame)
{
    // A dropped live frame already has its number, so the loss shows as a gap: if 20005 frames
    // arrive between two refreshes, the first 5 go and the numbers jump by that much.
    if (m_pending.size() >= size_t(MaxRows))
        m_pending.pop_front();
    m_pending.push_back(std::move(frame));
}

void TorkMonitorTableModel::addFrame(const TorkMessage &msg)
{
    PendingFrame frame;
    frame.number = ++m_frameCounter;
    frame.sent = msg.status == TS_ANSWER;
    frame.bytes = msg.data.toByteArray();
    appendPending(std::move(frame));
    if (!m_refresh->isActive())
        m_refresh->start();
}

MonitorRow TorkMonitorTableModel::makeRow(PendingFrame &frame)
{
    // Rows from text carry no raw bytes here, so they must not be built again. The move empties
    // the entry, which update() discards right afterwards.
    if (frame.made)
        return std::move(frame.row);
    MonitorRow row;
    const QByteArray &bytes = frame.bytes;
    row.values[ColFrame] = frame.number;
    if (frame.sent)
        row.values[ColDir] = QStringLiteral("TX");
    row.values[ColTime] = canFrameTimestampText(bytes);
    row.values[ColId] = canFrameIdText(bytes);
    row.values[ColData] = canFrameDataText(bytes);
    fillFrameValues(row, bytes);
    return row;
}

void TorkMonitorTableModel::update()
{
    if (m_pending.empty())
        return;
    // Room is made before beginInsertRows(), because model change notifications must not nest and
    // the insert position depends on the removal. With 19990 rows and 25 pending, excess is 15:
    // rows 0 to 14 go, and the new rows take 19975 to 19999.
    const int excess = m_rows.size() + int(m_pending.size()) - MaxRows;
    if (excess > 0)
        removeRows(0, excess);
    const int first = m_rows.size();
    beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
    m_rows.reserve(first + int(m_pending.size()));
    for (PendingFrame &frame : m_pending)
        m_rows.append(makeRow(frame));
    m_pending.clear();
    endInsertRows();
}

bool TorkMonitorTableModel::setDecoderType(const QString &type)
{
    // The old decoder goes even when the same type is named again, so its configuration has to be
    // set anew after this call.
    m_decoder.reset();
    if (type.compare(QLatin1String("CANopen"), Qt::CaseInsensitive) == 0)
        m_decoder = std::make_unique<TorkFrameDecoderCanopen>();
    else if (type == QLatin1String("Script"))
        m_decoder = std::make_unique<TorkFrameDecoderScript>();
    return bool(m_decoder);
}

bool TorkMonitorTableModel::setDecoderConfig(const QString &config)
{
    if (!m_decoder)
        return false;
    if (m_decoder->setConfig(config))
        return true;
    m_decoder.reset();
    return false;
}

int TorkMonitorTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int TorkMonitorTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant TorkMonitorTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return QVariant();
    const MonitorRow &row = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return row.values[size_t(index.column())];
    // Columns 2, 3 and 4 map to slots 6, 7 and 8, so the Data column gives the SDO index here and
    // the Dir column the sub-index.
    if (role == ValueRole && index.column() >= ColId && index.column() <= ColDir)
        return row.values[size_t(index.column() + 4)];
    return QVariant();
}

QVariant TorkMonitorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColFrame:
        return tr("Frame #");
    case ColTime:
        return QStringLiteral("t [msec]");
    case ColId:
        return QStringLiteral("ID");
    case ColData:
        return QStringLiteral("Data");
    case ColDir:
        return QStringLiteral("Dir");
    case ColDescription:
        return QStringLiteral("Description");
    default:
        return QVariant();
    }
}

Qt::ItemFlags TorkMonitorTableModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the area outside the rows. The rows themselves lack the drop
    // flag, so nothing can be dropped onto one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

bool TorkMonitorTableModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count <= 0)
        return true;
    row = qBound(0, row, m_rows.size());
    beginInsertRows(QModelIndex(), row, row + count - 1);
    m_rows.insert(row, count, MonitorRow());
    endInsertRows();
    return true;
}

bool TorkMonitorTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid())
        return true;
    // Only the part that lies inside the table.
    const int first = qMax(0, row);
    // A range partly outside is trimmed: removeRows(-2, 5) gives first 0 and last 2, so three rows
    // go.
    const int last = qMin(m_rows.size() - 1, row + count - 1);
    if (count <= 0 || last < first)
        return true;
    beginRemoveRows(QModelIndex(), first, last);
    m_rows.remove(first, last - first + 1);
    endRemoveRows();
    return true;
}

QStringList TorkMonitorTableModel::mimeTypes() const
{
    return QStringList{kPlainText};
}

Qt::DropActions TorkMonitorTableModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool TorkMonitorTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                         const QModelIndex &parent)
{
    return insertText(data, action, row, column, parent, false);
}

bool TorkMonitorTableModel::insertText(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &,
                                       bool fromTraceFile)
{
    // Live frames already waiting enter the table first, so the text rows land behind them and
    // have the whole queue to themselves.
    update();
    if (action != Qt::CopyAction && action != Qt::MoveAction)
        return false;
    if (!data)
        return false;
    QString text = data->text();
    // A CR LF pair becomes two line feeds, and the empty part between them is skipped by the
    // split.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Cut before parsing, this keeps the earliest lines, whereas an overflowing queue would keep
    // the latest.
    if (lines.size() > MaxRows)
        lines.erase(lines.begin() + MaxRows, lines.end());

    const QString header = tr("Frame #");
    const QString label = fromTraceFile ? QStringLiteral("file %1") : QStringLiteral("clip %1");
    for (QString line : qAsConst(lines)) {
        line.replace(QLatin1String("   "), QLatin1String("\t"));
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() < 4 || cells.at(0).trimmed() == header)
            continue;
        QString first = cells.at(0);
        // Removing the old prefix keeps labels from piling up: "file 7" pasted from the clipboard
        // becomes "clip 7".
        first.remove(QLatin1String("clip"));
        first.remove(QLatin1String("file"));
        bool ok = false;
        const int number = first.trimmed().toInt(&ok, 10);
        if (!ok)
            continue;

        MonitorRow row;
        row.values[ColFrame] = label.arg(number);
        const QString stamp = cells.at(1).trimmed();
        const QString id = cells.at(2).trimmed();
        const QString dataText = cells.at(3).trimmed();
        row.values[ColTime] = stamp;
        row.values[ColId] = id;
        row.values[ColData] = dataText;
        if (cells.size() > 4)
            row.values[ColDir] = cells.at(4).trimmed();

        // The byte count follows from the text length, at two digits per byte with one blank
        // between: "11 22 33" has 8 characters, and (8 + 1) / 3 is 3; empty text gives 0. The last
        // arg() fills data and time in one pass, so a percent sign in the data is not taken for a
        // place marker.
        const QString frameLine =
            QStringLiteral("%1,%2,%3,%4").arg(id).arg((dataText.length() + 1) / 3).arg(dataText, stamp);
        QByteArray bytes;
        if (!canFrameFromText(frameLine, bytes))
            continue;
        // The description is decoded afresh from the bytes; a description cell in the text is
        // ignored.
        fillFrameValues(row, bytes);
        PendingFrame made;
        made.row = std::move(row);
        made.made = true;
        appendPending(std::move(made));
    }
    update();
    return true;
}
