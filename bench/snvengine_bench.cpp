// Sequence text forms, matching and checksums of the serial-terminal engine.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "serialterm/core/svcorefn.h"
#include "serialterm/engine/clchecksumcalc.h"
#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/programsettings.h"

using snv::ClSequence;

namespace {

// The values 0 to 255 in turn, starting over after 255, so 1024 elements hold each value four
// times.
ClSequence bytes(int n)
{
    ClSequence s;
    for (int i = 0; i < n; ++i)
        s.appendCharacter(i & 0xFF);
    return s;
}

} // namespace

// Reading a HEX text of 1024 values with blank separators.
static void BM_ParseHex1024(benchmark::State &state)
{
    // The text comes from the engine's own writer, outside the timed loop, so only the parsing is
    // measured.
    const std::string text = bytes(1024).getSeqRepresentation(1, true);
    ClSequence s;
    for (auto _ : state) {
        s.parseText(1, text, 4096);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ParseHex1024);

// A mixed line (special characters): every token read with its bounds.
static void BM_ParseHexMixed1024(benchmark::State &state)
{
    // 1023 bytes and one special element make 1024 again, so the rate compares directly with
    // BM_ParseHex1024. The one negative value is enough to make the line a mixed one.
    ClSequence src = bytes(1023);
    src.appendCharacter(-63);
    const std::string text = src.getSeqRepresentation(1, true);
    ClSequence s;
    for (auto _ : state) {
        s.parseText(1, text, 4096);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ParseHexMixed1024);

static void BM_WriteHex1024(benchmark::State &state)
{
    const ClSequence s = bytes(1024);
    // Building and freeing the returned string are both part of the measured time.
    for (auto _ : state)
        benchmark::DoNotOptimize(s.getSeqRepresentation(1, true));
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_WriteHex1024);

static void BM_AppendCharacter(benchmark::State &state)
{
    ClSequence s;
    for (auto _ : state) {
        // Clearing is timed too, but it happens once for 4096 appended characters.
        s.clear();
        for (int i = 0; i < 4096; ++i)
            s.appendCharacter(i & 0xFF);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_AppendCharacter);

// One received character against a pattern with an optional wildcard.
static void BM_CharacterMatching(benchmark::State &state)
{
    ClSequence pattern;
    for (int v : {int('O'), int('K'), -35, 13, 10})
        pattern.appendCharacter(v);
    pattern.setNumOfCursors(2);
    // Holds the pattern in both forms, with one character between "OK" and the line end and with
    // none, among characters that do not fit.
    const std::string input = "xxOK!\r\nOK\r\nyyy";
    size_t i = 0;
    for (auto _ : state) {
        // The matching state stays in cursor 0 from call to call. After a full match it is set
        // back to the start, so the next occurrence is looked for afresh.
        if (pattern.characterMatching(0, static_cast<unsigned char>(input[i])))
            pattern.setCursors(0, 0);
        i = (i + 1) % input.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CharacterMatching);

static void BM_Crc32Over1024(benchmark::State &state)
{
    const ClSequence s = bytes(1024);
    const snv::ClChecksumCalc calc(&libCalcCRC);
    // The checksum is chosen by name in each call, so whatever that selection costs is included.
    for (auto _ : state)
        benchmark::DoNotOptimize(calc.calc(s, 0, -1, "CRC-32"));
    state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Crc32Over1024);

// Loading an options file of the largest size taken (1 MiB: its keys
// behind about 50,000 small elements on lines of 4000 bytes): one pass over
// the text for all keys.
static void BM_LoadOptionsFileAtTheSizeBound(benchmark::State &state)
{
    char folder[] = "/tmp/snvoptionsbenchXXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/big.xml";
    {
        std::string text = "<?xml version=\"1.0\"?>\r\n<Sernova><Options><Communication><CommType>1</CommType>";
        const std::string tail = "</Communication></Options></Sernova>\r\n";
        std::string pad;
        // Each element has 21 characters, so the loop stops at 190 of them, 3990 characters; with
        // the line end a line has 3992.
        while (pad.size() < 3980)
            pad += "<Pad>0123456789</Pad>";
        pad += "\r\n";
        // The tail is counted in, so the finished file never exceeds the bound and stays less than
        // one line below it. With 1,048,576 bytes that makes 262 lines, or 49,780 elements.
        while (int64_t(text.size() + pad.size() + tail.size()) <= snv::ProgramSettings::kMaxOptionsFileBytes)
            text += pad;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is first loaded.
        std::ofstream(path, std::ios::binary) << text << tail;
    }
    snv::ProgramSettings options;
    for (auto _ : state) {
        // Leaves the loop with break, not return, so that the file and folder are still removed
        // below.
        if (!options.loadProgramOptions(path)) {
            state.SkipWithError("not loaded");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * snv::ProgramSettings::kMaxOptionsFileBytes);
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}
BENCHMARK(BM_LoadOptionsFileAtTheSizeBound)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
