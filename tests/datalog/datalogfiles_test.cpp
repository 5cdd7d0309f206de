/*
 * Exercises the path of a logged sample to disk and back: the recorder turns samples into text
 * lines and holds them in a batch until size, age, a flush or a stop writes them, and the loader
 * reads them back in batches through callbacks. A recording loads only with its companion XML
 * beside it, so the loading tests write a small one first. The tests run on real files in a
 * temporary folder and compare exact bytes, including after a failed write, a killed process or an
 * unopenable path.
 */
#include "datalog/datalogfiles.h"
#include "datalog/datalogrecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/killedchild.h"
#include "support/testenv.h"

namespace {

// Expected lines below spell this base out, so an offset of 6 ms must appear as 03:04:05.006.
const QDateTime kBase = QDateTime::fromString(QStringLiteral("2024-01-02 03:04:05.000"), DataLogSample::timeFormat());

// Gives a sample without text, which is recorded as three fields: name, time and value.
DataLogSample sampleAt(qint64 ms, double value)
{
    DataLogSample s;
    s.setValue(kBase.addMSecs(ms), value);
    return s;
}

// An unreadable file yields a marker instead of an empty array, so a comparison with an empty file
// cannot pass by mistake.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates, so older content is replaced, and the data are on disk once f closes at the
// end of the scope. An ASSERT leaves only this helper; the calling test records the failure and
// runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// googletest builds a new fixture for each test, so each gets its own empty folder, which is
// removed with the fixture. The checks of a folder's complete file list rely on that.
struct FilesFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

// Follows one recorder through start, a repeated start, stop and a restart, and checks that lines
// are refused before the first start and after the stop.
TEST_F(FilesFixture, RecordingWritesCrLfLines)
{
    DataLogRecorder rec;
    EXPECT_FALSE(rec.writeLogLine(QStringLiteral("x"), sampleAt(0, 1))); // not recording
    ASSERT_TRUE(rec.startRecording(path("run1.csv")));
    EXPECT_TRUE(QFile::exists(path("run1.csv")));
    EXPECT_TRUE(rec.isRecording());
    EXPECT_TRUE(rec.writeLogLine(QStringLiteral("001.6064h.00h"), sampleAt(6, 12.5f)));
    // A sample that carries text gets it as a fourth field after the value, which the expected
    // bytes below show for 13.
    EXPECT_TRUE(rec.writeLogLine(QStringLiteral("001.6064h.00h"),
                                 DataLogSample(QStringLiteral("001.6064h.00h > 10"), kBase.addMSecs(7), 13.0f)));
    // A second start keeps the file that is open.
    EXPECT_TRUE(rec.startRecording(path("other.csv")));
    EXPECT_EQ(rec.fileName(), path("run1.csv"));
    // Seven digits must come out in full; a format with six significant digits would write
    // 1.23457e+06.
    EXPECT_TRUE(rec.writeLogLine(QStringLiteral("002.6041h.00h"), sampleAt(8, 1234567.0f)));
    ASSERT_TRUE(rec.stopRecording()) << rec.errorString().toStdString();
    EXPECT_FALSE(rec.isRecording());
    EXPECT_FALSE(rec.writeLogLine(QStringLiteral("x"), sampleAt(0, 1)));
    EXPECT_EQ(readAll(path("run1.csv")),
              QByteArray("001.6064h.00h,2024-01-02 03:04:05.006,12.5\r\n"
                         "001.6064h.00h,2024-01-02 03:04:05.007,13,001.6064h.00h > 10\r\n"
                         "002.6041h.00h,2024-01-02 03:04:05.008,1234567\r\n"));
    EXPECT_FALSE(QFile::exists(path("other.csv")));

    // A new recording to the same file continues it.
    ASSERT_TRUE(rec.startRecording(path("run1.csv")));
    rec.writeLogLine(QStringLiteral("001.6064h.00h"), sampleAt(9, -0.25f));
    ASSERT_TRUE(rec.stopRecording());
    EXPECT_TRUE(readAll(path("run1.csv")).endsWith("\r\n001.6064h.00h,2024-01-02 03:04:05.009,-0.25\r\n"));
    // Three lines from the first run and one from the second: the restart appended and did not
    // truncate.
    EXPECT_EQ(readAll(path("run1.csv")).count('\n'), 4);
}

// What is recorded loads back as it was: integers beyond 2^24 exactly,
// NaN and infinity as such (gaps for the plot); a hand-made line with 1e40
// loads as 0.
TEST_F(FilesFixture, RecordedValuesLoadBackExactly)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Each value stands beside the exact text it must have in the file. 16777217 is 2^24 + 1, the
    // first whole number a float cannot hold, and 3735928559 lies above the signed 32-bit range.
    const struct {
        double value;
        const char *written;
    } cases[] = {
        {3735928559.0, "3735928559"},
        {16777217.0, "16777217"},
        {-2147483648.0, "-2147483648"},
        {2147483647.0, "2147483647"},
        {0.1, "0.1"},
        {-1234.5677, "-1234.5677"},
        {nan, "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    DataLogRecorder rec;
    ASSERT_TRUE(rec.startRecording(path("exact.csv")));
    QByteArray expected;
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        ASSERT_TRUE(rec.writeLogLine(QStringLiteral("001.2001h.00h"), sampleAt(qint64(i), cases[i].value)));
        // Case i lies i ms after the base, so the expected time is worked out from the same offset
        // that sampleAt got.
        expected += "001.2001h.00h," + kBase.addMSecs(qint64(i)).toString(DataLogSample::timeFormat()).toLatin1() + ','
            + cases[i].written + "\r\n";
    }
    ASSERT_TRUE(rec.stopRecording());
    EXPECT_EQ(readAll(path("exact.csv")), expected);
    {
        // Appended after the stop, because the recorder would not produce this text itself.
        QFile f(path("exact.csv"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("001.2001h.00h,2024-01-02 03:04:06.000,1e40\r\n");
    }
    writeFile(path("exact.xml"), "<x/>");

    DataLogLoadData load;
    load.begin(path("exact.csv"), nullptr);
    ASSERT_TRUE(load.isOpen());
    std::vector<double> values;
    // readLines returns true once the end is reached, so the empty loop body just asks for the
    // next batch.
    while (!load.readLines(
        1000, [&](const QString &, const DataLogSample &s) { values.push_back(s.value); },
        [](qint64, qint64, int) {})) {
    }
    // The additional entry is the hand-made line: its value is out of range, yet it still delivers
    // a sample and is not dropped.
    ASSERT_EQ(values.size(), sizeof cases / sizeof *cases + 1);
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        SCOPED_TRACE(cases[i].written);
        // NaN is unequal even to itself, so an equality check would fail on a correct load.
        if (std::isnan(cases[i].value))
            EXPECT_TRUE(std::isnan(values[i]));
        else
            EXPECT_EQ(values[i], cases[i].value);
    }
    EXPECT_EQ(values.back(), 0.0);
}

// Recording must extend the named file itself: old content, permissions and the folder's file list
// have to survive, which a temporary file moved into place could break.
TEST_F(FilesFixture, RecordingGoesToTheNamedFileInBatches)
{
    writeFile(path("keep.csv"), "old line\r\n");
    ASSERT_TRUE(QFile::setPermissions(path("keep.csv"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther));
    // Read back instead of reusing the flags just set, since Qt also reports the rights of the
    // current user among the permissions.
    const QFileDevice::Permissions before = QFile::permissions(path("keep.csv"));
    DataLogRecorder rec;
    ASSERT_TRUE(rec.startRecording(path("keep.csv")));
    ASSERT_TRUE(rec.writeLogLine(QStringLiteral("a"), sampleAt(0, 1)));
    // The line waits for its batch...
    EXPECT_GT(rec.pendingBytes(), 0);
    EXPECT_EQ(readAll(path("keep.csv")), QByteArray("old line\r\n"));
    // ...which is written once it is due, without a stop.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Polled because the call writes only a batch that is old enough; earlier calls leave
            // the line pending.
            rec.flushIfDue();
            return rec.pendingBytes() == 0;
        },
        5000));
    EXPECT_EQ(readAll(path("keep.csv")), QByteArray("old line\r\na,2024-01-02 03:04:05.000,1\r\n"));
    // A large batch goes out at once.
    int lines = 0;
    // Stops at the first line after which nothing is pending, meaning the batch went out during
    // writeLogLine itself. The limit of 100000 lines keeps a recorder that never writes from
    // looping forever.
    do {
        ASSERT_TRUE(rec.writeLogLine(QStringLiteral("b"), sampleAt(++lines, 2)));
    } while (rec.pendingBytes() > 0 && lines < 100000);
    // Written by size, or by age when the machine is slow; either way
    // without a stop.
    EXPECT_EQ(rec.pendingBytes(), 0);
    // The two additional line ends belong to the old line and to line a.
    EXPECT_EQ(readAll(path("keep.csv")).count('\n'), lines + 2);
    ASSERT_TRUE(rec.writeLogLine(QStringLiteral("c"), sampleAt(0, 3)));
    ASSERT_TRUE(rec.stopRecording()) << rec.errorString().toStdString();
    EXPECT_TRUE(readAll(path("keep.csv")).endsWith("\r\nc,2024-01-02 03:04:05.000,3\r\n"));
    EXPECT_EQ(QFile::permissions(path("keep.csv")), before);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files) == QStringList{QStringLiteral("keep.csv")});
}

