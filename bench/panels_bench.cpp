// Panels under a stream of module messages: log lines into the default
// panel's list (bounded to 40000 lines), property values into bound
// widgets (changed and unchanged), and status notices.
#include "app/panel/torkcontentdefault.h"
#include "app/panel/torkpanel.h"
#include "core/torkmessage.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <benchmark/benchmark.h>

#include "widgetbenchmain.h"

namespace {

// The empty processIn adds no work of its own, so the property benchmark measures the base panel's
// handling of bound widgets.
class SinkPanel : public TorkPanel
{
public:
    void processIn(TorkMessage) override {}
};

} // namespace

static void BM_DefaultPanelLogLine(benchmark::State &state)
{
    // The library may call this function several times with growing iteration counts, and each
    // call starts with a new panel. The average therefore mixes two phases: of 100000 messages,
    // the first 40000 lines fit within the bound and the rest meet a full list.
    TorkContentDefault panel;
    const TorkMessage line(TM_LOGTEXT, TS_INFO, QStringLiteral("581h,8,43 00 10 00 92 01 02 00 from the drive"));
    for (auto _ : state)
        panel.msgIn(line);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultPanelLogLine);

static void BM_DefaultPanelInfoText(benchmark::State &state)
{
    TorkContentDefault panel;
    const TorkMessage info(TM_INFOTEXT, TS_INFO, QStringLiteral("Drive ready, position 12345"));
    for (auto _ : state)
        panel.msgIn(info);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultPanelInfoText);

static void BM_PropertyValueToFourWidgets(benchmark::State &state)
{
    SinkPanel panel;
    auto *edit = new QLineEdit(&panel);
    auto *slider = new QSlider(&panel);
    // QSlider's default maximum is 99, which would clamp both 3000 and 4000 to 99 and leave the
    // slider unmoved by a changing value.
    slider->setRange(0, 100000);
    auto *box = new QComboBox(&panel);
    // The entries run from 0 to 19000 in steps of 1000, so 3000 is at index 3 and 4000 at index 4.
    for (int i = 0; i < 20; ++i)
        box->addItem(QString::number(i * 1000));
    auto *label = new QLabel(&panel);
    panel.bindLineEdit(QStringLiteral("Speed"), edit, 0, true);
    panel.bindSlider(QStringLiteral("Speed"), slider, 0, true);
    panel.bindComboBox(QStringLiteral("Speed"), box, true);
    panel.bindLabel(QStringLiteral("Speed"), label, 0);
    const bool changing = state.range(0) != 0;
    const TorkMessage a(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("Speed=3000"));
    const TorkMessage b(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("Speed=4000"));
    bool flip = false;
    for (auto _ : state) {
        // With Arg(1) the messages go a, b, a, b; with Arg(0) it is a each time. flip toggles in
        // both cases, so the loop bookkeeping is the same.
        panel.msgIn(changing && flip ? b : a);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(changing ? "changing value" : "same value");
}
BENCHMARK(BM_PropertyValueToFourWidgets)->Arg(1)->Arg(0);

static void BM_DefaultPanelStatus(benchmark::State &state)
{
    TorkContentDefault panel;
    const TorkMessage a(TM_STATUS, TS_INFO, 1);
    const TorkMessage b(TM_STATUS, TS_INFO, 1500);
    bool flip = false;
    for (auto _ : state) {
        panel.msgIn(flip ? b : a);
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultPanelStatus);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
