#pragma once
// Reading data-log recordings back, and their companion XML description
// (the recording path with its last three characters replaced by "xml").
#include "datalog/datalogsample.h"

#include <QDomDocument>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

QString companionXmlPath(const QString &recordingPath);

// Writes the description of a recording's data objects beside it: Latin-1,
// indent 1, characters Latin-1 lacks as character references, through a
// temporary file renamed into place. Refuses a companion that would be the
// recording itself. False with a reason in errorText on failure.
bool writeCompanionXml(const QString &recordingPath, const QDomDocument &description, QString *errorText = nullptr);

// The whole-number percentage of a load, at most 100; 100 for an empty or
// sizeless file.
int loadPercent(qint64 charsRead, qint64 fileSize);

// The data of the logger's Loading state: a recording read a bounded number
// of lines at a time. Lines end in CR LF or LF; charsRead counts every
// character consumed, line ends as they are, so it reaches fileSize at the
// end of the file.
class DataLogLoadData
{
public:
    using LineHandler = std::function<void(const QString &name, const DataLogSample &sample)>;
    using ProgressHandler = std::function<void(qint64 charsRead, qint64 fileSize, int percent)>;

    // Checks that the recording and its companion exist, then runs clearAll
    // and opens the recording. errorText says what failed.
    void begin(const QString &logFileName, const std::function<void()> &clearAll);
    // Reads at most maxLines lines, handing each over as a sample and
    // reporting each change of the percentage. True at the end of the file.
    // A line longer than MaxLineBytes is passed over unread (no sample has
    // such a line), so a file without line ends costs no more memory than
    // one line.
    bool readLines(int maxLines, const LineHandler &handleLine, const ProgressHandler &progress);
    static constexpr qint64 MaxLineBytes = 64 * 1024;
    // Lines passed over for their length in this load.
    qint64 overlongLines = 0;
    void close();

    bool isOpen() const { return file && file->isOpen(); }

    QString errorText;
    // Read as Latin-1 lines, their ends taken off.
    std::unique_ptr<QFile> file;
    qint64 fileSize = 0;
    qint64 charsRead = 0;
    int lastPercent = -1;
};
