// The Quendal adapter's firmware update: version texts, choosing the
// firmware file, deciding whether an update is needed, and whole updates
// through the stand-in bootloader library (loaded by the real loader from
// a program folder of the test) with a clock the test moves on.
#include "can/drivers/hid/torkcandriverquarra.h"
#include "can/drivers/hid/torkubllibrary.h"

#include "hiddriverhelpers.h"
#include "support/simulatedhidadapter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <dlfcn.h>
#include <vector>

namespace {

TEST(QuarraVersions, HelpersAndDisplayTexts)
{
    // Trimming, the name prefix, the V and the suffix are all handled without regard to case, so a
    // file name and an adapter's answer reduce to the same bare number and can be compared.
    EXPECT_EQ(TorkCanDriverQuarra::normalizedVersion(" Quendal_V1.6.0.3.hex "), QStringLiteral("1.6.0.3"));
    EXPECT_EQ(TorkCanDriverQuarra::normalizedVersion("QUENDAL-v2.1.HEX"), QStringLiteral("2.1"));
    EXPECT_EQ(TorkCanDriverQuarra::normalizedVersion("V 1.0"), QStringLiteral("1.0"));

    // A part that is absent or empty gives -1, while one that is present but not a number gives 0:
    // "1..3" has -1 at index 1, "1.x.3" has 0 there. Blanks around a number do not matter.
    const struct {
        const char *text;
        int index;
        int part;
    } parts[] = {
        {"1.6.0.3", 0, 1}, {"1.6.0.3", 3, 3}, {"1.6", 2, -1},         {"1..3", 1, -1},
        {"1.x.3", 1, 0},   {"", 0, -1},       {"1.5.2.0.Rev3", 4, 0}, {" 12 .7", 0, 12},
    };
    for (const auto &p : parts)
        EXPECT_EQ(TorkCanDriverQuarra::versionPart(QString::fromLatin1(p.text), p.index), p.part) << p.text;
    // The revision is the fifth dotted part, after four version numbers, and comes back trimmed.
    // With four parts only, the result is empty.
    EXPECT_EQ(TorkCanDriverQuarra::hardwareRevisionPart("1.5.2.0. Rev2A "), QStringLiteral("Rev2A"));
    EXPECT_EQ(TorkCanDriverQuarra::hardwareRevisionPart("1.5.2.0"), QString());

    // The first number alone picks the prefix, and an unlisted one such as 7 gets the bare "V".
    // Text without a version number reads "(undefined)", even when it is a file name.
    const struct {
        const char *version;
        const char *text;
    } texts[] = {
        {"1.5.2.0", "CAN V1.5.2.0"},
        {"2.0", "HMZ V2.0"},
        {"3.1.0.0", "T9 V3.1.0.0"},
        {"4.1", "Master V4.1"},
        {"100.2", "App V100.2"},
        {"7.1", "V7.1"},
        {"", "(undefined)"},
        {"quendal.hex", "(undefined)"},
        {"1.6.0.3.Rev3", "CAN V1.6.0.3.Rev3"},
    };
    TorkCanDriverQuarra driver(nullptr, nullptr);
    for (const auto &t : texts)
        EXPECT_EQ(driver.versionText(QString::fromLatin1(t.version)), QString::fromLatin1(t.text)) << t.version;
}

// Script controls of the stand-in bootloader library.
struct FakeUbl {
    void *handle = nullptr;
    void (*reset)() = nullptr;
    // Takes the number of connects to fail, then the statuses to report and their count.
    void (*script)(int, const int *, int) = nullptr;
    void (*setStartHook)(void (*)(const char *, void *), void *) = nullptr;
    // Gives the calls made so far as text, one call to a line.
    const char *(*calls)() = nullptr;