// On Linux /dev/full opens normally but fails each write with a full-disk error, so the failure
// shows up at the flush and not at the start.
TEST_F(FilesFixture, RecordingThatCannotBeWrittenReportsIt)
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        GTEST_SKIP() << "no /dev/full";
    DataLogRecorder rec;
    ASSERT_TRUE(rec.startRecording(QStringLiteral("/dev/full")));
    EXPECT_TRUE(rec.writeLogLine(QStringLiteral("a"), sampleAt(0, 1))); // still in its batch
    // The flush is the first real write. Its failure closes the file and keeps an error text
    // naming the path, and later lines are refused.
    EXPECT_FALSE(rec.flush());
    EXPECT_TRUE(rec.hasFailed());
    EXPECT_FALSE(rec.isOpen());
    EXPECT_TRUE(rec.errorString().contains(QLatin1String("/dev/full"))) << rec.errorString().toStdString();
    EXPECT_FALSE(rec.writeLogLine(QStringLiteral("a"), sampleAt(1, 1)));
    EXPECT_FALSE(rec.flushIfDue());
    // Stopping still reports the earlier failure, but it does end the recording.
    EXPECT_FALSE(rec.stopRecording());
    EXPECT_FALSE(rec.isRecording());
}

// Runs the recording in a child process that is killed after it reports its third batch, so no
// stop or destructor can write what is left.
TEST_F(FilesFixture, KilledRecordingKeepsEveryBatchWritten)
{
    const QString file = path("killed.csv");
    writeFile(file, "old line\r\n");
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(file, mode));
    const QFileDevice::Permissions before = QFile::permissions(file);
    const int perBatch = 250;
    const KilledChild child = killAfterLine(QStringLiteral(DATALOG_RECORD_CHILD), {file, QString::number(perBatch)},
                                            QStringLiteral("batch 3"));
    ASSERT_TRUE(child.sawLine) << child.output.toStdString();
    ASSERT_TRUE(child.killed);

    const QByteArray data = readAll(file);
    ASSERT_TRUE(data.startsWith("old line\r\n"));
    // Skips the 10 bytes of the old line (8 characters, CR and LF). Splitting at LF leaves a CR on
    // each complete line; if the data end with LF, the last piece is empty, has no CR and is
    // removed like a cut line.
    QList<QByteArray> lines = data.mid(10).split('\n');
    // A batch cut short by the kill may leave its last line unfinished.
    if (!lines.last().endsWith('\r'))
        lines.removeLast();
    // Three reported batches of 250 make at least 750 lines; more may have been written before the
    // kill arrived.
    ASSERT_GE(lines.size(), 3 * perBatch);
    for (int i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(',');
        ASSERT_EQ(fields.size(), 3) << i;
        // The child numbers its values from 1, so index 0 must hold 1 and CR. A lost, repeated or
        // reordered line shifts the numbers.
        EXPECT_EQ(fields.at(2), QByteArray::number(i + 1) + '\r') << i;
    }
    EXPECT_EQ(QFile::permissions(file), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("killed.csv")});
}

