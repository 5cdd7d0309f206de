// The object dictionary editor under a Read of many rows: one request per
// line, against a module stand-in that answers each line at once (queued,
// as a module's answers arrive). Measured: rows per second of the whole
// Read, and the time of the one column-resize pass that follows the burst.
// The resize passes made during the burst are counted; they must stay 0.
#include "panels/drive/torkcontentobjedit.h"
#include "panels/drive/torkobjectlistqueue.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Answers each object-list line with a value, as soon as the event loop
// hands it over.
class ModuleStandIn : public QObject
{
public:
    explicit ModuleStandIn(TorkContentObjEdit *panel) : m_panel(panel)
    {
        connect(panel, &TorkPanel::msgOut, this, &ModuleStandIn::request, Qt::QueuedConnection);
    }

private:
    void request(TorkMessage msg)
    {
        if (msg.type != TM_OBJLIST_READ)
            return;
        TorkMessage answer = msg;
        answer.status = TS_ANSWER;
        QString line = msg.data.toString();
        answer.data = line.replace(QStringLiteral(", #"), QStringLiteral(",%1 #").arg(++m_value));
        m_panel->msgIn(answer);
    }

    TorkContentObjEdit *m_panel;
    int m_value = 0;
};

// A panel whose editor list holds that many unsigned16 objects of node 5.
std::unique_ptr<TorkContentObjEdit> panelWithRows(int rows)
{
    auto panel = std::make_unique<TorkContentObjEdit>();
    panel->resize(1200, 800);
    panel->show();
    panel->editorModel()->setLockedNodeId(QStringLiteral("5"));
    QString xml = QStringLiteral("<CANopenObjectList>");
    for (int r = 0; r < rows; ++r)
        xml += QStringLiteral("<CANopenObject index=\"%1\" subIndex=\"%2\" name=\"Object %3\" objectType=\"7\" "
                              "dataType=\"0006\" accessType=\"rw\"/>")
                   .arg(0x2000 + r / 200, 4, 16, QLatin1Char('0'))
                   .arg(r % 200, 2, 16, QLatin1Char('0'))
                   .arg(r);
    xml += QStringLiteral("</CANopenObjectList>");
    QMimeData mime;
    mime.setText(xml);
    panel->editorModel()->dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex());
    QApplication::processEvents();
    panel->resizeEditorColumns();
    return panel;
}

QAction *readAction(TorkContentObjEdit &panel)
{
    return panel.findChild<QAction *>(QStringLiteral("actionRead"));
}

} // namespace

static void BM_ObjEditRead(benchmark::State &state)
{
    const int rows = int(state.range(0));
    auto panel = panelWithRows(rows);
    ModuleStandIn module(panel.get());
    QAction *read = readAction(*panel);
    int passesDuringBursts = 0;
    for (auto _ : state) {
        const int passes = panel->resizePasses();
        read->trigger();
        while (read->isChecked())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        passesDuringBursts += panel->resizePasses() - passes;
        state.PauseTiming();
        panel->findChild<QAction *>(QStringLiteral("actionRead"))->setChecked(false);
        panel->resizeEditorColumns(); // the pass the timer would make
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations() * rows), benchmark::Counter::kIsRate);
    state.counters["resize passes during the burst"] = passesDuringBursts;
}
BENCHMARK(BM_ObjEditRead)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one pass after a burst: every standard column, sized to 1000 rows.
static void BM_ObjEditResizeColumnsAfterRead(benchmark::State &state)
{
    const int rows = int(state.range(0));
    auto panel = panelWithRows(rows);
    ModuleStandIn module(panel.get());
    QAction *read = readAction(*panel);
    read->trigger();
    while (read->isChecked())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (auto _ : state) {
        state.PauseTiming();
        panel->addResizeColumns(panel->standardResizeColumns());
        state.ResumeTiming();
        panel->resizeEditorColumns();
    }
    state.SetLabel("one pass over the columns Name, Value, Default, Status");
}
BENCHMARK(BM_ObjEditResizeColumnsAfterRead)->Arg(1000)->Unit(benchmark::kMillisecond);