    bool open(const QString &path)
    {
        // The driver later loads the library from this same path, and the dynamic loader then
        // hands out the same instance. The script set here therefore reaches the driver, and this
        // handle keeps the call list readable after the driver has let go of the library.
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "fakeUblReset"));
        script = reinterpret_cast<void (*)(int, const int *, int)>(dlsym(handle, "fakeUblScript"));
        setStartHook =
            reinterpret_cast<void (*)(void (*)(const char *, void *), void *)>(dlsym(handle, "fakeUblSetStartHook"));
        calls = reinterpret_cast<const char *(*)()>(dlsym(handle, "fakeUblCalls"));
        // dlsym gives null for an absent name, so one check here covers the four lookups. On
        // failure the handle stays set and the destructor closes it.
        if (!reset || !script || !setStartHook || !calls)
            return false;
        reset();
        return true;
    }
    ~FakeUbl()
    {
        if (handle)
            dlclose(handle);
    }
    // Needs a successful open(), since calls is null before it. Skipping empty parts keeps a
    // closing line break from adding an empty entry.
    QStringList callList() const { return QString::fromUtf8(calls()).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// The new firmware starts: the adapter comes back with this version.
struct Restart {
    // Not owned. The simulated adapter and this struct must both live until the start hook has
    // run.
    SimulatedHidAdapter *sim;
    QByteArray version;
};
void restartAdapter(const char *, void *context)
{
    auto *r = static_cast<Restart *>(context);
    // The version is set before the adapter is plugged in, so that whoever finds it again already
    // reads the new firmware's answer.
    r->sim->setVersionAnswer(r->version);
    r->sim->plug();
}

// Drivers made here hold the address of the simulated adapter and a clock that reads a member, so
// they must go before the fixture. As locals of a test body they do.
class QuarraFirmware : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_programFolder = m_dir.path();
        m_drivers = m_programFolder + QStringLiteral("/Drivers/quarra");
        ASSERT_TRUE(QDir().mkpath(m_drivers));
        sim.setEmptyReadWaitCapMs(5);
        sim.setVersionAnswer("V1.5.2.0");
        sim.setHardwareAnswer("Rev3");
    }
    void TearDown() override
    {
        // Files in the working folder lie outside the temporary folder and would outlive the test.
        // As that folder wins over the program's own, a leftover would change which file later
        // tests find.
        for (const QString &path : m_workingFiles)
            QFile::remove(path);
    }

    // A firmware file in the program's "Drivers/quarra" or the working folder.
    QString addFirmware(const QString &name, bool workingFolder = false)
    {
        const QString path = (workingFolder ? QDir::currentPath() : m_drivers) + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(":00000001FF\n");
        if (workingFolder)
            m_workingFiles.append(path);
        return path;
    }

    void installLibrary(const char *built)
    {
        // The copy comes first because open() loads the copied file. QFile::copy does not
        // overwrite, so a second call in one test would fail.
        const QString path = TorkUblLibrary::libraryPath(m_programFolder);
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(built), path));
        ASSERT_TRUE(ubl.open(path)) << dlerror();
    }

    std::unique_ptr<TorkCanDriverQuarra> makeDriver()
    {
        auto driver = std::make_unique<TorkCanDriverQuarra>(nullptr, &sim);
        driver->setProgramFolder(m_programFolder);
        // The driver sees time pass only when a test adds to m_now, so waits of many seconds cost
        // none and fall on exact milliseconds.
        driver->setClock([this] { return m_now.load(); });
        return driver;
    }

    // The adapter's version as its last initialisation read it.
    std::unique_ptr<TorkCanDriverQuarra> openedDriver(const QByteArray &version, const QByteArray &hardware)
    {
        sim.setVersionAnswer(version);
        sim.setHardwareAnswer(hardware);
        auto driver = makeDriver();
        // The driver reads version and revision while opening and keeps them after close(), which
        // lets the update decisions be tested on a closed driver. ASSERT_TRUE cannot be used here
        // because the function returns a value.
        EXPECT_TRUE(driver->open(QString(), 500000, 0, 0, 0));
        driver->close();
        return driver;
    }

    // An update of the adapter at 1.5.2.0 towards the one firmware file
    // (m_firmware), begun with the stand-in bootloader library failing
    // `connectFailures` connects and then reporting `statuses`; with
    // `applicationGone` no application answers (the adapter already sits in
    // its bootloader).
    std::unique_ptr<TorkCanDriverQuarra> beginUpdate(int connectFailures, const std::vector<int> &statuses,
                                                     bool applicationGone = false)
    {
        installLibrary(FAKE_UBL_LIBRARY);
        // A failed ASSERT inside installLibrary leaves only that function, so the failure has to
        // be asked for here before ubl.script is called through a null pointer.
        if (HasFatalFailure())
            return nullptr;
        ubl.script(connectFailures, statuses.data(), int(statuses.size()));
        m_firmware = addFirmware("Quendal_V1.6.0.3.hex");
        auto driver = openedDriver("V1.5.2.0", "Rev3");
        // Only now, because openedDriver needs an application that answers.
        if (applicationGone)
            sim.unplug();
        if (!driver->startFirmwareUpdate("1", nullptr, nullptr)) {
            // The failure is recorded here and null returned. Callers must test the pointer before
            // they use it.
            ADD_FAILURE() << "the update did not start";
            return nullptr;
        }
        return driver;
    }

    // The same, brought to programming (30): the application asked into its
    // bootloader, which the connect attempt 5 s later finds.
    std::unique_ptr<TorkCanDriverQuarra> programmingStarted(const std::vector<int> &statuses)
    {
        auto driver = beginUpdate(0, statuses);
        if (!driver)
            return nullptr;
        // No time passes for the first step: the request to enter the bootloader is due at once
        // and gives 10. The connect attempt then needs the clock to go beyond 5000 ms, hence 5001.
        const int asked = step(*driver);
        const int found = step(*driver, 5001);
        if (asked != 10 || found != 30) {
            ADD_FAILURE() << "states " << asked << ", " << found << " on the way to programming";
            return nullptr;
        }
        return driver;
    }

    // Moves the clock first and then makes one progress call, so the call sees the new time. With
    // 0 it polls again at the same instant.
    int step(TorkCanDriverQuarra &driver, qint64 passMs = 0)
    {
        m_now += passMs;
        return driver.firmwareUpdateProgress();
    }

    SimulatedHidAdapter sim;
    FakeUbl ubl;
    QTemporaryDir m_dir;
    QString m_programFolder;
    QString m_drivers;
    QStringList m_workingFiles;
    QString m_firmware;
    // Atomic, so the clock may be read from another thread while a test moves it on.
    std::atomic<qint64> m_now{1000000};
};

