// The engine's binding to the core library, its clock and its status texts:
// versions and missing pieces through small stand-ins of the core library
// loaded by the real binding, the shipped library from the program folder.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "serialterm/engine/engineclock.h"
#include "serialterm/engine/moddllsupport.h"
#include "serialterm/engine/modftdisupport.h"
#include "snvchanneltesting.h"

using snv::EngineClock;
using snv::modDLLSupport;
using snvtest::FakeSvCore;

namespace {

// SNV_CORE_EXPORTS applies the helper macro to each export name, so an export added to that list
// is checked here without a change.
bool tableComplete(const snv::SvCoreFunctions &f)
{
    bool all = true;
#define SNV_TEST_PRESENT(name) all = all && f.name != nullptr;
    SNV_CORE_EXPORTS(SNV_TEST_PRESENT)
#undef SNV_TEST_PRESENT
    return all;
}

// Not the negation of tableComplete: a table filled in part fails both, which is how a bind that
// stops halfway would show.
bool tableEmpty(const snv::SvCoreFunctions &f)
{
    bool none = true;
#define SNV_TEST_ABSENT(name) none = none && f.name == nullptr;
    SNV_CORE_EXPORTS(SNV_TEST_ABSENT)
#undef SNV_TEST_ABSENT
    return none;
}

} // namespace

TEST(SnvBinding, ShippedLibraryFromTheProgramFolderBindsEveryExport)
{
    modDLLSupport core;
    ASSERT_TRUE(core.bindCoreLibrary({snvtest::programFolder()})) << core.coreLibraryErrorText();
    EXPECT_TRUE(core.coreLibraryOk());
    EXPECT_EQ("", core.coreLibraryErrorText());
    EXPECT_EQ(modDLLSupport::LoadComplete, core.loadState());
    EXPECT_EQ(snvtest::programFolder() + "/libSvCoreFn.so", core.libraryPath());
    EXPECT_TRUE(tableComplete(core.fn()));
    SioSystemTime t{};
    core.getHiresTime(t);
    EXPECT_GE(t.year, 2020);
}

TEST(SnvBinding, VersionsOfTheTwoTwoSeriesFromBuildOneAreAccepted)
{
    FakeSvCore fake;
    ASSERT_TRUE(fake.valid());
    // The low three bytes are major, minor and build: 0x00020201 is V2.2.1. The top byte is
    // ignored when accepting, so 0xFF020201 passes. Build 0, a higher minor number or a lower
    // major number is refused.
    const struct {
        uint32_t version;
        const char *shownAs; // empty when accepted
    } cases[] = {
        {0x00020201u, ""},       {0x000202FFu, ""},       {0xFF020201u, ""},
        {0x00020200u, "V2.2.0"}, {0x00020301u, "V2.3.1"}, {0x00010201u, "V1.2.1"},
    };
    for (const auto &c : cases) {
        // Set before binding, because the version is checked during the bind; each case takes a
        // new modDLLSupport so no earlier result carries over.
        fake.setVersion(int(c.version));
        modDLLSupport core;
        const bool ok = core.bindCoreLibrary({snvtest::fakeCoreFolder()});
        if (*c.shownAs == '\0') {
            EXPECT_TRUE(ok) << std::hex << c.version;
            EXPECT_EQ("", core.coreLibraryErrorText());
            EXPECT_TRUE(tableComplete(core.fn()));
        } else {
            EXPECT_FALSE(ok) << std::hex << c.version;
            EXPECT_EQ(std::string("Wrong version of 'libSvCoreFn.so'. Required version is V2.2.1, but the file has ")
                          + c.shownAs + ".",
                      core.coreLibraryErrorText());
            // Nothing of a refused library is called.
            EXPECT_TRUE(tableEmpty(core.fn()));
        }
    }
    // Binding initialises the library and its internal time base.
    fake.clearLog();
    modDLLSupport core;
    core.bindCoreLibrary({snvtest::fakeCoreFolder()});
    EXPECT_EQ(1u, fake.calls("libInit").size());
    EXPECT_EQ(std::vector<std::string>({"libInitHiresTime(0)"}), fake.calls("libInitHiresTime"));
}

TEST(SnvBinding, MissingLibraryOrExportGivesTheCouldNotFindText)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    modDLLSupport none;
    EXPECT_FALSE(none.bindCoreLibrary({empty.path().toStdString()}));
    EXPECT_EQ("Could not find 'libSvCoreFn.so'", none.coreLibraryErrorText());
    EXPECT_EQ(modDLLSupport::LoadLibraryMissing, none.loadState());
    EXPECT_TRUE(tableEmpty(none.fn()));

    modDLLSupport incomplete;
    EXPECT_FALSE(incomplete.bindCoreLibrary({snvtest::fakeCoreFolder(false)}));
    EXPECT_EQ("Could not find 'libSvCoreFn.so'", incomplete.coreLibraryErrorText());
    EXPECT_EQ(modDLLSupport::LoadExportMissing, incomplete.loadState());
    EXPECT_TRUE(tableEmpty(incomplete.fn()));
}

