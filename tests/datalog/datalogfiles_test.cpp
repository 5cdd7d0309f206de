#include "datalog/datalogfiles.h"
#include "datalog/datalogrecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/testenv.h"

namespace {

const QDateTime kBase = QDateTime::fromString(QStringLiteral("2024-01-02 03:04:05.000"), DataLogSample::timeFormat());

DataLogSample sampleAt(qint64 ms, float value)
{
    DataLogSample s;
    s.setValue(kBase.addMSecs(ms), value);
    return s;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

struct FilesFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList leftovers() const { return QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files); }
};

} // namespace

TEST_F(FilesFixture, RecordingWritesCrLfLines)
{
    DataLogRecorder rec;
    EXPECT_FALSE(rec.writeLogLine(QStringLiteral("x"), sampleAt(0, 1))); // not recording
    ASSERT_TRUE(rec.startRecording(path("run1.csv")));
    EXPECT_TRUE(QFile::exists(path("run1.csv")));
    EXPECT_TRUE(rec.isRecording());
    EXPECT_TRUE(rec.writeLogLine(QStringLiteral("001.6064h.00h"), sampleAt(6, 12.5f)));
    EXPECT_TRUE(rec.writeLogLine(QStringLiteral("001.6064h.00h"),
                                 DataLogSample(QStringLiteral("001.6064h.00h > 10"), kBase.addMSecs(7), 13.0f)));
    // A second start keeps the file that is open.
    EXPECT_TRUE(rec.startRecording(path("other.csv")));
    EXPECT_EQ(rec.fileName(), path("run1.csv"));
    EXPECT_TRUE(rec.writeLogLine(QStringLiteral("002.6041h.00h"), sampleAt(8, 1234567.0f)));
    ASSERT_TRUE(rec.stopRecording()) << rec.errorString().toStdString();
    EXPECT_FALSE(rec.isRecording());
    EXPECT_FALSE(rec.writeLogLine(QStringLiteral("x"), sampleAt(0, 1)));
    EXPECT_EQ(readAll(path("run1.csv")),
              QByteArray("001.6064h.00h,2024-01-02 03:04:05.006,12.500\r\n"
                         "001.6064h.00h,2024-01-02 03:04:05.007,13,001.6064h.00h > 10\r\n"
                         "002.6041h.00h,2024-01-02 03:04:05.008,1.23457e+06\r\n"));
    EXPECT_FALSE(QFile::exists(path("other.csv")));
    EXPECT_TRUE(leftovers().isEmpty());

    // A new recording to the same file continues it.
    ASSERT_TRUE(rec.startRecording(path("run1.csv")));
    rec.writeLogLine(QStringLiteral("001.6064h.00h"), sampleAt(9, -0.25f));
    ASSERT_TRUE(rec.stopRecording());
    EXPECT_TRUE(readAll(path("run1.csv")).endsWith("\r\n001.6064h.00h,2024-01-02 03:04:05.009,-0.250\r\n"));
    EXPECT_EQ(readAll(path("run1.csv")).count('\n'), 4);
}