TEST_F(QuarraFirmware, ChoosingTheFile)
{
    auto driver = openedDriver("V1.5.2.0", "Rev3");
    QString path;
    QString version = QStringLiteral("old");
    // The result tells three cases apart: 0 for a file found, 1 for no firmware file at all, and 2
    // for files of which none fits the target.
    EXPECT_EQ(driver->findUpdateFile("1", &path, &version), 1);
    EXPECT_TRUE(path.isEmpty());

    addFirmware("Quendal_V1.6.0.2.hex");
    addFirmware("quendal_v1.6.0.3.hex");
    addFirmware("QUENDAL_V1.6.0.10.HEX");
    addFirmware("Quendal_V1.0.5.0.hex");
    addFirmware("Quendal_V3.2.0.0.txt");
    addFirmware("other_V3.2.0.0.hex");
    // The link points to a real firmware file, so it is passed over for being a link and not for
    // leading nowhere.
    ASSERT_TRUE(QFile::link(m_drivers + "/Quendal_V1.6.0.2.hex", m_drivers + "/Quendal_V3.9.0.0.hex"));

    // The more parts a target has, the tighter it binds: "1" takes any file of that major number,
    // "1.6.0" leaves only the last part free, and four parts must match in full.
    const struct {
        const char *target;
        int result;
        const char *version;
    } rows[] = {
        {"1", 0, "1.6.0.3"}, // greatest name first
        {"1.6", 0, "1.6.0.3"}, // not 1.6.0.10: names compare as text
        {"1.6.0.2", 0, "1.6.0.2"}, // exact
        {"1.6.0.4", 2, ""}, // exact and absent
        {"1.0", 0, "1.0.5.0"},
        {"1.6.0", 0, "1.6.0.3"}, // c2 = t2 and any c3
        {"1.5", 2, ""},
        {"3", 2, ""}, // neither the .txt file nor the link
        {"", 0, "1.6.0.3"}, // the plain interface
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(driver->findUpdateFile(QString::fromLatin1(row.target), &path, &version), row.result);
        if (row.result == 0) {
            EXPECT_EQ(version, QString::fromLatin1(row.version));
            EXPECT_EQ(TorkCanDriverQuarra::normalizedVersion(QFileInfo(path).fileName()), version);
            EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(m_drivers).absoluteFilePath());
        } else {
            // The same variable still holds the path of an earlier row, so this also shows that a
            // failed search clears it.
            EXPECT_TRUE(path.isEmpty());
        }
    }

    // A file of the same name in the working folder wins.
    const QString working = addFirmware("Quendal_V1.6.0.3.hex", true);
    EXPECT_EQ(driver->findUpdateFile("1", &path, &version), 0);
    // Canonical paths are compared because the working folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(working).canonicalFilePath());
}

