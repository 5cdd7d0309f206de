// The CAN monitor panel under a busy bus: how many frames per second it
// absorbs with its table at the 20000-row cap, and how long the GUI thread
// is blocked at once. One round is what 400 ms of a 100,000 frames/s bus
// bring: 40,000 frames through the panel's message input, then the model's
// refresh and a paint of the shown panel.
//   build/bench-bin/bench_canmonitor
// Counters: frames/s (absorbed), busy_at_100k (share of the GUI thread's
// time the frames of a 100,000 frames/s bus take; below 1 it keeps up),
// refresh_ms_max (the longest refresh and paint, the panel's pause).
#include "app/prompt/torkscriptedprompt.h"
#include "can/frame/canframe.h"
#include "can/monitor/torkcanmonfilterproxy.h"
#include "can/monitor/torkcontentcanmonitor.h"
#include "can/monitor/torkmonitortablemodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "widgetbenchmain.h"

#include <vector>

namespace {

constexpr int FramesPerRound = 40000; // 400 ms at 100,000 frames/s

std::vector<TorkMessage> busFrames()
{
    std::vector<TorkMessage> out;
    out.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        CanFrameRecord r;
        r.id = quint32(0x181 + i % 32);
        r.flags = CanFrame::FlagStandard | CanFrame::FlagStampValid;
        r.stampKind = CanFrame::Stamp16Ms;
        r.stamp = quint32(i);
        r.length = 8;
        for (int b = 0; b < 8; ++b)
            r.data[b] = quint8(i * 7 + b);
        QByteArray bytes;
        canFrameRecordToBytes(r, bytes);
        out.emplace_back(TM_CAN_FRAME, i % 10 == 0 ? TS_ANSWER : TS_INFO, bytes);
    }
    return out;
}

// range(0): 1 records a trace file; range(1): 1 filters (id=181-18f);
// range(2): 1 delivers every frame as a queued call, as the module's frames
// reach the panel in the program, 0 calls the input directly.
void BM_MonitorAbsorb(benchmark::State &state)
{
    TorkScriptedPrompt prompt;
    prompt.install();
    QTemporaryDir dir;
    TorkContentCanmonitor panel;
    panel.resize(900, 700);
    panel.show();
    QApplication::processEvents();
    if (state.range(0)) {
        panel.findChild<QLineEdit *>(QStringLiteral("lineEditTracefile"))
            ->setText(dir.filePath(QStringLiteral("bench.txt")));
        panel.findChild<QAction *>(QStringLiteral("actionRecord"))->trigger();
        if (!panel.isTracing()) {
            state.SkipWithError("cannot record");
            return;
        }
    }
    if (state.range(1)) {
        panel.findChild<QAction *>(QStringLiteral("actionFind"))->trigger();
        panel.findChild<QComboBox *>(QStringLiteral("comboBoxFilter"))->setEditText(QStringLiteral("id=181-18f"));
        panel.filterProxy()->setFilter(QStringLiteral("id=181-18f"));
        panel.filterProxy()->setActive(true);
    }
    const std::vector<TorkMessage> frames = busFrames();
    TorkMonitorTableModel *model = panel.tableModel();
    const auto round = [&](qint64 *refreshNs) {
        if (state.range(2)) {
            for (int i = 0; i < FramesPerRound; ++i)
                QMetaObject::invokeMethod(&panel, "msgIn", Qt::QueuedConnection,
                                          Q_ARG(TorkMessage, frames[size_t(i) % frames.size()]));
            QApplication::processEvents();
        } else {
            for (int i = 0; i < FramesPerRound; ++i)
                panel.msgIn(frames[size_t(i) % frames.size()]);
        }
        QElapsedTimer refresh;
        refresh.start();
        model->update();
        panel.repaint();
        QApplication::processEvents();
        *refreshNs = refresh.nsecsElapsed();
    };
    // The table at its cap first.
    qint64 ignored = 0;
    round(&ignored);

    qint64 frameCount = 0;
    qint64 refreshMax = 0;
    QElapsedTimer total;
    total.start();
    for (auto _ : state) {
        qint64 refreshNs = 0;
        round(&refreshNs);
        refreshMax = std::max(refreshMax, refreshNs);
        frameCount += FramesPerRound;
    }
    const double seconds = double(total.nsecsElapsed()) * 1e-9;
    if (model->rowCount() != TorkMonitorTableModel::MaxRows)
        state.SkipWithError("the table is not at its cap");
    state.counters["frames/s"] = double(frameCount) / seconds;
    state.counters["busy_at_100k"] = 100000.0 / (double(frameCount) / seconds);
    state.counters["refresh_ms_max"] = double(refreshMax) * 1e-6;
    state.SetItemsProcessed(frameCount);
}
BENCHMARK(BM_MonitorAbsorb)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"trace", "filter", "queued"})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, false);
}
