// Log playback of the automation object over arbitrary files. The first
// byte picks the log's name (HEX, decimal, binary text or HTML) and the
// direction; the rest is the file. Every block is replayed at a fixed
// interval of 1 ms onto a pty whose far end is drained all the time, so no
// input can make the replay wait long. The stamp reader runs over the text
// before every "[" on its own. Invariants: the member never fails with an
// HRESULT, leaves the error state clear or with a message, and a stamp
// that reads has a valid time of day and milliseconds below 1000.
#include "fuzz/fuzzsupport.h"

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "serialterm/engine/moddllsupport.h"
#include "serialterm/engine/snv.h"
#include "serialterm/engine/snvengine.h"

namespace {

std::string programFolder()
{
    if (const char *dir = std::getenv("TORKWIN_BIN_DIR"))
        return dir;
    // Beside the fuzz or test executables: the build's program folder.
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/')) + "/../bin";
}

struct Rig {
    std::string folder;
    snv::SNV *object = nullptr;
    int master = -1;

    Rig()
    {
        char dir[] = "/tmp/torkwin-playback-fuzz-XXXXXX";
        folder = mkdtemp(dir) ? dir : "/tmp";
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("TORKWIN_SERIAL_DIR", folder.c_str(), 1);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            std::abort();
        const std::string slave = ptsname(master);
        if (symlink(slave.c_str(), (folder + "/COM1").c_str()) != 0)
            std::abort();
        // The far end reads everything, so sending never blocks.
        std::thread([fd = master] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
        }).detach();
        snv::setCoreLibraryFolder(programFolder());
        object = new snv::SNV();
        snv::SnvEngine &e = snv::SnvEngine::current();
        e.options.CommChannelA = "COM1";
        e.options.CommType = 0;
        e.options.applyCommunicationSettings();
        if (object->StartCommunication() != snv::S_OK || e.comm.stopped()) {
            std::fprintf(stderr, "communication does not start: %s\n", e.comm.engineErrorText().c_str());
            std::abort();
        }
    }

    // The folder holds only the port link and the logs: it goes with the
    // process (the link itself is removed, never what it points at).
    ~Rig()
    {
        if (folder != "/tmp") {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig rig;
    if (size == 0)
        return 0;
    static const char *const names[] = {"log_hex.txt", "log_dec.txt", "log_bin.txt", "log_hex.htm"};
    static const char *const directions[] = {"", "TX", "RX", " tx "};
    const std::string path = rig.folder + "/" + names[data[0] & 3];
    const std::string content(reinterpret_cast<const char *>(data) + 1, size - 1);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
    }

    for (size_t at = content.find('['); at != std::string::npos; at = content.find('[', at + 1)) {
        snv::SnvStamp stamp;
        if (snv::parseLogTimeStamp(content.substr(at >= 65 ? at - 65 : 0, at >= 65 ? 65 : at), stamp)) {
            FUZZ_CHECK(stamp.milliseconds >= 0 && stamp.milliseconds < 1000);
            FUZZ_CHECK(stamp.date.hour >= 0 && stamp.date.hour < 24);
            FUZZ_CHECK(stamp.date.minute >= 0 && stamp.date.minute < 60);
            FUZZ_CHECK(stamp.date.second >= 0 && stamp.date.second < 60);
        }
    }

    FUZZ_CHECK(rig.object->PlaybackLogFile(path.c_str(), directions[(data[0] >> 2) & 3], 1) == snv::S_OK);
    int32_t number = -1;
    FUZZ_CHECK(rig.object->GetSernovaErrorNo(&number) == snv::S_OK);
    FUZZ_CHECK(number == 0 || number == snv::SNV_E_USER);
    FUZZ_CHECK(!snv::SnvEngine::current().comm.stopped());
    return 0;
}
