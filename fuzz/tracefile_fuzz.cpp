// CAN trace files (and monitor text pasted or dropped) read into the CAN
// monitor's table, as the monitor panel loads a trace: the first byte picks
// the decoder (none, CANopen), the rest is the file. Only lines that make a
// frame become rows, never more rows than lines nor than the table keeps,
// and every cell of every row can be shown.
#include "fuzz/fuzzsupport.h"

#include "can/monitor/torkmonitortablemodel.h"

#include <QMimeData>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TorkwinFuzz::ensureGuiApplication();
    const bool decoded = data[0] & 1;
    QString text = QString::fromLatin1(reinterpret_cast<const char *>(data + 1), int(size - 1));

    TorkMonitorTableModel model;
    if (decoded)
        FUZZ_CHECK(model.setDecoderType(QStringLiteral("CANopen")));
    QMimeData mime;
    mime.setText(text);
    FUZZ_CHECK(model.insertText(&mime, Qt::CopyAction, 0, 0, QModelIndex(), true));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const int lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    const int rows = model.rowCount();
    FUZZ_CHECK(rows <= lines && rows <= TorkMonitorTableModel::MaxRows);
    for (int r = 0; r < qMin(rows, 200); ++r) {
        FUZZ_CHECK(
            model.data(model.index(r, TorkMonitorTableModel::ColFrame)).toString().startsWith(QLatin1String("file ")));
        for (int c = 0; c < TorkMonitorTableModel::ColumnCount; ++c) {
            const QModelIndex index = model.index(r, c);
            (void)model.data(index, Qt::DisplayRole);
            (void)model.data(index, Qt::ToolTipRole);
            (void)model.data(index, TorkMonitorTableModel::ValueRole);
            (void)model.flags(index);
        }
    }
    // A second load of the same text appends the same rows again, up to the cap.
    FUZZ_CHECK(model.insertText(&mime, Qt::CopyAction, 0, 0, QModelIndex(), true));
    FUZZ_CHECK(model.rowCount() == qMin(2 * rows, int(TorkMonitorTableModel::MaxRows)));
    return 0;
}
