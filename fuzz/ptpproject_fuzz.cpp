// Serial-terminal project files (".ptp", versions 1 to 8) read by the
// engine, as the automation object's OpenProject does: the bytes are the
// file. Whatever it holds, both sequence lists stay within their capacity
// with a fresh spare entry after the last one in use, every sequence can be
// shown, and a new project
// empties both lists again.
#include "fuzz/fuzzsupport.h"
#include "fuzz/snvfuzzhost.h"

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvengine.h"

#include <QTemporaryDir>

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Settings the engine keeps per user stay in memory here.
    TorkwinFuzz::useSnvMemoryHost();
    // The engine of the fuzzing thread, never bound: nothing is opened.
    static snv::SnvEngine engine;
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const std::string path = dir.path().toStdString() + "/fuzz.ptp";
    {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(file);
        FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
        FUZZ_CHECK(std::fclose(file) == 0);
    }

    snv::modSequenceManagement &lists = engine.lists;
    engine.project.newProject();
    (void)engine.project.openProjectFile(path);

    const int capacity = lists.listSize();
    FUZZ_CHECK(lists.sendCount() >= 0 && lists.sendCount() < capacity);
    FUZZ_CHECK(lists.receiveCount() >= 0 && lists.receiveCount() < capacity);
    FUZZ_CHECK(int(lists.sendList().size()) >= lists.sendCount() + 1);
    FUZZ_CHECK(int(lists.receiveList().size()) >= lists.receiveCount() + 1);
    for (int i = 0; i < lists.sendCount(); ++i) {
        const snv::SendSequenceRecord &entry = lists.sendList().at(size_t(i));
        FUZZ_CHECK(entry.sequence.size() >= 0);
        (void)entry.sequence.getSeqRepresentation(snv::RepHex, true);
    }
    for (int i = 0; i < lists.receiveCount(); ++i) {
        const snv::ReceiveSequenceRecord &entry = lists.receiveList().at(size_t(i));
        (void)entry.sequence.getSeqRepresentation(snv::RepHex, true);
    }
    FUZZ_CHECK(lists.sendList().at(size_t(lists.sendCount())).sequence.size() == 0);
    FUZZ_CHECK(lists.receiveList().at(size_t(lists.receiveCount())).sequence.size() == 0);

    engine.project.newProject();
    FUZZ_CHECK(lists.sendCount() == 0 && lists.receiveCount() == 0);
    return 0;
}