TEST_F(FilesFixture, RecordingThatCannotOpen)
{
    writeFile(path("plain"), "x");
    DataLogRecorder rec;
    EXPECT_FALSE(rec.startRecording(path("plain") + QStringLiteral("/run.csv"))); // parent is a file
    // A failed start still counts as recording, only without an open file. It takes a stop to
    // leave that state, and that stop returns false.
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

// The companion is written in Latin-1, so the test document holds one character that fits this
// encoding and one that does not.
TEST_F(FilesFixture, CompanionXml)
{
    EXPECT_EQ(companionXmlPath(QStringLiteral("/data/run1.csv")), QStringLiteral("/data/run1.xml"));
    EXPECT_EQ(companionXmlPath(QStringLiteral("/data/run1.log")), QStringLiteral("/data/run1.xml"));
    // The expected paths fit a swap of the last three characters for xml, whatever the extension
    // is; a name shorter than three leaves just xml.
    EXPECT_EQ(companionXmlPath(QStringLiteral("ab")), QStringLiteral("xml"));

    QDomDocument doc;
    doc.setContent(QStringLiteral("<CANopenObjectList><CANopenObject index=\"6064\" name=\"Position &amp; &#x3a9;mega "
                                  "\u00e9\"/></CANopenObjectList>"));
    writeFile(path("run1.xml"), "old");
    QString error;
    ASSERT_TRUE(writeCompanionXml(path("run1.csv"), doc, &error)) << error.toStdString();
    const QByteArray bytes = readAll(path("run1.xml"));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\n <CANopenObject")); // indent 1
    EXPECT_TRUE(bytes.contains("\xe9")); // Latin-1 byte
    QDomDocument back;
    ASSERT_TRUE(back.setContent(bytes));
    // The omega has no Latin-1 byte, so it survives only as a character reference, while the e
    // with accent is the single byte E9. Parsing the raw bytes also proves that the declared
    // encoding is the one used.
    EXPECT_EQ(back.documentElement().firstChildElement().attribute(QStringLiteral("name")),
              QStringLiteral("Position & \u03a9mega \u00e9"));

    // A recording named like its description is never overwritten.
    writeFile(path("data.xml"), "1,2,3\r\n");
    // The companion path of data.xml is data.xml itself, so writing it would destroy the
    // recording.
    EXPECT_FALSE(writeCompanionXml(path("data.xml"), doc, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path("data.xml")), QByteArray("1,2,3\r\n"));

    writeFile(path("plain"), "x");
    EXPECT_FALSE(writeCompanionXml(path("plain") + QStringLiteral("/r.csv"), doc, &error));
}

// Pins the order of the checks in begin: recording present, XML present, old data cleared, file
// opened. Only a failure at the last step costs the data loaded before.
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
    // A folder passes the check for existence and fails only at the open, after the callback has
    // run.
    load.begin(path("d.csv"), [&] { ++cleared; });
    EXPECT_EQ(load.errorText, QStringLiteral("Could not load the log file %1.").arg(path("d.csv")));
    EXPECT_EQ(cleared, 1); // cleared before the open failed
    EXPECT_FALSE(load.isOpen());
}

