#pragma once
// DataLogRecorder: the recording file of the data logger in live mode. Each
// stored sample becomes one Latin-1 line "id,time,value[,text]" ending in
// CR LF. A recording to an existing file continues it. The lines go to a
// temporary file beside the recording, which replaces the recording when
// the recording stops, so a failed write never leaves a damaged file.
#include "datalog/datalogsample.h"

#include <QFile>
#include <QString>

class DataLogRecorder
{
public:
    DataLogRecorder() = default;
    ~DataLogRecorder();
    DataLogRecorder(const DataLogRecorder &) = delete;
    DataLogRecorder &operator=(const DataLogRecorder &) = delete;

    // Sets recording. Opens the file unless one is open already (which then
    // stays open under its old name). True when a file is open now.
    bool startRecording(const QString &path);
    // Clears recording and, with a file open, writes it into place. False
    // when the recording could not be written completely; errorString()
    // says why, and a temporary file that could not be renamed is kept.
    bool stopRecording();
    // Writes one line while recording; false when not recording or when the
    // line could not be written.
    bool writeLogLine(const QString &name, const DataLogSample &sample);

    bool isRecording() const { return m_recording; }
    bool isOpen() const { return m_file.isOpen(); }
    // The recording the open file will become.
    QString fileName() const { return m_target; }
    QString errorString() const { return m_error; }

private:
    void fail(const QString &text);

    bool m_recording = false;
    bool m_failed = false;
    QString m_target;
    QString m_error;
    QFile m_file;
};
