#include "datalog/datalogrecorder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

DataLogRecorder::~DataLogRecorder()
{
    // Whatever was recorded is put into place rather than lost.
    if (m_file.isOpen())
        stopRecording();
}

void DataLogRecorder::fail(const QString &text)
{
    if (!m_failed)
        m_error = text;
    m_failed = true;
}

bool DataLogRecorder::startRecording(const QString &path)
{
    m_recording = true;
    if (m_file.isOpen())
        return true;
    m_failed = false;
    m_error.clear();
    m_target = QFileInfo(path).absoluteFilePath();

    // The recording exists from the start, as it always did.
    QFile target(m_target);
    if (!target.open(QIODevice::Append)) {
        fail(QCoreApplication::translate("DataLogRecorder", "Could not open the recording file %1: %2")
                 .arg(m_target, target.errorString()));
        return false;
    }
    target.close();

    QTemporaryFile temp(m_target + QStringLiteral(".XXXXXX.part"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        fail(QCoreApplication::translate("DataLogRecorder", "Could not create a temporary file beside %1: %2")
                 .arg(m_target, temp.errorString()));
        return false;
    }
    const QString tempName = temp.fileName();
    temp.close();

    // Appending: the new lines follow what the recording holds already.
    bool copied = target.open(QIODevice::ReadOnly);
    m_file.setFileName(tempName);
    copied = copied && m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    while (copied && !target.atEnd()) {
        const QByteArray chunk = target.read(1 << 20);
        copied = !chunk.isEmpty() && m_file.write(chunk) == chunk.size();
    }
    if (!copied) {
        fail(QCoreApplication::translate("DataLogRecorder", "Could not continue the recording file %1.").arg(m_target));
        m_file.close();
        QFile::remove(tempName);
        return false;
    }
    return true;
}

bool DataLogRecorder::writeLogLine(const QString &name, const DataLogSample &sample)
{
    if (!m_recording)
        return false;
    if (!m_file.isOpen())
        return false;
    const QByteArray line = (sample.toCsvLine(name) + QStringLiteral("\r\n")).toLatin1();
    if (m_file.write(line) != line.size()) {
        fail(QCoreApplication::translate("DataLogRecorder", "Could not write the recording file %1: %2")
                 .arg(m_target, m_file.errorString()));
        return false;
    }
    return true;
}

bool DataLogRecorder::stopRecording()
{
    m_recording = false;
    if (!m_file.isOpen())
        return !m_failed;
    const QString tempName = m_file.fileName();
    bool written = !m_failed && m_file.flush() && ::fsync(m_file.handle()) == 0;
    m_file.close();
    written = written && m_file.error() == QFileDevice::NoError;
    if (written && std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(m_target).constData()) == 0)
        return true;
    // The recording keeps its old content and the temporary file everything
    // written since the start: nothing is thrown away.
    m_failed = true;
    m_error = QCoreApplication::translate("DataLogRecorder",
                                          "The recording file %1 was not completed; the data are in %2.")
                  .arg(m_target, tempName);
    return false;
}