// A recording comes from anywhere: a line without end is passed over in
// bounded pieces (a 300 MB line once took gigabytes), and a FIFO in place
// of the recording is refused without waiting for a writer.
TEST_F(FilesFixture, OverlongLinesAndSpecialFilesAreBounded)
{
    QByteArray data = "001.6064h.00h,2024-01-02 03:04:05.000,1\r\n";
    // Longer than three times the limit, so it takes several pieces to pass over but must count as
    // one overlong line.
    data += QByteArray(3 * DataLogLoadData::MaxLineBytes + 5, 'x') + "\r\n";
    data += "001.6064h.00h,2024-01-02 03:04:05.001,2\r\n";
    data += QByteArray(DataLogLoadData::MaxLineBytes + 1, 'y'); // the last line, without an end
    writeFile(path("long.csv"), data);
    writeFile(path("long.xml"), "<x/>");
    DataLogLoadData load;
    load.begin(path("long.csv"), nullptr);
    ASSERT_TRUE(load.isOpen());
    QStringList values;
    while (!load.readLines(
        10, [&](const QString &, const DataLogSample &s) { values << QString::number(double(s.value)); }, nullptr)) {
    }
    EXPECT_EQ(values, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(load.overlongLines, 2);
    // Skipped bytes count as read too; otherwise the progress would stop short of 100 percent.
    EXPECT_EQ(load.charsRead, data.size());

    // Opening a FIFO for reading normally blocks until a writer opens it, so a loader without this
    // refusal would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.csv")).constData(), 0600), 0);
    writeFile(path("fifo.xml"), "<x/>");
    load.begin(path("fifo.csv"), nullptr);
    EXPECT_EQ(load.errorText, QStringLiteral("Could not load the log file %1.").arg(path("fifo.csv")));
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
    // The first call already reports the end, and neither callback runs, as there is no line and
    // no size to take a percentage of.
    EXPECT_TRUE(load.readLines(
        1000, [&](const QString &, const DataLogSample &) { ++lines; }, [&](qint64, qint64, int) { ++progress; }));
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
        // The call that delivers the last lines also returns true, so 2501 lines give batches of
        // 1000, 1000 and 501 with no empty one after them.
        atEnd = load.readLines(
            1000,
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
    // Strictly rising values mean that no percentage is reported twice.
    for (std::size_t i = 1; i < percents.size(); ++i)
        EXPECT_GT(percents[i], percents[i - 1]);
    load.close();
    EXPECT_FALSE(load.isOpen());
}

TEST_F(FilesFixture, LineEndsCountAsTheyStand)
{
    // LF alone, CR LF, and a last line without an end.
    const QByteArray data = "a,2024-01-02 03:04:05.000,1\n"
                            "a,2024-01-02 03:04:05.001,2\r\n"
                            "\n"
                            "a,2024-01-02 03:04:05.002,3";
    writeFile(path("lf.csv"), data);
    writeFile(path("lf.xml"), "<x/>");
    DataLogLoadData load;
    load.begin(path("lf.csv"), nullptr);
    ASSERT_TRUE(load.isOpen());
    QStringList values;
    QStringList names;
    std::vector<int> percents;
    EXPECT_TRUE(load.readLines(
        1000,
        [&](const QString &name, const DataLogSample &s) {
            // The empty line still reaches the callback, with an empty name, so four names are
            // expected. Its value is left out of the comparison.
            names << name;
            values << (name.isEmpty() ? QString() : DataLogSample::valueText(s.value));
        },
        [&](qint64, qint64, int percent) { percents.push_back(percent); }));
    EXPECT_EQ(names, (QStringList{"a", "a", "", "a"}));
    EXPECT_EQ(values, (QStringList{"1", "2", "", "3"}));
    EXPECT_EQ(load.charsRead, data.size());
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    // A recording of LF lines that would count 102 % with two characters
    // per line end.
    QByteArray lf;
    // Each line has 40 bytes including its LF. Counting two characters per line end would give 41
    // for 40, or 123000 of 120000 bytes, which is 102 percent.
    for (int i = 0; i < 3000; ++i)
        lf += "001.6064h.00h,2024-01-02 03:04:05.000,1\n";
    writeFile(path("lf.csv"), lf);
    // Starts a second load on the same object; the count of characters read must begin again at
    // zero to match the new size.
    load.begin(path("lf.csv"), nullptr);
    percents.clear();
    while (!load.readLines(
        1000, [](const QString &, const DataLogSample &) {},
        [&](qint64 chars, qint64 size, int percent) {
            EXPECT_LE(chars, size);
            percents.push_back(percent);
        })) {
    }
    EXPECT_EQ(load.charsRead, lf.size());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);
}

TEST(DataLogFiles, PercentOfLargeFiles)
{
    const qint64 size = qint64(5) * 1024 * 1024 * 1024; // beyond 32 bits
    EXPECT_EQ(loadPercent(size / 2, size), 50);
    // The result is cut and not rounded, so 100 appears only when the last byte is read.
    EXPECT_EQ(loadPercent(size - 1, size), 99);
    EXPECT_EQ(loadPercent(size, size), 100);
    EXPECT_EQ(loadPercent(10, 0), 100); // no division by zero
    EXPECT_EQ(loadPercent(size + 10, size), 100); // a file that grew while loading
}