TEST_F(FilesFixture, UnfinishedRecordingLeavesTheOldFileIntact)
{
    writeFile(path("keep.csv"), "old line\r\n");
    {
        DataLogRecorder rec;
        ASSERT_TRUE(rec.startRecording(path("keep.csv")));
        rec.writeLogLine(QStringLiteral("a"), sampleAt(0, 1));
        // Until the recording stops, the file holds what it held.
        EXPECT_EQ(readAll(path("keep.csv")), QByteArray("old line\r\n"));
        EXPECT_EQ(leftovers().size(), 1);
    } // destroyed while recording: still written into place
    EXPECT_EQ(readAll(path("keep.csv")), QByteArray("old line\r\na,2024-01-02 03:04:05.000,1\r\n"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(FilesFixture, RecordingThatCannotOpen)
{
    writeFile(path("plain"), "x");
    DataLogRecorder rec;
    EXPECT_FALSE(rec.startRecording(path("plain") + QStringLiteral("/run.csv"))); // parent is a file
    EXPECT_TRUE(rec.isRecording());
    EXPECT_FALSE(rec.isOpen());
    EXPECT_FALSE(rec.errorString().isEmpty());
    EXPECT_FALSE(rec.writeLogLine(QStringLiteral("a"), sampleAt(0, 1)));
    EXPECT_FALSE(rec.stopRecording());
    EXPECT_FALSE(rec.isRecording());

    QDir(dir.path()).mkdir(QStringLiteral("folder.csv"));
    EXPECT_FALSE(rec.startRecording(path("folder.csv"))); // a folder
    rec.stopRecording();
    // A working path afterwards records normally.
    EXPECT_TRUE(rec.startRecording(path("ok.csv")));
    EXPECT_TRUE(rec.stopRecording());
}

TEST_F(FilesFixture, CompanionXml)
{
    EXPECT_EQ(companionXmlPath(QStringLiteral("/data/run1.csv")), QStringLiteral("/data/run1.xml"));
    EXPECT_EQ(companionXmlPath(QStringLiteral("/data/run1.log")), QStringLiteral("/data/run1.xml"));
    EXPECT_EQ(companionXmlPath(QStringLiteral("ab")), QStringLiteral("xml"));

    QDomDocument doc;
    doc.setContent(QStringLiteral("<CANopenObjectList><CANopenObject index=\"6064\" name=\"Position &amp; &#x3a9;mega \u00e9\"/></CANopenObjectList>"));
    writeFile(path("run1.xml"), "old");
    QString error;
    ASSERT_TRUE(writeCompanionXml(path("run1.csv"), doc, &error)) << error.toStdString();
    const QByteArray bytes = readAll(path("run1.xml"));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\n <CANopenObject")); // indent 1
    EXPECT_TRUE(bytes.contains("\xe9"));             // Latin-1 byte
    QDomDocument back;
    ASSERT_TRUE(back.setContent(bytes));
    EXPECT_EQ(back.documentElement().firstChildElement().attribute(QStringLiteral("name")),
              QStringLiteral("Position & \u03a9mega \u00e9"));

    // A recording named like its description is never overwritten.
    writeFile(path("data.xml"), "1,2,3\r\n");
    EXPECT_FALSE(writeCompanionXml(path("data.xml"), doc, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path("data.xml")), QByteArray("1,2,3\r\n"));

    writeFile(path("plain"), "x");
    EXPECT_FALSE(writeCompanionXml(path("plain") + QStringLiteral("/r.csv"), doc, &error));
}

TEST_F(FilesFixture, LoadingChecksBothFiles)
{
    int cleared = 0;
    DataLogLoadData load;
    load.begin(path("a.csv"), [&] { ++cleared; });
    EXPECT_EQ(load.errorText, QStringLiteral("The requested file %1 was not found.").arg(path("a.csv")));
    writeFile(path("a.csv"), "");
    load.begin(path("a.csv"), [&] { ++cleared; });
    EXPECT_EQ(load.errorText, QStringLiteral("The required XML file %1 was not found.").arg(path("a.xml")));
    EXPECT_EQ(cleared, 0); // the data of before stay

    QDir(dir.path()).mkdir(QStringLiteral("d.csv"));
    writeFile(path("d.xml"), "<x/>");
    load.begin(path("d.csv"), [&] { ++cleared; });
    EXPECT_EQ(load.errorText, QStringLiteral("Could not load the log file %1.").arg(path("d.csv")));
    EXPECT_EQ(cleared, 1); // cleared before the open failed
    EXPECT_FALSE(load.isOpen());
}

TEST_F(FilesFixture, EmptyRecordingLoadsAtOnce)
{
    writeFile(path("e.csv"), "");
    writeFile(path("e.xml"), "<x/>");
    DataLogLoadData load;
    load.begin(path("e.csv"), nullptr);
    ASSERT_TRUE(load.errorText.isEmpty());
    int lines = 0;
    int progress = 0;
    EXPECT_TRUE(load.readLines(1000, [&](const QString &, const DataLogSample &) { ++lines; },
                               [&](qint64, qint64, int) { ++progress; }));
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(progress, 0);
}

TEST_F(FilesFixture, LoadsInBatchesWithProgress)
{
    QByteArray data;
    for (int i = 0; i < 2500; ++i)
        data += QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.%1,%2\r\n")
                    .arg(i % 1000, 3, 10, QLatin1Char('0'))
                    .arg(i)
                    .toLatin1();
    data += "002.6041h.00h,2024-01-02 03:04:06.000,1,001.6064h.00h > 5\r\n";
    writeFile(path("big.csv"), data);
    writeFile(path("big.xml"), "<x/>");
    DataLogLoadData load;
    load.begin(path("big.csv"), nullptr);
    ASSERT_TRUE(load.isOpen());
    EXPECT_EQ(load.fileSize, data.size());

    std::vector<int> batches;
    QStringList names;
    std::vector<int> percents;
    DataLogSample lastSample;
    bool atEnd = false;
    while (!atEnd) {
        int n = 0;
        atEnd = load.readLines(1000,
                               [&](const QString &name, const DataLogSample &s) {
                                   ++n;
                                   names << name;
                                   lastSample = s;
                               },
                               [&](qint64 chars, qint64 size, int percent) {
                                   EXPECT_EQ(size, data.size());
                                   EXPECT_EQ(percent, int(chars * 100 / size));
                                   percents.push_back(percent);
                               });
        batches.push_back(n);
    }
    EXPECT_EQ(batches, (std::vector<int>{1000, 1000, 501}));
    EXPECT_EQ(names.size(), 2501);
    EXPECT_EQ(names.last(), QStringLiteral("002.6041h.00h"));
    EXPECT_TRUE(lastSample.hasText);
    EXPECT_EQ(lastSample.text, QStringLiteral("001.6064h.00h > 5"));
    EXPECT_EQ(load.charsRead, data.size()); // two characters per line end
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    for (std::size_t i = 1; i < percents.size(); ++i)
        EXPECT_GT(percents[i], percents[i - 1]);
    load.close();
    EXPECT_FALSE(load.isOpen());
}

TEST(DataLogFiles, PercentOfLargeFiles)
{
    const qint64 size = qint64(5) * 1024 * 1024 * 1024; // beyond 32 bits
    EXPECT_EQ(loadPercent(size / 2, size), 50);
    EXPECT_EQ(loadPercent(size - 1, size), 99);
    EXPECT_EQ(loadPercent(size, size), 100);
    EXPECT_EQ(loadPercent(10, 0), 100); // no division by zero
}