TEST(SnvBinding, NeverFromTheCurrentFolderNorTheSearchPath)
{
    // A project folder (the current folder) holding its own library, and
    // folders given relative: none of them counts.
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    // The current folder belongs to the whole process, so the checks that follow use EXPECT, which
    // goes on after a failure, and the old folder is restored for later tests.
    ASSERT_EQ(0, chdir(snvtest::fakeCoreFolder().c_str()));
    setenv("LD_LIBRARY_PATH", snvtest::fakeCoreFolder().c_str(), 1);
    modDLLSupport core;
    // "." names the folder just made current, where a loadable library lies, so the bind can fail
    // only by refusing relative folders.
    EXPECT_FALSE(core.bindCoreLibrary({".", "", "fakesvcorefn-complete"}));
    EXPECT_EQ("Could not find 'libSvCoreFn.so'", core.coreLibraryErrorText());
    unsetenv("LD_LIBRARY_PATH");
    ASSERT_EQ(0, chdir(previous));
}

TEST(SnvBinding, LooksBesideItselfFirstThenBesideTheExecutable)
{
    // The engine is linked into this test program: its own folder and the
    // executable's are the same, tests-bin, which holds no core library.
    const std::vector<std::string> own = snv::coreLibraryFolders();
    // Equal folders are listed once, so one entry stands for both places.
    ASSERT_EQ(1u, own.size());
    EXPECT_EQ(QDir(QCoreApplication::applicationDirPath()).canonicalPath().toStdString(),
              QDir(QString::fromStdString(own[0])).canonicalPath().toStdString());

    FakeSvCore fake;
    ASSERT_TRUE(fake.valid());
    // The folder set here goes ahead of the engine's own one and is used by bindCoreLibrary()
    // without arguments. The setting is global, not part of a modDLLSupport object.
    snv::setCoreLibraryFolder(snvtest::fakeCoreFolder());
    const std::vector<std::string> set = snv::coreLibraryFolders();
    ASSERT_EQ(2u, set.size());
    EXPECT_EQ(snvtest::fakeCoreFolder(), set[0]);
    EXPECT_EQ(own[0], set[1]);
    modDLLSupport core;
    EXPECT_TRUE(core.bindCoreLibrary());
    EXPECT_EQ(snvtest::fakeCoreFolder() + "/libSvCoreFn.so", core.libraryPath());
    snv::setCoreLibraryFolder(std::string());

    modDLLSupport unset;
    EXPECT_FALSE(unset.bindCoreLibrary());
    EXPECT_EQ("Could not find 'libSvCoreFn.so'", unset.coreLibraryErrorText());
}

TEST(SnvBinding, VersionNames)
{
    EXPECT_EQ("V2.2.1", modDLLSupport::versionName(0x20201));
    EXPECT_EQ("V2.2.255", modDLLSupport::versionName(0x202FF));
    EXPECT_EQ("V0.0.0", modDLLSupport::versionName(0));
    // Truncating division, remainders with the dividend's sign.
    EXPECT_EQ("V-253.-253.-255", modDLLSupport::versionName(int32_t(0xFF020201u)));
    EXPECT_EQ("V0.0.-1", modDLLSupport::versionName(-1));
}

TEST(SnvBinding, CoreErrorTexts)
{
    FakeSvCore fake;
    ASSERT_TRUE(fake.valid());
    modDLLSupport core;
    ASSERT_TRUE(core.bindCoreLibrary({snvtest::fakeCoreFolder()}));
    const struct {
        int code;
        const char *text;
    } fixed[] = {
        {-1, "Invalid COM port name"},
        {-2, "COM port already open"},
        {-3, "Cannot open COM port"},
        {-4, "Unable to allocate memory"},
        {-5, "Error in default parameters"},
        {-10, "Hardware not present"},
        {-11, "Unsupported byte size"},
        {-12, "Unsupported baud rate"},
        {-100, "No data"},
        {-101, "Parameter out of range"},
        {-105, "Cannot allocate memory for buffers"},
        {-106, "Cannot start thread"},
        {-7, "Error code -7"},
        {3, "Error code 3"},
    };
    for (const auto &c : fixed)
        EXPECT_EQ(c.text, core.coreErrorText(c.code)) << c.code;

    // Code -103 stands for a system error, whose number and text come from the library. Number 2
    // has a text of its own without the number, 121 keeps the number but replaces the text, and 16
    // shows the system's text with its line end cut off.
    const struct {
        int number;
        const char *system;
        const char *text;
    } system[] = {
        {2, "No such file or directory.\r\n", "Device not available."},
        {121, "Remote I/O error.\r\n", "Windows error #121 - Timeout"},
        {16, "Device or resource busy.\r\n", "Windows error #16 - Device or resource busy."},
    };
    for (const auto &c : system) {
        fake.setWinError(c.number, c.system);
        EXPECT_EQ(c.text, core.coreErrorText(-103)) << c.number;
    }
}

