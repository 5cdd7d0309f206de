// Loading the FTDI driver library when it is missing or incomplete: the
// openers answer -2, and the load is not tried again while the process
// lives.
#include <gtest/gtest.h>

#include "serialterm/core/ftdilibrary.h"
#include "serialterm/core/svcorefn.h"

TEST(SioFtdiLoad, UnusableLibraryIsNotRetried)
{
    sio::setFtdiLibraryCandidatesForTests({FTDI_CANDIDATE});
    EXPECT_EQ(-2, libInitFTDIMonitor(0, 1, 0, 9600, 0, 0, 8, 0));
    sio::FtdiLibrary *lib = nullptr;
    EXPECT_EQ(17, sio::getFtdiLibrary(&lib));
    ASSERT_NE(nullptr, lib);
    EXPECT_EQ(FTDI_LOAD_STATE, lib->loadState());
    // Calls through an incomplete binding answer 17 rather than jump.
    void *h = nullptr;
    uint32_t n = 0;
    if (FTDI_LOAD_STATE == 1) {
        // The stand-in lacks the last entry point; those before it were found.
        EXPECT_EQ(0u, lib->open(0, &h));
        EXPECT_EQ(0u, lib->read(h, &n, 1, &n));
        EXPECT_EQ(17u, lib->setUsbParameters(h, 64, 0));
    } else {
        EXPECT_EQ(17u, lib->open(0, &h));
    }

    // A complete library showing up later is not loaded.
    sio::setFtdiLibraryCandidatesForTests({FAKE_FTDI_COMPLETE});
    EXPECT_EQ(-2, libInitFTDIMonitor(0, 1, 0, 9600, 0, 0, 8, 0));
    EXPECT_EQ(1, libCloseFTDIMonitor(1));
}
