// Received data against a project's receive sequences, the path every byte
// from a serial port, socket or pipe takes through the serial-terminal
// engine. The input up to its first NUL byte is a project file (".ptp"
// text; a small built-in project with plain, wildcard and silence
// sequences when there is no NUL); the rest is a series of received
// records: a header byte (bit 0 the direction, the other bits the 10-ms
// steps of time before the record), a length byte, then that many data
// bytes; a length of 0 is a time tick with no data. Invariants: every
// counter stays within its range, the comment ring within its slots, and
// every sequence's comment can be expanded at any point.
#include "fuzz/fuzzsupport.h"
#include "fuzz/snvfuzzhost.h"

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvengine.h"

#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kProject[] = "VERSION\r\n8\r\n"
                        "RECEIVE\r\n0\r\nOK\r\n4F 4B\r\n-1\r\n1\r\nCOMMENT ok %_C\r\n0\r\n1\r\n0\r\n0\r\n"
                        "RECEIVE\r\n1\r\nAny\r\n3C ?? ?? 3E\r\n-1\r\n1\r\nCOMMENT any\r\n0\r\n1\r\n0\r\n0\r\n";

// Patterns with function characters, added to whatever the project holds:
// a silence after a character, a silence alone, and markers.
void addFunctionSequences(snv::modSequenceManagement &lists)
{
    const std::vector<std::vector<int16_t>> patterns = {
        {'C', snv::SpecFunctionAmp, 20},
        {snv::SpecFunctionAmp, 5},
        {'D', snv::SpecOptional, snv::SpecFunctionAmp},
        {snv::SpecFunctionPct, 'E'},
        {snv::SpecFunctionExcl, 3, 'F'},
    };
    for (const std::vector<int16_t> &values : patterns) {
        if (!lists.receiveSeq_roomForNew())
            return;
        const int i = lists.receiveCount();
        lists.receiveSeq_ensureIndex(i);
        snv::ReceiveSequenceRecord &r = lists.receiveEntry(i);
        r.name = "function";
        for (int16_t v : values)
            r.sequence.appendCharacter(v);
        r.comment = "function %_C";
    }
}

constexpr int32_t kDayIn10Ms = 8640000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::useSnvMemoryHost();
    // The engine of the fuzzing thread, never bound: nothing is opened.
    static snv::SnvEngine engine;
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t nul = input.find('\0');
    const std::string project = nul == std::string::npos ? std::string(kProject) : input.substr(0, nul);
    const std::string records = nul == std::string::npos ? input : input.substr(nul + 1);

    const std::string path = dir.path().toStdString() + "/fuzz.ptp";
    {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(file);
        FUZZ_CHECK(std::fwrite(project.data(), 1, project.size(), file) == project.size());
        FUZZ_CHECK(std::fclose(file) == 0);
    }
    snv::modSequenceManagement &lists = engine.lists;
    snv::MdCommunication &comm = engine.comm;
    engine.project.newProject();
    (void)engine.project.openProjectFile(path);
    addFunctionSequences(lists);
    comm.prepareReceiveSequences();

    int32_t time = 0;
    size_t at = 0;
    while (at + 2 <= records.size()) {
        const uint8_t header = uint8_t(records[at]);
        const size_t length = uint8_t(records[at + 1]);
        at += 2;
        const int direction = header & 1;
        time = (time + (header >> 1)) % kDayIn10Ms;
        if (length == 0) {
            comm.detectReceiveSequences(snv::SpecFunctionAmp, -1, direction, time);
            continue;
        }
        int16_t previous = -1;
        for (size_t k = 0; k < length && at < records.size(); ++k, ++at) {
            const int16_t c = int16_t(uint8_t(records[at]));
            comm.detectReceiveSequences(c, previous, direction, time);
            previous = c;
        }
        FUZZ_CHECK(comm.commentCount() >= 0 && comm.commentCount() < snv::MdCommunication::kCommentRingSlots);
    }
    for (int i = 0; i < lists.receiveCount(); ++i) {
        const snv::ReceiveSequenceRecord &entry = lists.receiveList().at(size_t(i));
        FUZZ_CHECK(entry.counter >= 0 && entry.counter <= snv::MdCommunication::kMaxCounter);
        (void)comm.expandReceiveComment(i, 0);
        (void)comm.expandReceiveComment(i, 1);
    }
    const std::string comments = comm.takeReceiveComments();
    FUZZ_CHECK(comm.commentCount() == 0);
    (void)comments;
    engine.project.newProject();
    return 0;
}
