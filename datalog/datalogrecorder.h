#pragma once
// DataLogRecorder: the recording file of the data logger in live mode. Each
// stored sample becomes one Latin-1 line "id,time,value[,text]" ending in
// CR LF. The lines are appended to the named file (which keeps its
// permissions and what it held) in batches: a batch is written in one
// unbuffered write once it is FlushIntervalMs old or MaxBatchBytes large,
// so a crash loses at most the batch not yet written and the file can be
// watched while it grows. The logger calls flushIfDue() in every cycle so
// that a batch goes out even when no further sample comes.
//
// A write that fails ends the recording's file: the file is closed,
// writeLogLine() and stopRecording() return false and errorString() says
// why; recording stays set until stopRecording().
#include "datalog/datalogsample.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

class DataLogRecorder
{
public:
    static constexpr int FlushIntervalMs = 200;
    static constexpr int MaxBatchBytes = 256 * 1024;

    DataLogRecorder() = default;
    ~DataLogRecorder();
    DataLogRecorder(const DataLogRecorder &) = delete;
    DataLogRecorder &operator=(const DataLogRecorder &) = delete;

    // Sets recording. Opens the file for appending unless one is open
    // already (which then stays open under its old name). True when a file
    // is open now.
    bool startRecording(const QString &path);
    // Clears recording; with a file open, writes the last batch and closes
    // it. False when the recording could not be written completely (or its
    // file not opened); errorString() says why.
    bool stopRecording();
    // Adds one line to the batch while recording and writes the batch when
    // it is due; false when not recording, when no file is open, or when a
    // write failed.
    bool writeLogLine(const QString &name, const DataLogSample &sample);
    // Writes the batch when it is due; false once a write has failed.
    bool flushIfDue();
    // Writes the batch now; false once a write has failed.
    bool flush();

    bool isRecording() const { return m_recording; }
    bool isOpen() const { return m_file.isOpen(); }
    bool hasFailed() const { return m_failed; }
    // Lines waiting for the next write.
    int pendingBytes() const { return m_batch.size(); }
    // The recording file.
    QString fileName() const { return m_target; }
    QString errorString() const { return m_error; }

private:
    void fail(const QString &text);

    bool m_recording = false;
    bool m_failed = false;
    QString m_target;
    QString m_error;
    QFile m_file;
    QByteArray m_batch;
    QElapsedTimer m_batchAge;
};
