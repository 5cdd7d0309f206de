// A communication log in a process of its own, for the test that kills it:
//   snv_log_child <program folder> <log base path> <comments per batch>
// Logs numbered comments ("line 000001") batch after batch through the
// automation library of the program folder; once a batch is written and
// the engine has run for longer than its flush interval, it prints
// "batch <n>" and writes the next, until it is killed.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "serialterm/engine/isnv.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: snv_log_child <program folder> <log base path> <comments per batch>\n");
        return 2;
    }
    const std::string library = std::string(argv[1]) + "/" + snv::kSnvLibraryFile;
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto create = reinterpret_cast<snv::SnvCreateObjectFunction>(dlsym(handle, snv::kSnvFactoryName));
    snv::ISnv *o = nullptr;
    if (!create || create(snv::kSnvProgId, &o) != snv::S_OK || !o)
        return 1;
    const int perBatch = std::atoi(argv[3]);
    int32_t error = 0;
    if (o->StartLogging(argv[2], snv::VARIANT_FALSE, "A", snv::VARIANT_FALSE, snv::VARIANT_FALSE, snv::VARIANT_TRUE)
            != snv::S_OK
        || o->GetSernovaErrorNo(&error) != snv::S_OK || error != 0) {
        std::fprintf(stderr, "logging did not start\n");
        return 1;
    }
    int number = 0;
    for (int batch = 1;; ++batch) {
        for (int i = 0; i < perBatch; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "line %06d", ++number);
            o->AddComment(text, snv::VARIANT_FALSE, snv::VARIANT_TRUE);
        }
        // The engine runs its flush timers while it pauses.
        o->Pause(600);
        std::printf("batch %d\n", batch);
        std::fflush(stdout);
    }
}
