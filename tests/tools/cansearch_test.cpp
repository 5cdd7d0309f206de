// The adapter search tool run as a program from a temporary program folder
// that holds a scripted stand-in of the maker's library.
#include "support/testenv.h"
#include "tools/ul_can_search/cansearch.h"
#include "tools/ul_can_search/ulcanapi.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The program prints this only after the library has loaded completely: LibraryMissingOrIncomplete
// expects an empty standard output.
const std::string Banner = "\nul_can_search v1.2 (debug output: -d[1-3])\n\n"
                           "*********************************************\n"
                           "* Ensure, that the COM ports are not in use *\n"
                           "*********************************************\n\n";
// Matches the version record 1 6 0 that the scripted library answers by default, so it fits each
// script without a version line.
const std::string Version160 = "DLL version: 1.6.0\n\n";

// What one run of the program left behind. The log holds the calls the scripted library recorded,
// in their order, and stays empty when no entry point was reached.
struct SearchRun {
    int exitCode = 0;
    std::string out;
    std::string err;
    std::string log;
};

class CanSearchTest : public ::testing::Test
{
protected:
    // Each test gets its own copy of the program, because the library is looked up in the
    // program's folder and a test may swap it there.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The program and the library it finds beside itself.
        ASSERT_TRUE(QFile::copy(QStringLiteral(UL_CAN_SEARCH_EXE), exe()));
        ASSERT_TRUE(QFile::setPermissions(exe(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        useLibrary(QStringLiteral(FAKE_UL_CAN_API));
    }

    QString exe() const { return m_dir.filePath(QStringLiteral("ul_can_search")); }
    QString library() const { return m_dir.filePath(QStringLiteral("libul_can_api.so")); }

    // Replaces the library beside the program; an empty path leaves the folder without one. The
    // inner assertion only leaves this helper, so the calling test would go on after a failed
    // copy.
    void useLibrary(const QString &path)
    {
        // QFile::copy never overwrites, so the library of the previous case has to go first.
        QFile::remove(library());
        if (!path.isEmpty()) {
            ASSERT_TRUE(QFile::copy(path, library()));
        }
    }

    // Writes the script, starts the program with it and gathers both output streams, the exit code
    // and the call log. It can be called repeatedly in one test, since the script is rewritten and
    // the log removed each time.
    SearchRun run(const QStringList &args, const std::string &script)
    {
        const QString scriptPath = m_dir.filePath(QStringLiteral("script.txt"));
        const QString logPath = m_dir.filePath(QStringLiteral("calls.log"));
        // The library appends to its log, so calls of an earlier run in the same test would
        // otherwise be counted again.
        QFile::remove(logPath);
        {
            // The file is closed, and so flushed, at the end of this block, before the program
            // starts and the library reads it.
            QFile f(scriptPath);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // The leading line break ends the last script line, so callers may leave theirs out.
            // An empty script becomes a blank line, which the library skips.
            f.write(QByteArray::fromStdString(script + "\nlog " + logPath.toStdString() + "\n"));
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAKE_UL_CAN_API_SCRIPT"), scriptPath);
        p.setProcessEnvironment(env);
        p.start(exe(), args);
        EXPECT_TRUE(p.waitForFinished(30000));
        SearchRun r;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        QFile log(logPath);
        // A log that cannot be opened is no failure here: the library creates the file with its
        // first logged call.
        if (log.open(QIODevice::ReadOnly))
            r.log = log.readAll().toStdString();
        return r;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CanSearchTest, DebugLevelFromTheLoneArgument)
{
    struct Case {
        QStringList args;
        const char *debugCall; // nullptr: no level set
    };
    // Level 1 is passed on as -1, level 2 as -51 and level 3 as -101. A bare -d and the digit 9
    // both count as level 1. With a second argument the option has no effect, and an unknown
    // option is ignored without an error.
    const std::vector<Case> cases = {
        {{}, nullptr},
        {{"-d"}, "ioctl 1 -1\n"},
        {{"-d1"}, "ioctl 1 -1\n"},
        {{"-d2"}, "ioctl 1 -51\n"},
        {{"-d3"}, "ioctl 1 -101\n"},
        {{"-d9"}, "ioctl 1 -1\n"},
        {{"-x"}, nullptr},
        {{"-d2", "extra"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const SearchRun r = run(c.args, "");
        EXPECT_EQ(0, r.exitCode);
        const std::string debug = c.debugCall ? c.debugCall : "";
        // Fixes the order of calls: version query (11), debug level (1) if wanted, list, release.
        // The release comes even when the list was empty.
        EXPECT_EQ("ioctl 11\n" + debug + "list cleared\nrelease listed table\n", r.log);
        // A level that was set puts an empty line between the list call and its result.
        EXPECT_EQ(Banner + Version160 + (c.debugCall ? "\n" : "") + "No Korvan devices found!\n", r.out);
    }
}

TEST_F(CanSearchTest, ListsEveryDeviceWithModelSerialAndVersions)
{
    // The script gives hardware before software, the output shows software first. Each version
    // byte splits into two half bytes printed in decimal: 21 hex becomes 2.1, f0 becomes 15.0 and
    // 0f becomes 0.15. The name is what follows the last backslash, so a path ending in one gives
    // an empty name and a path without one is shown whole.
    const SearchRun r = run({},
                            "version 2 0 11\n"
                            "device 1 123456 21 12 \\\\.\\ULCAN\\Lyra10_A\n"
                            "device 4 -5 10 01 \\\\?\\usb\\dev4\n"
                            "device 0 1 ff ff \\\\.\\plain0\n"
                            "device 5 987654321 33 45 nobackslash\n"
                            "device 2 0 00 00 a\\b\\\n"
                            "device 3 2147483647 f0 0f x\\Lyra30\n"
                            "device 6 1 11 11 x\\six\n");
    EXPECT_EQ(0, r.exitCode);
    // Serial numbers are right-aligned in nine columns and signed; the ten digits of 2147483647
    // widen the field. The entry of kind 0 stops after its model text, without versions or line
    // break, so the fourth entry continues on its line.
    EXPECT_EQ(Banner
                  + "DLL version: 2.0.11\n\n"
                    "Found following Korvan devices:\n\n"
                    "1. Lyra10_A  ->  Lyra-10 (SN:    123456, SW: 1.2, HW: 2.1)\n"
                    "2. dev4  ->  Unknown (SN:        -5, SW: 0.1, HW: 1.0)\n"
                    "3. plain0  ->  Unknown"
                    "4. nobackslash  ->  Lyra-40 (SN: 987654321, SW: 4.5, HW: 3.3)\n"
                    "5.   ->  Lyra-20 (SN:         0, SW: 0.0, HW: 0.0)\n"
                    "6. Lyra30  ->  Lyra-30 (SN: 2147483647, SW: 0.15, HW: 15.0)\n"
                    "7. six  ->  Unknown (SN:         1, SW: 1.1, HW: 1.1)\n",
              r.out);
    EXPECT_EQ("ioctl 11\nlist cleared\nrelease listed table\n", r.log);
}

TEST_F(CanSearchTest, LibraryAnswersThatEndTheSearchEarly)
{
    struct Case {
        const char *name;
        QStringList args;
        std::string script;
        int exitCode;
        std::string out;
        std::string log;
    };
    // A failed version query only changes the version line, and the search goes on. A refused
    // debug level ends the program with -1, seen as exit code 255, before the list call, so there
    // is nothing to release.
    const std::vector<Case> cases = {
        {"older library",
         {},
         "version-fails",
         0,
         Banner + "DLL version is < 1.6.0\n\nNo Korvan devices found!\n",
         "ioctl 11\nlist cleared\nrelease listed table\n"},
        {"debug level refused",
         {"-d3"},
         "debug-fails",
         255,
         Banner + Version160 + "Korvan_Ioctl (KORVAN_IOCTL_SET_DEBUG) failed.\n",
         "ioctl 11\nioctl 1 -101\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SearchRun r = run(c.args, c.script);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.log, r.log);
    }
}

// What a faulty library answers must not make the program read beyond the
// table or a record.
TEST_F(CanSearchTest, FaultyListAnswersStayWithinTheTable)
{
    struct Case {
        const char *name;
        std::string script;
        std::string list;
    };
    // As long as the path field that the script's "unterminated" line fills, so the printed name
    // must end with the field although no NUL does.
    const std::string fullPath(264, 'A');
    // A count of 300 is claimed for two records; the entries behind them are still null from the
    // clearing and print nothing. A null entry keeps its number, which is why the third record is
    // listed as 3 after 1. A negative count is treated like an empty list.
    const std::vector<Case> cases = {
        {"count above the table", "count 300\ndevice 1 1 11 11 x\\one\ndevice 2 2 22 22 x\\two",
         "Found following Korvan devices:\n\n1. one  ->  Lyra-10 (SN:         1, SW: 1.1, HW: 1.1)\n"
         "2. two  ->  Lyra-20 (SN:         2, SW: 2.2, HW: 2.2)\n"},
        {"negative count", "count -3\ndevice 1 1 11 11 x\\one", "No Korvan devices found!\n"},
        {"empty entry", "device 1 1 11 11 x\\one\nnull\ndevice 5 3 11 11 x\\three",
         "Found following Korvan devices:\n\n1. one  ->  Lyra-10 (SN:         1, SW: 1.1, HW: 1.1)\n"
         "3. three  ->  Lyra-40 (SN:         3, SW: 1.1, HW: 1.1)\n"},
        {"path fills its field", "unterminated 3",
         "Found following Korvan devices:\n\n1. " + fullPath + "  ->  Lyra-30 (SN:         7, SW: 0.0, HW: 0.0)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SearchRun r = run({}, c.script);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ(Banner + Version160 + c.list, r.out);
    }
}

TEST_F(CanSearchTest, LibraryMissingOrIncomplete)
{
    struct Case {
        const char *name;
        QString library;
        const char *errorPart;
    };
    const std::vector<Case> cases = {
        {"missing", QString(), "libul_can_api.so"},
        {"without the release entry point", QStringLiteral(FAKE_UL_CAN_API_PARTIAL), "Korvan_FreeDeviceList"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the complete library that SetUp put there.
        useLibrary(c.library);
        const SearchRun r = run({}, "");
        EXPECT_EQ(255, r.exitCode);
        EXPECT_EQ("", r.out);
        // The error text must name what was not found: the library file or the entry point.
        EXPECT_NE(std::string::npos, r.err.find(c.errorPart)) << r.err;
        // An incomplete library is not used at all, not even through the entry points it does
        // have.
        EXPECT_EQ("", r.log);
    }
}

TEST(UlCanApiLoader, LoadStates)
{
    ulcansearch::UlCanApi api;
    EXPECT_EQ(ulcansearch::UlCanApi::Complete, api.load(FAKE_UL_CAN_API));
    EXPECT_TRUE(api.ioctl && api.getDeviceList && api.freeDeviceList);
    // The same object loads again on purpose: a failed load must also drop the pointers of the
    // earlier complete one.
    EXPECT_EQ(ulcansearch::UlCanApi::EntryPointMissing, api.load(FAKE_UL_CAN_API_PARTIAL));
    EXPECT_EQ(nullptr, api.ioctl);
    EXPECT_EQ(ulcansearch::UlCanApi::LibraryMissing, api.load(testHomeDir().toStdString() + "/none.so"));
    // Never searched for along the library path.
    EXPECT_EQ(ulcansearch::UlCanApi::LibraryMissing, api.load("libul_can_api.so"));
    EXPECT_EQ(ulcansearch::UlCanApi::LibraryMissing, api.loadState());
}

// The program folder as built: the program with our stand-in library, which
// finds the maker's USB adapters by their product texts.
TEST(CanSearchProgramFolder, StandInLibraryFindsAdaptersByProductText)
{
    QTemporaryDir sys;
    const QString devices = sys.filePath(QStringLiteral("bus/usb/devices"));
    // Builds one device folder with its three text files. The assertions inside need a lambda that
    // returns nothing.
    auto device = [&](const char *name, const QByteArray &product, const QByteArray &serial, const QByteArray &bcd) {
        const QString dir = devices + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto &[file, text] :
             {std::pair<const char *, QByteArray>{"product", product}, {"serial", serial}, {"bcdDevice", bcd}}) {
            QFile f(dir + QLatin1Char('/') + QLatin1String(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text + "\n");
        }
    };
    // The folder name becomes the device name, and 0130 shows up as hardware version 1.3. The
    // keyboard must not be listed.
    device("1-2", "Lyra-20 CAN", "4711", "0130");
    device("1-3", "USB Keyboard", "1", "0100");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the library at the temporary tree, so adapters plugged into the test machine cannot
    // change the result.
    env.insert(QStringLiteral("UL_CAN_API_SYSFS_ROOT"), sys.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(UL_CAN_SEARCH_EXE), {QStringLiteral("-d3")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(0, p.exitCode());
    EXPECT_EQ(Banner + Version160
                  + "\nFound following Korvan devices:\n\n"
                    "1. 1-2  ->  Lyra-20 (SN:      4711, SW: 0.0, HW: 1.3)\n",
              p.readAllStandardOutput().toStdString());
    EXPECT_FALSE(p.readAllStandardError().isEmpty()); // the debug output
}

TEST(CanSearchHelpers, ModelNames)
{
    // Kind 4 is a gap between known kinds, and the largest 32-bit value checks that a kind far
    // outside the table still gets a text.
    const std::vector<std::pair<uint32_t, const char *>> table = {
        {0, "Unknown"}, {1, "Lyra-10"}, {2, "Lyra-20"}, {3, "Lyra-30"},
        {4, "Unknown"}, {5, "Lyra-40"}, {6, "Unknown"}, {0xFFFFFFFFu, "Unknown"}};
    for (const auto &[kind, model] : table)
        EXPECT_STREQ(model, ulcansearch::modelName(kind)) << kind;
}
