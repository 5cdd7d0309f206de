// libSvCoreFn.so through the real loader: what it exports, and what its
// unloading does to ports left open.
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

#include "serialterm/core/svcorefn.h"
#include "support/ptypair.h"

namespace {

std::string libraryPath()
{
    // Without the variable the path is "./libSvCoreFn.so"; the slash makes dlopen take it as a
    // path instead of searching the library directories.
    const char *bin = getenv("TORKWIN_BIN_DIR");
    return std::string(bin ? bin : ".") + "/libSvCoreFn.so";
}

const char *const kExports[] = {
    "libInit",
    "SioTimer",
    "SioDebug",
    "SioResetExt",
    "SioParmsExt",
    "SioBaud",
    "SioDone",
    "SioPutc",
    "SioPuts",
    "SioGetc",
    "SioGets",
    "SioUnGetc",
    "SioDTR",
    "SioRTS",
    "SioCTS",
    "SioDSR",
    "SioRI",
    "SioDCD",
    "SioBrkSig",
    "SioTxClear",
    "SioRxClear",
    "SioTxQue",
    "SioRxQue",
    "SioStatus",
    "SioWinError",
    "libRXQueueWriteBytes",
    "libRXQueueWriteWordsAndTime",
    "libRXQueueRead",
    "libRXQueueStatus",
    "libRXQueueBytes",
    "libRXQueueErase",
    "libTXQueueWrite",
    "libTXQueueStatus",
    "libTXQueueBytes",
    "libTXQueueErase",
    "libPortTXBytes",
    "libInitQueueing",
    "libInitHiresTime",
    "libGetHiresTime",
    "libCalcCRC",
    "libInitFTDIMonitor",
    "libCloseFTDIMonitor",
    "libInitPipeClient",
    "libClosePipeClient",
    "libInitHidDevice",
    "libCloseHidDevice",
    "libInitProMonitor",
    "libCloseProMonitor",
};

} // namespace

TEST(SvCoreFnLibrary, ExportsOnlyItsPlainNames)
{
    // RTLD_NOW resolves the undefined functions at once, so an unmet dependency fails here and not
    // at a later call.
    void *lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << dlerror();
    // EXPECT instead of ASSERT, so one run lists every missing name.
    for (const char *name : kExports)
        EXPECT_NE(nullptr, dlsym(lib, name)) << name;
    // Internals stay inside.
    for (const char *name : {"_ZN3sio4coreEv", "_ZN3sio8TimeBase4initEi", "_ZN3sio11comPortPathB5cxx11Ei",
                             "_ZN3sio7testing16injectLineErrorsEii"})
        EXPECT_EQ(nullptr, dlsym(lib, name)) << name;

    auto version = reinterpret_cast<int (*)()>(dlsym(lib, "libInit"));
    ASSERT_NE(nullptr, version);
    EXPECT_EQ(0x00020201, version());
    auto crc =
        reinterpret_cast<int (*)(int, int, int, int, int, int, const int16_t *, int, int)>(dlsym(lib, "libCalcCRC"));
    // The text "123456789" is the usual CRC check input, and CRC-32 gives 0xCBF43926 for it. The 0
    // and 8 are the first and last index of the nine values.
    const int16_t data[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(int(0xCBF43926u), crc(32, 0x04C11DB7, -1, -1, 1, 1, data, 0, 8));
    dlclose(lib);
}

TEST(SvCoreFnLibrary, UnloadingClosesOpenPortsAndRestoresTheirSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set before the library is loaded, so the folder is in place whenever the library looks for
    // it.
    setenv("TORKWIN_SERIAL_DIR", dir.path().toLocal8Bit().constData(), 1);
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    ASSERT_TRUE(pty.linkAs(dir.path().toStdString(), "COM1"));
    // Both flags are switched on beforehand so that a restore can be told from a port left as the
    // library set it.
    termios cooked = pty.slaveSettings();
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_TRUE(pty.setSlaveSettings(cooked));

    // The second round loads the library anew and needs the port the first round left open.
    for (int round = 0; round < 2; ++round) {
        void *lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, lib) << dlerror();
        // decltype takes the signature from the header without evaluating the name, so the test
        // needs no link to the function itself.
        auto open = reinterpret_cast<decltype(&SioResetExt)>(dlsym(lib, "SioResetExt"));
        auto queueing = reinterpret_cast<decltype(&libInitQueueing)>(dlsym(lib, "libInitQueueing"));
        ASSERT_NE(nullptr, open);
        ASSERT_NE(nullptr, queueing);
        // Opens again after the previous library let go of the port.
        ASSERT_EQ(0, open(0, 4096, 4096, 38400, 0, 0, 8, 0, 0)) << "round " << round;
        EXPECT_EQ(0, queueing(0, 1, 0, 0));
        // Shows that opening did change the line mode; otherwise the checks after unloading would
        // prove nothing.
        EXPECT_FALSE(pty.slaveSettings().c_lflag & ICANON);

        // SioDone is deliberately not called: unloading alone has to close the port.
        ASSERT_EQ(0, dlclose(lib));
        // Really gone, not merely released.
        EXPECT_EQ(nullptr, dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD));
        // Read afresh from the pty, which outlives the library.
        const termios after = pty.slaveSettings();
        EXPECT_TRUE(after.c_lflag & ICANON);
        EXPECT_TRUE(after.c_lflag & ECHO);
    }
    unsetenv("TORKWIN_SERIAL_DIR");
}