TEST_F(QuarraFirmware, DecidingWhetherToUpdate)
{
    addFirmware("Quendal_V1.6.0.2.hex");
    addFirmware("Quendal_V1.6.0.3.hex");
    addFirmware("Quendal_V1.0.5.0.hex");
    addFirmware("Quendal_V3.1.0.0.hex");

    const struct {
        const char *version;
        const char *hardware;
        const char *target;
        bool required;
        const char *targetAfter;
    } rows[] = {
        {"V1.6.0.3", "Rev3", "NoUpdate", false, "NoUpdate"},
        {"V1.0.0.0", "Rev3", "1:noupdate", false, "1:noupdate"},
        {"V1.6.0.3", "Rev3", "1.6.0.3", false, "1.6.0.3"},
        {"V1.6.0.2", "Rev3", "1.6.0.3", true, "1.6.0.3"},
        {"V1.6.0.2", "Rev3", "1.6", true, "1.6"},
        {"V1.6.0.3", "Rev3", "1.6", false, "1.6"},
        {"V1.5.2.0", "Rev3", "1", true, "1"},
        {"V1.7.0.0", "Rev3", "1", false, "1"}, // newer than every file
        {"V1.0.4.0", "Rev1", "1.6", true, "1.0"}, // old hardware takes minor 0 only
        {"V1.0.5.0", "Rev2A", "1", false, "1.0"},
        {"V1.6.0.3", "Rev3", "3", true, "3"}, // another firmware kind
        {"V1.6.0.3", "Rev3", "2", false, "2"}, // no file of that kind
        {"", "", "1", false, "1"}, // version unknown, target too loose
        {"", "", "1.6.0", true, "1.6.0"},
        {"V100.4", "", "1", false, "1"}, // application firmware
        {"V100.4", "", "1.6.0", true, "1.6.0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.version) + " " + row.hardware + " -> " + row.target);
        // A new driver for each row, since the version and revision it decides by are those read
        // at its last opening.
        auto driver = openedDriver(row.version, row.hardware);
        QString target = QString::fromLatin1(row.target);
        EXPECT_EQ(driver->updateRequired(target), row.required);
        EXPECT_EQ(target, QString::fromLatin1(row.targetAfter));
    }
}

TEST_F(QuarraFirmware, StartFailsWithoutAFittingFile)
{
    auto driver = openedDriver("V1.5.2.0", "Rev3");
    QString version;
    QString path;
    EXPECT_FALSE(driver->startFirmwareUpdate("1", &version, &path));
    EXPECT_EQ(driver->firmwareUpdateProgress(), -1);
    EXPECT_EQ(driver->errorText(), QStringLiteral("No firmware files available"));

    addFirmware("Quendal_V1.6.0.3.hex");
    EXPECT_FALSE(driver->startFirmwareUpdate("3", &version, &path));
    EXPECT_EQ(driver->errorText(), QStringLiteral("No matching 'quendal' file for target version 3"));
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(QuarraFirmware, WholeUpdate)
{
    installLibrary(FAKE_UBL_LIBRARY);
    // The first two statuses are used up by the time state 30 is reached. The following steps then
    // meet 3, 4, 5 and 6, which show as states 35, 40, 70 and 80.
    const int statuses[] = {1, 2, 3, 4, 5, 6};
    ubl.script(1, statuses, 6);
    Restart restart{&sim, "V1.6.0.3"};
    ubl.setStartHook(restartAdapter, &restart);
    const QString file = addFirmware("Quendal_V1.6.0.3.hex");

    auto driver = openedDriver("V1.5.2.0", "Rev3");
    QString target = QStringLiteral("1");
    ASSERT_TRUE(driver->updateRequired(target));
    // Opened again so that the start has an open driver to close.
    ASSERT_TRUE(driver->open(QString(), 500000, 0, 0, 0));
    QString version;
    QString path;
    ASSERT_TRUE(driver->startFirmwareUpdate(target, &version, &path));
    EXPECT_FALSE(driver->isOpen()) << "the update runs with the driver closed";
    EXPECT_EQ(version, QStringLiteral("1.6.0.3"));
    EXPECT_EQ(path, file);
    EXPECT_EQ(driver->updateState(), 1);

    // The application is asked into its bootloader at once.
    sim.clearLog();
    EXPECT_EQ(step(*driver), 10);
    EXPECT_EQ(driver->errorText(), QStringLiteral("found device, switching to bootloader"));
    EXPECT_EQ(commandTexts(sim.commands()), (QStringList{"Q", "Q", "Q"}));
    EXPECT_TRUE(sim.inBootloader());
    EXPECT_FALSE(driver->isRunning());

    // Connect attempts every 5 s: the first finds no bootloader yet.
    EXPECT_EQ(step(*driver, 4000), 10);
    // The library is loaded with the first connect attempt and not before. After 4000 ms none has
    // been due.
    EXPECT_FALSE(driver->hasBootloaderLibrary());
    // 4000 + 1001 ms passes the 5 s. The script fails this one connect, which moves the state on
    // by one to 11 and keeps the library loaded for the next try.
    EXPECT_EQ(step(*driver, 1001), 11);
    EXPECT_TRUE(driver->hasBootloaderLibrary());
    EXPECT_TRUE(driver->errorText().isEmpty());
    EXPECT_EQ(step(*driver, 5001), 30);
    EXPECT_EQ(driver->errorText(), QStringLiteral("Firmware update started"));

    const struct {
        int state;
        const char *message;
    } course[] = {
        {35, "Erasing old firmware"},
        {40, "Programming new firmware"},
        {70, "Verifying firmware"},
        {80, "Starting firmware"},
    };
    for (const auto &c : course) {
        EXPECT_EQ(step(*driver, 100), c.state);
        EXPECT_EQ(driver->errorText(), QString::fromLatin1(c.message));
    }
    EXPECT_FALSE(driver->hasBootloaderLibrary()) << "released once programming ended";
    // The start hook has already plugged the adapter in again by the time state 80 is reported.
    EXPECT_TRUE(sim.isPlugged());

    // The new application is checked after 20 s.
    EXPECT_EQ(step(*driver, 19000), 80);
    EXPECT_EQ(step(*driver, 1001), 100);
    EXPECT_TRUE(driver->errorText().isEmpty());
    // Read from the restarted adapter: its new version answer joined with the hardware answer
    // "Rev3".
    EXPECT_EQ(driver->hardwareVersion(), QStringLiteral("1.6.0.3.Rev3"));

    const QString encoded = QString::fromLocal8Bit(QFile::encodeName(file));
    // One init and one shutdown enclose the whole update, and each connect has its own disconnect,
    // the failed one included. The path is compared in the file system's encoding, as the library
    // received it.
    EXPECT_EQ(ubl.callList(),
              (QStringList{"init", "connect " + encoded + " 04d8 003c", "disconnect",
                           "connect " + encoded + " 04d8 003c", "disconnect", "shutdown"}));

    ASSERT_TRUE(driver->open(QString(), 500000, 0, 0, 0));
    target = QStringLiteral("1");
    EXPECT_FALSE(driver->updateRequired(target));
}

TEST_F(QuarraFirmware, AdapterAlreadyInItsBootloader)
{
    // Four application checks 8 s apart, then the connect attempts.
    auto driver = beginUpdate(0, {2, 2, 8}, true);
    ASSERT_TRUE(driver);
    EXPECT_EQ(step(*driver), 2);
    // At exactly 8000 ms the state holds, and one millisecond more brings the next check. The wait
    // must be exceeded, not just reached.
    EXPECT_EQ(step(*driver, 8000), 2);
    EXPECT_EQ(step(*driver, 1), 3);
    EXPECT_EQ(step(*driver, 8001), 4);
    EXPECT_EQ(step(*driver, 8001), 5);
    EXPECT_EQ(step(*driver, 5001), 30);
    // The third scripted status, 8, ends the update as failed and releases the library in the same
    // step.
    EXPECT_EQ(step(*driver, 10), -1);
    EXPECT_EQ(driver->errorText(), QStringLiteral("Firmware update error"));
    EXPECT_FALSE(driver->hasBootloaderLibrary());
    EXPECT_EQ(step(*driver, 100000), -1) << "a failed update stays failed";
    EXPECT_EQ(driver->errorText(), QStringLiteral("Firmware update error"));
}

TEST_F(QuarraFirmware, LibraryMissingOrIncomplete)
{
    addFirmware("Quendal_V1.6.0.3.hex");
    // The cast gives both list entries one type, which the loop's initializer list needs.
    for (const char *built : {static_cast<const char *>(nullptr), FAKE_UBL_NOCONNECT_LIBRARY}) {
        SCOPED_TRACE(built ? "without connect" : "missing");
        // Clears the way for the copy below, which would not replace an existing file.
        QFile::remove(TorkUblLibrary::libraryPath(m_programFolder));
        if (built) {
            ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(built), TorkUblLibrary::libraryPath(m_programFolder)));
            TorkUblLibrary probe(TorkUblLibrary::libraryPath(m_programFolder));
            EXPECT_EQ(probe.loadStatus(), TorkUblLibrary::FunctionMissing);
            EXPECT_FALSE(probe.connectAndProgram("x", 1, 2));
            EXPECT_EQ(probe.status(), 2);
        }
        auto driver = openedDriver("V1.5.2.0", "Rev3");
        ASSERT_TRUE(driver->startFirmwareUpdate("1", nullptr, nullptr));
        ASSERT_EQ(step(*driver), 10);
        // A library that cannot be used ends the update at the first connect attempt, without the
        // retries a failed connect gets. Both cases give the same message.
        EXPECT_EQ(step(*driver, 5001), -1);
        EXPECT_EQ(driver->errorText(),
                  QStringLiteral("Could not load driver %1").arg(TorkUblLibrary::libraryPath(m_programFolder)));
        EXPECT_FALSE(driver->hasBootloaderLibrary());
        // The step to state 10 sent the adapter into its bootloader. Plugging it in again brings
        // the application back for the next round's openedDriver.
        sim.plug();
    }
    // Never by a bare name through the library search.
    TorkUblLibrary relative(QStringLiteral("libtorkd_pic32_ubl.so"));
    EXPECT_EQ(relative.loadStatus(), TorkUblLibrary::LibraryMissing);
}

