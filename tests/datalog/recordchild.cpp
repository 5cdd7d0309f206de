// A data-log recording in a process of its own, for the test that kills it:
//   datalog_record_child <recording file> <samples per batch>
// Records numbered samples batch after batch; once a batch has been
// written it prints "batch <n>" and records the next, until it is killed.
#include "datalog/datalogrecorder.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: datalog_record_child <recording file> <samples per batch>\n");
        return 2;
    }
    const int perBatch = QByteArray(argv[2]).toInt();
    DataLogRecorder recorder;
    if (!recorder.startRecording(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(recorder.errorString()));
        return 1;
    }
    const QDateTime base =
        QDateTime::fromString(QStringLiteral("2024-01-02 03:04:05.000"), DataLogSample::timeFormat());
    int number = 0;
    for (int batch = 1;; ++batch) {
        for (int i = 0; i < perBatch; ++i) {
            ++number;
            DataLogSample sample;
            sample.setValue(base.addMSecs(number), float(number));
            if (!recorder.writeLogLine(QStringLiteral("001.6064h.00h"), sample) && recorder.hasFailed()) {
                std::fprintf(stderr, "%s\n", qPrintable(recorder.errorString()));
                return 1;
            }
        }
        // The logger's cycle: the batch goes out once it is due.
        while (recorder.pendingBytes() > 0) {
            if (!recorder.flushIfDue()) {
                std::fprintf(stderr, "%s\n", qPrintable(recorder.errorString()));
                return 1;
            }
            QThread::msleep(5);
        }
        std::printf("batch %d\n", batch);
        std::fflush(stdout);
    }
}
