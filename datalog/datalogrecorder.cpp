/*
 * Appends samples as CSV lines to a recording file, gathering them in a batch that is written once
 * it is large or old enough. startRecording() opens the file, writeLogLine() and flushIfDue() fill
 * and empty the batch, and stopRecording() writes the rest and closes. The first error closes the
 * file, drops the batch and is remembered until a later start.
 */
#include "datalog/datalogrecorder.h"

#include <QCoreApplication>
#include <QFileInfo>

DataLogRecorder::~DataLogRecorder()
{
    // The last batch is written rather than lost.
    if (m_file.isOpen())
        stopRecording();
}

void DataLogRecorder::fail(const QString &text)
{
    if (!m_failed)
        m_error = text;
    m_failed = true;
    m_batch.clear();
    if (m_file.isOpen())
        m_file.close();
}

bool DataLogRecorder::startRecording(const QString &path)
{
    m_recording = true;
    // While a file is open, a second start keeps writing to it and ignores the new path.
    if (m_file.isOpen())
        return true;
    m_failed = false;
    m_error.clear();
    m_batch.clear();
    m_target = QFileInfo(path).absoluteFilePath();

    // Appending keeps the file's permissions and the recordings before.
    m_file.setFileName(m_target);
    // Unbuffered, so a failed write shows in the result of write() itself and not at some later
    // flush.
    if (QFileInfo(m_target).isDir() || !m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        fail(QCoreApplication::translate("DataLogRecorder", "Could not open the recording file %1: %2")
                 .arg(m_target, m_file.errorString()));
        return false;
    }
    return true;
}

bool DataLogRecorder::writeLogLine(const QString &name, const DataLogSample &sample)
{
    if (!m_recording || !m_file.isOpen())
        return false;
    // The age runs from the first line of a batch, so its oldest line decides when it is due.
    if (m_batch.isEmpty())
        m_batchAge.start();
    m_batch += (sample.toCsvLine(name) + QStringLiteral("\r\n")).toLatin1();
    return flushIfDue();
}

bool DataLogRecorder::flushIfDue()
{
    if (m_batch.isEmpty())
        return !m_failed;
    // Either limit makes the batch due, but only when this is called: if no more lines come, the
    // caller must keep calling it.
    if (m_batch.size() < MaxBatchBytes && m_batchAge.elapsed() < FlushIntervalMs)
        return true;
    return flush();
}

bool DataLogRecorder::flush()
{
    if (m_failed)
        return false;
    if (m_batch.isEmpty() || !m_file.isOpen())
        return true;
    // A partial write counts as a failure too. Sending the whole batch again would repeat the part
    // already appended.
    if (m_file.write(m_batch) != m_batch.size()) {
        fail(QCoreApplication::translate("DataLogRecorder", "Could not write the recording file %1: %2")
                 .arg(m_target, m_file.errorString()));
        return false;
    }
    m_batch.clear();
    return true;
}

bool DataLogRecorder::stopRecording()
{
    m_recording = false;
    if (!m_file.isOpen())
        return !m_failed;
    if (!flush())
        return false;
    m_file.close();
    // close() returns nothing, so its failure can only be read from the file's error state
    // afterwards.
    if (m_file.error() != QFileDevice::NoError) {
        fail(QCoreApplication::translate("DataLogRecorder", "Could not complete the recording file %1: %2")
                 .arg(m_target, m_file.errorString()));
        return false;
    }
    return true;
}
