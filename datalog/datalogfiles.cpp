/*
 * Names and writes the XML description kept beside a recording, and reads a recording back in
 * slices. A load is begin(), then readLines() until it returns true, then close(); the open file,
 * the character count and the last percentage carry the position between calls. begin() reports
 * failure only through errorText and then leaves no file open, so readLines() returns true at
 * once.
 */
#include "datalog/datalogfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

QString companionXmlPath(const QString &recordingPath)
{
    // The dot stays: "run.csv" has 7 characters, the first 4 are kept and the result is "run.xml".
    // A path of three characters or fewer becomes just "xml".
    return recordingPath.left(qMax(0, recordingPath.size() - 3)) + QStringLiteral("xml");
}

bool writeCompanionXml(const QString &recordingPath, const QDomDocument &description, QString *errorText)
{
    const auto failed = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    const QString xmlPath = companionXmlPath(recordingPath);
    // True for a recording that itself ends in "xml", such as "run.xml".
    if (QFileInfo(xmlPath).absoluteFilePath() == QFileInfo(recordingPath).absoluteFilePath())
        return failed(
            QCoreApplication::translate("DataLogFiles", "The description of %1 would replace the recording itself.")
                .arg(recordingPath));
    QSaveFile file(xmlPath);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    QTextStream out(&file);
    // Must be set before save(), which is told to take its encoding from the stream and not from
    // the document.
    out.setCodec(QTextCodec::codecForName("ISO-8859-1"));
    description.save(out, 1, QDomNode::EncodingFromTextStream);
    // Text still held by the stream must reach the file before commit() renames it into place.
    // Without a commit, QSaveFile discards the temporary file.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit())
        return failed(file.errorString());
    return true;
}

int loadPercent(qint64 charsRead, qint64 fileSize)
{
    if (fileSize <= 0 || charsRead >= fileSize)
        return 100;
    // Rounds down, so 999 of 1000 gives 99 and 100 appears only when the whole size has been read.
    return int(charsRead * 100 / fileSize);
}

void DataLogLoadData::begin(const QString &logFileName, const std::function<void()> &clearAll)
{
    close();
    errorText.clear();
    const QString xml = companionXmlPath(logFileName);
    if (!QFileInfo::exists(logFileName)) {
        errorText =
            QCoreApplication::translate("DataLogStates", "The requested file %1 was not found.").arg(logFileName);
        return;
    }
    if (!QFileInfo::exists(xml)) {
        errorText = QCoreApplication::translate("DataLogStates", "The required XML file %1 was not found.").arg(xml);
        return;
    }
    // Old data is dropped only once both files are known to exist, but a failure to open below
    // still leaves it cleared.
    if (clearAll)
        clearAll();
    // Only a regular file: opening a FIFO would wait for a writer for good,
    // a device would never end.
    if (!QFileInfo(logFileName).isFile()) {
        errorText = QCoreApplication::translate("DataLogStates", "Could not load the log file %1.").arg(logFileName);
        return;
    }
    overlongLines = 0;
    file = std::make_unique<QFile>(logFileName);
    // Not in text mode: the line ends are counted as they stand.
    if (!file->open(QIODevice::ReadOnly)) {
        errorText = QCoreApplication::translate("DataLogStates", "Could not load the log file %1.").arg(logFileName);
        file.reset();
        return;
    }
    fileSize = file->size();
    charsRead = 0;
    // No real percentage equals -1, so the first line handed over is reported even at 0 percent.
    lastPercent = -1;
}

bool DataLogLoadData::readLines(int maxLines, const LineHandler &handleLine, const ProgressHandler &progress)
{
    if (!isOpen())
        return true;
    // Overlong lines count towards maxLines too, since continue still advances n.
    for (int n = 0; n < maxLines && !file->atEnd(); ++n) {
        QByteArray raw = file->readLine(MaxLineBytes + 1);
        if (raw.isEmpty())
            return true; // a read error ends the load with what came

        charsRead += raw.size();
        // Cut off by the bound: no line end, yet more follows (or the last
        // line alone is that long).
        if (!raw.endsWith('\n') && (!file->atEnd() || raw.size() >= MaxLineBytes)) {
            // The rest of the line is read in pieces and dropped.
            ++overlongLines;
            QByteArray piece;
            do {
                piece = file->readLine(MaxLineBytes + 1);
                // Dropped bytes are counted as well, otherwise later percentages would lag behind
                // the position in the file.
                charsRead += piece.size();
            } while (!piece.isEmpty() && !piece.endsWith('\n'));
            continue;
        }
        if (raw.endsWith('\n'))
            raw.chop(1);
        // Comes after the LF is removed, because only then is the CR of a CR LF end the last byte.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromLatin1(raw);
        handleLine(DataLogSample::nameOfCsvLine(line), DataLogSample::fromCsvLine(line));
        const int percent = loadPercent(charsRead, fileSize);
        if (percent != lastPercent) {
            lastPercent = percent;
            if (progress)
                progress(charsRead, fileSize, percent);
        }
    }
    // False means the line limit ended this slice and more remains to be read.
    return file->atEnd();
}

void DataLogLoadData::close()
{
    if (file && file->isOpen())
        file->close();
    file.reset();
}