TEST_F(QuarraFirmware, BootloaderNeverAnswers)
{
    // More failures than there are attempts, so no connect can succeed.
    auto driver = beginUpdate(1000, {});
    ASSERT_TRUE(driver);
    ASSERT_EQ(step(*driver), 10);
    int state = 10;
    bool replugAsked = false;
    while (state > 0 && state < 30) {
        state = step(*driver, 15001);
        replugAsked |= driver->errorText() == QLatin1String("Cannot find device - please unplug / replug!");
    }
    EXPECT_EQ(state, -1);
    EXPECT_TRUE(replugAsked);
    EXPECT_EQ(driver->errorText(), QStringLiteral("Could not program file %1").arg(m_firmware));
    // The blank after "connect" matters: "disconnect" contains the word too, but without a blank
    // behind it, and would otherwise be counted. States 10 to 29 are 20, less the skipped one
    // makes 19.
    EXPECT_EQ(ubl.callList().filter(QStringLiteral("connect ")).size(), 19) << "attempts 10 to 29, 14 skipped";
    EXPECT_FALSE(driver->hasBootloaderLibrary());
}

TEST_F(QuarraFirmware, ProgrammingTimesOut)
{
    auto driver = programmingStarted({2, 2, 4});
    ASSERT_TRUE(driver);
    EXPECT_EQ(step(*driver, 1000), 40);
    EXPECT_EQ(step(*driver, 170000), 40) << "steps do not restart the 180 s";
    // 1000 + 170000 + 9001 = 180001 ms since programming began, just over the limit. The status
    // stays at 4 throughout, so time alone ends the update.
    EXPECT_EQ(step(*driver, 9001), -1);
    EXPECT_EQ(driver->errorText(), QStringLiteral("Error while updating"));
    EXPECT_FALSE(driver->hasBootloaderLibrary());
    EXPECT_EQ(ubl.callList().mid(ubl.callList().size() - 2), (QStringList{"disconnect", "shutdown"}));
}

