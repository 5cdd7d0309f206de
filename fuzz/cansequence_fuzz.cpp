// Whole send sequences played as the CAN interface module plays them: the
// same player, one step per module cycle, with every frame it sends coming
// back in the next cycle as the adapter's echo and as the simulator's
// answer. No real time passes: the clock moves one loop period per cycle.
// A text holding a NUL byte gives the play script before it and the
// sequence after it.
//
// What a user would do stands in for the rest: a line the player stays on
// for long (a delay of 0, a wait nothing answers) is skipped, a script
// that runs long is stopped, and a play that loops for ever ends after
// MaxCycles cycles.
//
// Every frame sent is a whole frame record with a frame line; every line
// reported and the current line lie inside the sequence; the play ends
// only past its last line.
#include "fuzz/fuzzsupport.h"

#include "can/frame/canframe.h"
#include "can/sequence/cansequenceplayer.h"

#include <QVector>

#include <utility>

namespace {

constexpr int MaxCycles = 1000;
constexpr qint64 CycleMs = 5; // the module's loop period while playing
constexpr int StuckCycles = 60; // 300 ms on one line
constexpr int CancelCheckMs = 20;

// The frame line without its time stamp, as the player is offered it.
QString frameLine(const QByteArray &bytes)
{
    QString text;
    FUZZ_CHECK(canFrameToText(bytes, text));
    return text.section(QLatin1Char(','), 0, 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int nul = input.indexOf('\0');
    const QString playScript = nul < 0 ? QString() : QString::fromUtf8(input.left(nul));
    const QString sequence = QString::fromUtf8(nul < 0 ? input : input.mid(nul + 1));

    qint64 clock = 0;
    QVector<QByteArray> sent;
    int lineCount = 0;
    CanSequencePlayer::Hooks hooks;
    hooks.sendFrame = [&sent](const QByteArray &bytes) {
        FUZZ_CHECK(bytes.size() == CanFrame::RecordSize);
        sent.append(bytes);
    };
    hooks.reportLine = [&lineCount](int line) { FUZZ_CHECK(line >= 0 && line < lineCount); };
    hooks.cancelRequested = [] { return true; };
    hooks.clockMs = [&clock] { return clock; };

    CanSequencePlayer player(hooks, CancelCheckMs);
    player.runScript(playScript);
    if (player.cancelled())
        return 0;
    player.start(sequence);
    lineCount = player.lineCount();
    FUZZ_CHECK(lineCount == sequence.count(QLatin1Char('\n')) + 1);

    int serial = 0;
    int stuck = 0;
    int lastLine = -1;
    for (int cycle = 0; cycle < MaxCycles; ++cycle) {
        // The routing pass before the step: last cycle's frames come back.
        const QVector<QByteArray> frames = std::exchange(sent, {});
        for (const QByteArray &bytes : frames) {
            player.matchFrame(frameLine(bytes));
            player.matchFrame(frameLine(canFrameSimulatedAnswer(bytes, quint8(++serial))));
        }
        if (!player.step()) {
            FUZZ_CHECK(player.currentLine() >= lineCount);
            break;
        }
        if (player.cancelled())
            break; // stopped
        FUZZ_CHECK(player.currentLine() >= 0 && player.currentLine() <= lineCount);
        FUZZ_CHECK(player.loopDepth() <= cycle + 1);
        clock += CycleMs;

        stuck = player.currentLine() == lastLine ? stuck + 1 : 0;
        lastLine = player.currentLine();
        if (stuck >= StuckCycles) {
            stuck = 0;
            if (!player.skip())
                break; // nothing after it: stopped
            FUZZ_CHECK(!player.waiting());
        }
    }
    return 0;
}