TEST(SnvBinding, FtdiStatusTexts)
{
    const char *const texts[] = {
        "Invalid Handle",
        "Device Not Found",
        "Device Not Opened",
        "General IO Error",
        "Insufficient Resources",
        "Invalid Parameter",
        "Invalid Baud Rate",
        "Device not opened for Erase",
        "Device not opened for Write",
        "Failed to write Device",
        "EEPROM read failed",
        "EEPROM write failed",
        "EEPROM erase failed",
        "EEPROM not present",
        "EEPROM not programmed",
        "Invalid Arguments",
        "not supported",
        "other error",
    };
    // The texts start at code 1, so code n is at index n - 1; the bound 18 has to follow the
    // length of the array.
    for (int code = 1; code <= 18; ++code)
        EXPECT_EQ(texts[code - 1], snv::modFTDISupport::ftdiStatusText(code)) << code;
    EXPECT_EQ("no FTDI drivers installed", snv::modFTDISupport::ftdiStatusText(10001));
    // Codes without a text give an empty string rather than a generic message with the number,
    // unlike coreErrorText.
    for (int code : {0, 19, -1, 10000})
        EXPECT_EQ("", snv::modFTDISupport::ftdiStatusText(code)) << code;
}

namespace {

// The date is the same for every time, so the midnight case below has to be solved from the
// milliseconds of the day alone. The casts are needed because braces do not allow an int variable
// to be narrowed to uint16_t.
SioSystemTime at(int hour, int minute, int second, int ms)
{
    return SioSystemTime{2024, 3, 0, 15, uint16_t(hour), uint16_t(minute), uint16_t(second), uint16_t(ms)};
}

} // namespace

TEST(SnvClock, ElapsedTimesStepOverMidnightButNotBackwards)
{
    SioSystemTime now{};
    bool answer = true;
    EngineClock clock([&](SioSystemTime &t) {
        t = now;
        return answer;
    });
    // A negative difference counts as midnight passed only when it is below -1000 ms; smaller
    // steps back are returned as they are. 23:59:59.500 to 0:00:00.200 is -86399300, plus 86400000
    // gives 700. A step of -1000 stays, while -1001 becomes 86398999.
    const struct {
        SioSystemTime start;
        SioSystemTime now;
        int32_t elapsed;
    } cases[] = {
        {at(23, 59, 59, 500), at(0, 0, 0, 200), 700}, {at(0, 0, 1, 0), at(0, 0, 0, 500), -500},
        {at(0, 0, 2, 0), at(0, 0, 1, 0), -1000},      {at(0, 0, 2, 1), at(0, 0, 1, 0), 86398999},
        {at(12, 0, 0, 0), at(12, 0, 1, 250), 1250},
    };
    for (const auto &c : cases) {
        now = c.start;
        const int32_t start = clock.nowMsOfDay();
        now = c.now;
        EXPECT_EQ(c.elapsed, clock.elapsedMs(start)) << c.start.hour << ":" << c.start.second;
    }
    // keepLast measures against the last reading without a new one.
    now = at(10, 0, 0, 0);
    clock.readClock(false);
    now = at(11, 0, 0, 0);
    // Has to come before the call with false, which takes a new reading. The last reading is
    // 10:00, or 36000000 ms, so 0 ms have passed; the new one is 11:00, an hour later.
    EXPECT_EQ(0, clock.elapsedMs(36000000, true));
    EXPECT_EQ(3600000, clock.elapsedMs(36000000, false));
}

TEST(SnvClock, SnapshotGivesDateMillisecondsAndMsOfDay)
{
    SioSystemTime now{2024, 2, 4, 29, 13, 14, 15, 16};
    bool answer = true;
    EngineClock clock([&](SioSystemTime &t) {
        t = now;
        return answer;
    });
    EXPECT_TRUE(clock.readClock(false));
    EXPECT_EQ(2024, clock.clockDate().year);
    EXPECT_EQ(2, clock.clockDate().month);
    EXPECT_EQ(29, clock.clockDate().day);
    EXPECT_EQ(15, clock.clockDate().second);
    EXPECT_EQ(16, clock.clockMilliseconds());
    EXPECT_EQ(13 * 3600000 + 14 * 60000 + 15 * 1000 + 16, clock.clockMsOfDay());

    // A state code of 0 reports failure, the reading still counts; a
    // snapshot that is no date keeps the previous date.
    answer = false;
    // 29 February exists in 2024 but not in 2023, so this date is rejected and the 2024 one stays.
    // The time of day is taken all the same: 1:02:03.004 gives 3723004 ms.
    now = SioSystemTime{2023, 2, 0, 29, 1, 2, 3, 4};
    EXPECT_FALSE(clock.readClock(false));
    EXPECT_EQ(2024, clock.clockDate().year);
    EXPECT_EQ(3600000 + 2 * 60000 + 3 * 1000 + 4, clock.clockMsOfDay());
    // The source would still answer false, so success here shows that the kept reading is used and
    // no new one is asked for.
    EXPECT_TRUE(clock.readClock(true));

    // Without a source (no core library) the clock keeps its last values.
    EngineClock unbound;
    EXPECT_FALSE(unbound.readClock(false));
    EXPECT_EQ(0, unbound.nowMsOfDay());
}