TEST_F(QuarraFirmware, NewFirmwareDoesNotAnswer)
{
    // No start hook is set here, so nothing plugs the adapter in again and no application answers
    // the checks.
    auto driver = programmingStarted({2, 2, 6});
    ASSERT_TRUE(driver);
    ASSERT_EQ(step(*driver, 10), 80);
    QStringList messages;
    int state = 80;
    QList<int> states;
    while (state > 0 && state < 100) {
        state = step(*driver, 20001);
        states.append(state);
        messages.append(driver->errorText());
    }
    // Each failed check adds one to the state, so 80 to 90 allow eleven checks before the update
    // gives up with -1.
    EXPECT_EQ(states, (QList<int>{81, 82, 83, 84, 85, 86, 87, 88, 89, 90, -1}));
    // Index 6 belongs to state 87, the step that asks for a replug. The next step clears the text
    // again.
    EXPECT_EQ(messages.at(6), QStringLiteral("Waiting for application. Try unplug/replug."));
    EXPECT_TRUE(messages.at(7).isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("Download complete, but device not responding."));
}

TEST_F(QuarraFirmware, AbortDuringProgramming)
{
    auto driver = programmingStarted({2, 2, 4});
    ASSERT_TRUE(driver);
    ASSERT_EQ(step(*driver), 40);
    driver->abortFirmwareUpdate();
    // An abort leaves state 0 and no error text, unlike a failure with its -1 and message. The
    // library is still disconnected and shut down in order, even in the middle of programming.
    EXPECT_EQ(driver->firmwareUpdateProgress(), 0);
    EXPECT_FALSE(driver->hasBootloaderLibrary());
    EXPECT_TRUE(driver->errorText().isEmpty());
    EXPECT_EQ(ubl.callList().mid(ubl.callList().size() - 2), (QStringList{"disconnect", "shutdown"}));
}

} // namespace
