// Data-log files as the data logger loads them: the input up to its first
// NUL byte is the recording (lines "id,time,value[,text]"), read through
// the logger's bounded line reader beside a companion description; the
// rest is a stored plot configuration, parsed through the checked entry for
// outside XML, up to a second NUL byte, after which comes the companion
// description itself (a fixed one when there is no second NUL), read as the
// panel reads it: refused with a reason or parsed. The load's progress never goes back nor beyond 100 % and
// ends with every byte counted; a recording line written back from its
// sample reads back to the same line. A plot configuration saved by the
// panel reads back to the same configuration.
#include "fuzz/fuzzsupport.h"

#include "datalog/datalogfiles.h"
#include "datalog/plotconfiguration.h"
#include "datalog/torkcontentdatalog.h"
#include "project/files/outsidexml.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

void checkRecording(const QByteArray &recording, const QByteArray &companion)
{
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fuzz.log"));
    for (const QString &file : {path, companionXmlPath(path)}) {
        QFile out(file);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = file == path ? recording : companion;
        FUZZ_CHECK(out.write(bytes) == bytes.size());
    }

    DataLogLoadData load;
    bool cleared = false;
    load.begin(path, [&] { cleared = true; });
    FUZZ_CHECK(load.errorText.isEmpty() && cleared && load.isOpen());
    int lastPercent = -1;
    qint64 lastChars = 0;
    int lines = 0;
    bool done = false;
    for (int round = 0; round < 100000 && !done; ++round) {
        done = load.readLines(
            7,
            [&](const QString &name, const DataLogSample &sample) {
                ++lines;
                FUZZ_CHECK(sample.valid);
                const QString line = sample.toCsvLine(name);
                const DataLogSample again = DataLogSample::fromCsvLine(line);
                if (!name.contains(QLatin1Char(',')) && !sample.text.contains(QLatin1Char(',')))
                    FUZZ_CHECK(again.toCsvLine(DataLogSample::nameOfCsvLine(line)) == line);
            },
            [&](qint64 charsRead, qint64 fileSize, int percent) {
                FUZZ_CHECK(percent > lastPercent && percent <= 100);
                FUZZ_CHECK(charsRead >= lastChars && charsRead <= fileSize);
                lastPercent = percent;
                lastChars = charsRead;
            });
    }
    FUZZ_CHECK(done);
    FUZZ_CHECK(load.charsRead == load.fileSize && load.fileSize == recording.size());
    FUZZ_CHECK(lines <= recording.count('\n') + 1);
    load.close();

    QDomDocument description;
    QString error;
    if (readCompanionXml(companionXmlPath(path), description, &error))
        FUZZ_CHECK(!description.documentElement().isNull() || companion.trimmed().isEmpty());
    else
        FUZZ_CHECK(!error.isEmpty() && description.documentElement().isNull());
}

void checkPlotConfiguration(const QByteArray &xml)
{
    QDomDocument document;
    if (!parseOutsideXml(document, xml))
        return;
    const PlotConfiguration c = PlotConfiguration::fromDocument(document);
    FUZZ_CHECK(c.cursorPosition >= 0.0 && c.cursorPosition <= PlotConfiguration::kDivisions);
    FUZZ_CHECK(c.yScale.isValid());
    const int index = c.timePerDivisionIndex();
    FUZZ_CHECK(index >= 0 && index < timePerDivisionEntries().size());
    (void)c.axisStart();
    const QString saved = c.panelText();
    const PlotConfiguration again = PlotConfiguration::fromDocument(c.panelDocument());
    FUZZ_CHECK(again.panelText() == saved);
    FUZZ_CHECK(again.curves.size() == c.curves.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int nul = input.indexOf('\0');
    const int second = nul < 0 ? -1 : input.indexOf('\0', nul + 1);
    const QByteArray companion = second < 0 ? QByteArray("<DataLogDescription/>") : input.mid(second + 1);
    checkRecording(nul < 0 ? input : input.left(nul), companion);
    if (nul >= 0)
        checkPlotConfiguration(second < 0 ? input.mid(nul + 1) : input.mid(nul + 1, second - nul - 1));
    return 0;
}
