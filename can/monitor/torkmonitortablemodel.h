#pragma once
// The CAN monitor's table: frames collect in a pending list and move into
// the table in one block every 400 ms; the table keeps the newest 20000
// rows. Rows also come from monitor text (paste, drop, trace files). An
// optional decoder fills the Description column. GUI thread only.
#include "core/torkmessage.h"

#include <QAbstractTableModel>
#include <QVariant>
#include <QVector>

#include <array>
#include <deque>
#include <memory>

class QTimer;
class TorkAbstractFrameCodec;

// One table row: the six column texts, then the numeric identifier, the
// SDO index and the SDO sub-index (role 256 of columns 2, 3 and 4).
struct MonitorRow {
    std::array<QVariant, 9> values;
};

// A live frame waiting for the refresh. Its row is made only then, so that
// on a bus faster than the table's cap the frames pushed out of the
// pending list cost no texts and no decoding.
struct PendingFrame {
    int number = 0;
    bool sent = false;
    QByteArray bytes;
    MonitorRow row; // rows from text come made already
    bool made = false;
};

class TorkMonitorTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int MaxRows = 20000;
    static constexpr int RefreshMs = 400;
    static constexpr int ValueRole = 256;
    enum Column { ColFrame, ColTime, ColId, ColData, ColDir, ColDescription, ColumnCount };

    explicit TorkMonitorTableModel(QObject *parent = nullptr);
    ~TorkMonitorTableModel() override;

    // A TM_CAN_FRAME message; TS_ANSWER marks a frame the program sent.
    void addFrame(const TorkMessage &msg);

    // "CANopen" (any letter case) or "Script"; any other text leaves no
    // decoder and gives false.
    bool setDecoderType(const QString &type);
    // A configuration the decoder refuses removes the decoder.
    bool setDecoderConfig(const QString &config);
    bool hasDecoder() const { return bool(m_decoder); }

    int frameCounter() const { return m_frameCounter; }
    int pendingCount() const { return int(m_pending.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // Parses monitor text into rows ("clip %1", or "file %1" from a trace
    // file); lines that are no monitor rows are skipped.
    virtual bool insertText(const QMimeData *data, Qt::DropAction action, int row, int column,
                            const QModelIndex &parent, bool fromTraceFile);

public slots:
    // Moves the pending rows into the table.
    void update();

private:
    void fillFrameValues(MonitorRow &row, const QByteArray &bytes);
    MonitorRow makeRow(PendingFrame &frame);
    void appendPending(PendingFrame frame);

    QVector<MonitorRow> m_rows;
    std::deque<PendingFrame> m_pending;
    QTimer *m_refresh = nullptr;
    int m_frameCounter = 0;
    std::unique_ptr<TorkAbstractFrameCodec> m_decoder;
};
