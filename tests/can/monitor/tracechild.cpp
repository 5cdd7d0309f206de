// A monitor panel recording a trace in a process of its own, for the test
// that kills it:
//   monitor_trace_child <trace file> <frames per batch>
// Records into the file and feeds numbered frames batch after batch; once
// the last frame of a batch is in the file it prints "batch <n>" and feeds
// the next batch, until it is killed.
#include "app/prompt/torkscriptedprompt.h"
#include "can/frame/canframe.h"
#include "can/monitor/torkcontentcanmonitor.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QThread>

#include <cstdio>

namespace {

bool fileEndsWithFrame(const QString &path, int number)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = '\n' + QByteArray::number(number) + '\t';
    const qint64 size = file.size();
    file.seek(qMax<qint64>(0, size - 4096));
    return file.read(4096).contains(wanted);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: monitor_trace_child <trace file> <frames per batch>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int perBatch = QByteArray(argv[2]).toInt();
    // A failure would show a box; here it is answered and the child ends.
    TorkScriptedPrompt prompt;
    prompt.install();

    TorkContentCanmonitor panel;
    panel.findChild<QLineEdit *>(QStringLiteral("lineEditTracefile"))->setText(path);
    panel.findChild<QAction *>(QStringLiteral("actionRecord"))->trigger();
    if (!panel.isTracing()) {
        std::fprintf(stderr, "not recording\n");
        return 1;
    }

    int number = 0;
    for (int batch = 1;; ++batch) {
        for (int i = 0; i < perBatch; ++i) {
            ++number;
            CanFrameRecord record;
            record.id = 0x181;
            record.flags = CanFrame::FlagStandard;
            record.length = 4;
            for (int b = 0; b < 4; ++b)
                record.data[b] = quint8(number >> (8 * b));
            QByteArray bytes;
            canFrameRecordToBytes(record, bytes);
            panel.msgIn(TorkMessage(TM_CAN_FRAME, TS_INFO, bytes));
        }
        while (!fileEndsWithFrame(path, number)) {
            if (!panel.isTracing()) {
                std::fprintf(stderr, "recording stopped\n");
                return 1;
            }
            app.processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        std::printf("batch %d\n", batch);
        std::fflush(stdout);
    }
}
