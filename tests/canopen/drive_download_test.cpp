// Drive maintenance over the real chain: firmware and script downloads
// into the simulated drive's bootloader and script loader, and the
// firmware update through the USB interface device's storage card.
// Real waits are long by nature (about 10 s of fixed pauses per firmware
// download); the slower variants need TORKWIN_LONG_TESTS, which ./test.sh sets.
#include "canopen/drivekeys.h"
#include "canopen/drivemaintenance.h"
#include "canopen/drivescriptloader.h"

#include "driverig.h"
#include "support/simdrivemaintenance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// True only when the open, the full-length write and the flush all succeed. The flush matters
// because the destructor closes the file without reporting, so a late write error would otherwise
// pass unseen. Truncate lets a test write a shorter file over a longer one.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Splits the progress reports by message status: TS_INFO holds the running values, TS_FAIL the
// report of a failed download. The list covers the whole life of the rig, not just the time since
// a mark.
QList<int> progressValues(const DriveRig &rig, int state)
{
    QList<int> out;
    for (const TorkMessage &m : rig.receivedOfType(TM_PROGRESS))
        if (m.status == state)
            out.append(m.data.toInt());
    return out;
}

// Program control, device-type checks, NMT and the block transfer's
// result as the drive served them (reads of 1000h, 1F56h and writes of
// 1F50h, 1F51h).
QStringList maintenanceRecord(const DriveRig &rig)
{
    // The filter is true for the entries to leave out, hence the negation. "1F5" matches 1F50h,
    // 1F51h and 1F56h at once.
    return rig.record(QString(), [](const QString &e) {
        return !(e.startsWith(QLatin1String("nmt")) || e.contains(QLatin1String("1F5"))
                 || e.contains(QLatin1String("1000h")));
    });
}

// Waits until the info texts from index `from` on hold the text.
bool waitNewInfo(const DriveRig &rig, const QString &text, int from, int timeoutMs = 20000)
{
    // The match is on a whole entry, not on a part of it. Searching from an index is needed
    // because texts repeat: "Idle" is already in the list after the start, so a search of the full
    // list would succeed at once.
    return waitUntil([&] { return rig.infoTexts().mid(from).contains(text); }, timeoutMs);
}

// Starts a download, checks it is taken and shows its busy status, and
// waits until the drive is back to Idle.
bool downloadToIdle(DriveRig &rig, const QString &argument, int busyStatus, int timeoutMs)
{
    // The mark is taken before the request goes out. Taken later, it could lie behind the "Idle"
    // that ends a quick download, and the wait would run into its time-out.
    const int mark = rig.infoTexts().size();
    const TorkMessage sent = rig.send(TM_DRIVE_DOWNLOAD_START, argument);
    // These checks are the non-fatal EXPECT kind because a fatal ASSERT needs a function that
    // returns void. The caller asserts on the returned value instead.
    EXPECT_EQ(rig.answerTo(sent).status, TS_ANSWER);
    EXPECT_TRUE(rig.waitStatus(busyStatus));
    const bool idle = waitNewInfo(rig, QStringLiteral("Idle"), mark, timeoutMs);
    EXPECT_TRUE(idle) << rig.drive->runtimeInfo().toStdString();
    return idle;
}

// Any non-empty value turns the long tests on, so TORKWIN_LONG_TESTS=0 does too; unset or empty
// leaves them off.
bool longTests()
{
    return !qEnvironmentVariableIsEmpty("TORKWIN_LONG_TESTS");
}

// Installs drive roots for the test and takes them away again.
struct RootsGuard {
    explicit RootsGuard(const QStringList &roots)
    {
        // The function is set on the class, not on one drive, so it applies to every rig while the
        // guard lives. The lambda keeps its own copy of the list, so the caller's may be a
        // temporary.
        DriveMaintenance::setDriveRootsFunction([roots] { return roots; });
    }
    // Without this reset a later test would still be offered the temporary folders of this one,
    // which are deleted by then.
    ~RootsGuard() { DriveMaintenance::setDriveRootsFunction(nullptr); }
};

} // namespace

TEST(DriveDownload, RequestPayloadAndStepSafeNames)
{
    // The payload splits at its first comma only. The mode is trimmed and lower-cased, but the
    // file name is kept as it is: " S , my file.bin" gives "s" and " my file.bin" with its leading
    // blank.
    const DriveMaintenance::DownloadRequest r =
        DriveMaintenance::parseDownloadRequest(QStringLiteral(" S , my file.bin"));
    EXPECT_EQ(r.mode, QStringLiteral("s"));
    EXPECT_EQ(r.file, QStringLiteral(" my file.bin"));
    EXPECT_EQ(DriveMaintenance::parseDownloadRequest(QStringLiteral("b,a,b")).file, QStringLiteral("a,b"));

    struct Row {
        const char *name;
        bool fits;
    };
    // The name is placed inside a script line whose fields end at commas and whose steps end at
    // line breaks, so those characters would cut it apart. A semicolon already stands for the
    // colon and could not be told from one. Letters outside ASCII are fine, as the last row shows.
    const Row rows[] = {
        {"/tmp/fw.bin", true},
        {"C:/fw/fw.bin", true},
        {"/tmp/f;w.bin", false},
        {"/tmp/f,w.bin", false},
        {"/tmp/f\nSDOWriteObject", false},
        {"/tmp/f\tw", false},
        {"/tmp/\xc3\xa4.bin", true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DriveMaintenance::fitsDownloadStep(QString::fromUtf8(row.name)), row.fits) << row.name;
    // A drive letter's colon travels as a semicolon.
    EXPECT_TRUE(DriveMaintenance::firmwareDownloadScripts(5, QStringLiteral("C:/fw.bin"), true)
                    .download.endsWith(QStringLiteral(",flb,0,0,C;/fw.bin\n")));
}

TEST(DriveDownload, QuendalProgressCreepsTowardsNinetyNine)
{
    // Polls 2..22 give 8..88 in steps of 4.
    for (int polls = 2; polls <= 22; ++polls)
        EXPECT_EQ(DriveMaintenance::quendalProgress(polls), 4 * polls) << polls;
    // The rule of four per poll still holds at 23 (92); from 24 on the steps shrink, and from 43
    // the value stays at 99. That leaves 100 free for the report of the finished update, however
    // long it takes.
    const int table[][2] = {{23, 92}, {24, 94}, {25, 95}, {26, 96}, {27, 96}, {28, 97},
                            {31, 97}, {32, 98}, {42, 98}, {43, 99}, {59, 99}, {1000, 99}};
    for (const auto &t : table)
        EXPECT_EQ(DriveMaintenance::quendalProgress(t[0]), t[1]) << t[0];
}

TEST(DriveDownload, QuendalTargetAndSafeBaseName)
{
    QTemporaryDir a;
    QTemporaryDir b;
    QTemporaryDir c;
    ASSERT_TRUE(writeFile(a.filePath(QStringLiteral("quendalupdate.bic")), "x"));
    ASSERT_TRUE(writeFile(b.filePath(QStringLiteral("quendalupdate.bic")), "x"));
    const QString base = QStringLiteral("quendalupdate");
    // A root counts as a card when it holds the .bic file, and the last such root wins. Here a and
    // b qualify and c, though last in the list, does not, so the target is in b, with the ending
    // changed to .bin.
    EXPECT_EQ(DriveMaintenance::quendalTarget({a.path(), b.path(), c.path()}, base),
              QDir(b.path()).filePath(QStringLiteral("quendalupdate.bin")));
    EXPECT_TRUE(DriveMaintenance::quendalTarget({c.path()}, base).isEmpty());
    // The base name is joined to the card's folder, so a separator of either kind or ".." could
    // lead out of it. Empty and blank names are refused as well.
    for (const char *bad : {"../x", "a/b", "..", "", " ", "a\\b"})
        EXPECT_FALSE(DriveMaintenance::isSafeUpdateBaseName(QLatin1String(bad))) << bad;
    EXPECT_TRUE(DriveMaintenance::isSafeUpdateBaseName(base));

    // The copy never writes over an existing file, and leaves none behind
    // when the source is missing.
    const QString target = a.filePath(QStringLiteral("quendalupdate.bin"));
    ASSERT_TRUE(writeFile(c.filePath(QStringLiteral("fw")), "firmware"));
    EXPECT_TRUE(DriveMaintenance::copyFileSynced(c.filePath(QStringLiteral("fw")), target));
    // Same arguments as the call before; the only difference is that the target now exists.
    EXPECT_FALSE(DriveMaintenance::copyFileSynced(c.filePath(QStringLiteral("fw")), target));
    EXPECT_FALSE(
        DriveMaintenance::copyFileSynced(c.filePath(QStringLiteral("missing")), b.filePath(QStringLiteral("t"))));
    EXPECT_FALSE(QFile::exists(b.filePath(QStringLiteral("t"))));
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("firmware"));
}

TEST(DriveDownload, FirmwareBlockModeIntoTheBootloader)
{
    QTemporaryDir dir;
    // The first argument counts records of 256 bytes: 80 * 256 = 20480, the size in the "init
    // download" text below and the reason for 80 writes to 1F50h.
    const QByteArray image = SimDriveMaintenance::firmwareImage(80, 240); // 20 kB
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(writeFile(file, image));
    DriveRig rig;
    rig.start();
    // The drive reports Idle once after its start. A request sent before that would meet a drive
    // that is not ready, and its first "Idle" would be mistaken for the end of the download.
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));
    ASSERT_TRUE(downloadToIdle(rig, QStringLiteral("b,") + file, 1101, 60000));
    EXPECT_EQ(rig.drive->runtimeStatus(), 0);

    EXPECT_EQ(rig.sim->flashedImage(), image);
    EXPECT_EQ(rig.sim->programControlWrites(), QList<int>({128, 3, 131, 1}));
    // The order is part of the check: the node reset and the first program control write come
    // before the device-type read, the write of 3 before the first record, and the last two writes
    // only after the 1F56h status was read and the device type checked again.
    QStringList expected = {"nmt 81h", "write 1F51h.1 = 128", "read 1000h.0", "write 1F51h.1 = 3"};
    for (int r = 0; r < 80; ++r)
        expected.append(QStringLiteral("write 1F50h.1 = <256 bytes>"));
    expected += QStringList{"read 1F56h.1", "read 1000h.0", "write 1F51h.1 = 131", "write 1F51h.1 = 1"};
    EXPECT_EQ(maintenanceRecord(rig), expected);
    // Every record went as one block transfer.
    EXPECT_EQ(rig.bus.log().filter(QRegularExpression(QStringLiteral("^> 605h,8,C[0-9A-F] 50 1F 01"))).size(), 80);

    const QList<int> progress = progressValues(rig, TS_INFO);
    // Fatal, because first() and last() below must not be called on an empty list.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    // Equal neighbours count as sorted, so a value may be reported twice; only a step backwards
    // fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(progressValues(rig, TS_FAIL).isEmpty());
    const QStringList infos = rig.infoTexts();
    for (const char *text : {"Preparing Download", "Firmware Download Init (Fast/Block Mode)",
                             "Download: init download 20480 bytes, mode = block (fast)",
                             "Data transfer ok. Starting application.", "Download session end"})
        EXPECT_TRUE(infos.contains(QLatin1String(text))) << text;
}

TEST(DriveDownload, GenericBlockSizeFallsBackToSegmented)
{
    QTemporaryDir dir;
    const QByteArray image = SimDriveMaintenance::firmwareImage(8, 240);
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(writeFile(file, image));
    DriveRig rig;
    // With this block size the drive model leads the download to give up block mode, although the
    // request asks for it with "b".
    rig.device->setBlockSize(127);
    rig.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));
    const int mark = rig.infoTexts().size();
    rig.answerTo(rig.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("b,") + file));
    // Both attempts belong to one request. If the drive went back to Idle between them, this wait
    // would end early and the image check below would find the flash incomplete. The longer
    // time-out covers two full preparations.
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), mark, 90000)) << rig.drive->runtimeInfo().toStdString();
    EXPECT_TRUE(rig.infoTexts().contains(
        QStringLiteral("Download Mode not supported by device. Trying slower alternative...")));
    EXPECT_EQ(rig.sim->flashedImage(), image);
    // The whole preparation ran twice, then the segmented transfer.
    EXPECT_EQ(rig.sim->programControlWrites(), QList<int>({128, 3, 128, 3, 131, 1}));
    EXPECT_EQ(rig.record().count(QStringLiteral("nmt 81h")), 2);
    EXPECT_TRUE(progressValues(rig, TS_FAIL).isEmpty()); // the block refusal is no failure of the download
}

TEST(DriveDownload, RefusedSegmentedTransferEndsInError)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(writeFile(file, SimDriveMaintenance::firmwareImage(4, 100)));
    DriveRig rig;
    // Only the record writes to 1F50h.1 are aborted. Program control through 1F51h still works, so
    // the preparation passes and the failure falls in the transfer itself.
    rig.device->setAbort(0x1F50, 1, SimCanOpenDevice::AbortReadOnly);
    rig.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));
    const int mark = rig.infoTexts().size();
    // Mode "f" starts with the segmented transfer, so there is no slower mode left to try and the
    // abort is final.
    rig.answerTo(rig.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("f,") + file));
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Error"), mark, 60000)) << rig.drive->runtimeInfo().toStdString();
    EXPECT_EQ(rig.drive->runtimeStatus(), 2000);
    // The failure report is waited for rather than looked up, since it may arrive after the
    // "Error" text. It carries 100, so status and value must be read together to tell it from a
    // finished download.
    EXPECT_TRUE(rig.waitMessage(
        [](const TorkMessage &m) { return m.type == TM_PROGRESS && m.status == TS_FAIL && m.data.toInt() == 100; }));
    EXPECT_FALSE(rig.infoTexts().contains(
        QStringLiteral("Download Mode not supported by device. Trying slower alternative...")));
    // The closing interview still starts the application.
    EXPECT_EQ(rig.sim->programControlWrites().last(), 1);
}

TEST(DriveDownload, StopDuringTheTransferEndsWithinFiveSeconds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    // 3000 records make 768000 bytes, enough for the transfer to be still running when the stop
    // arrives.
    ASSERT_TRUE(writeFile(file, SimDriveMaintenance::firmwareImage(3000, 240)));
    DriveRig rig;
    rig.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));
    rig.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("b,") + file);
    // The transfer starts its reports at 0, so a value of 1 or more shows that the preparation is
    // over and records are on their way. A stop sent earlier would test a different phase.
    ASSERT_TRUE(rig.waitMessage(
        [](const TorkMessage &m) { return m.type == TM_PROGRESS && m.status == TS_INFO && m.data.toInt() >= 1; },
        60000));
    const int from = rig.infoTexts().size();
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Download canceled"), from));
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Download session end"), from));
    EXPECT_LT(clock.elapsed(), 5000 + 3000); // 5 s at most, plus the machine's own slack
    // The aborted transfer is a failure: Error answers the stop.
    EXPECT_EQ(rig.answerTo(stop).status, TS_FAIL);
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error"), from));
    // Fewer than 768000 bytes in the flash shows that the transfer was really broken off and did
    // not just run to its end. The check after it makes sure the abort is not taken for a refused
    // block mode, which would start a second download.
    EXPECT_LT(rig.sim->flashedImage().size(), 3000 * 256);
    EXPECT_FALSE(rig.infoTexts().contains(
        QStringLiteral("Download Mode not supported by device. Trying slower alternative...")));
}

TEST(DriveDownload, ModeSAndRefusedNames)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("Blink.pymbin"));
    ASSERT_TRUE(writeFile(script, "0123456789abc")); // 13 bytes: padded to 16
    const QString semicolon = dir.filePath(QStringLiteral("a;b.bin"));
    ASSERT_TRUE(writeFile(semicolon, "x"));
    DriveRig rig;
    rig.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));

    // A mode in capitals with blanks around it is mode "s".
    ASSERT_TRUE(downloadToIdle(rig, QStringLiteral(" S ,") + script, 1100, 30000));
    EXPECT_EQ(rig.sim->scriptDownloads(), 1);
    // The image is a name field of 16 characters, "Blink" filled up with blanks and without the
    // file's ending, followed by the 13 script bytes and 3 blanks: 32 bytes in all.
    EXPECT_EQ(rig.sim->scriptImage(), QByteArray("Blink           0123456789abc   "));
    const QStringList markers = rig.writes().filter(QStringLiteral("2F50h.1"));
    EXPECT_EQ(markers,
              QStringList({QStringLiteral("write 2F50h.1 = %1").arg(DriveScriptLoader::StartMarker),
                           QStringLiteral("write 2F50h.1 = %1").arg(DriveScriptLoader::EndMarker)}));
    // The start marker must be the very first write and the end marker the very last, so that all
    // data lies between them. The 32 bytes go out in pieces of 8, hence 4 writes to 2F50h.2.
    const QStringList writes = rig.writes();
    EXPECT_EQ(writes.first(), markers.first());
    EXPECT_EQ(writes.last(), markers.last());
    EXPECT_EQ(writes.filter(QStringLiteral("2F50h.2 = <8 bytes>")).size(), 4);

    // A name with ";" is refused like a missing file: nothing reaches the
    // drive.
    rig.device->clearAccessRecord();
    // Each payload fails for its own reason: the first file exists but its name does not fit a
    // step, the second does not exist, and the third pairs an existing file with an unknown mode.
    for (const QString &payload : {QStringLiteral("b,") + semicolon, QStringLiteral("b,") + dir.filePath("missing"),
                                   QStringLiteral("x,") + script}) {
        SCOPED_TRACE(payload.toStdString());
        const int from = rig.infoTexts().size();
        const TorkMessage refused = rig.send(TM_DRIVE_DOWNLOAD_START, payload);
        EXPECT_EQ(rig.answerTo(refused).status, TS_FAIL);
        EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Download Init Failed"), from));
        EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error"), from));
        // In the Error state a stop is answered with success, unlike a stop that breaks off a
        // running transfer.
        EXPECT_EQ(rig.answerTo(rig.send(TM_DRIVE_STOP)).status, TS_ANSWER);
    }
    EXPECT_TRUE(rig.record().isEmpty());
}

// --- through the USB interface device ------------------------------------------

class QuendalDownload : public ::testing::Test
{
protected:
    // Sets up two folders that pass as cards because they hold the .bic file, while noCard stays
    // empty. The simulated interface looks for the image on the second card and compares it with
    // the expected one. With runningPolls at 0 the flash is finished at the first poll.
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(firstCard.filePath(QStringLiteral("quendalupdate.bic")), "card"));
        ASSERT_TRUE(writeFile(secondCard.filePath(QStringLiteral("quendalupdate.bic")), "card"));
        // An old image on the card that wins: it is deleted before the copy.
        ASSERT_TRUE(writeFile(secondCard.filePath(QStringLiteral("quendalupdate.bin")), QByteArray(100000, 'o')));
        ASSERT_TRUE(writeFile(file, image));
        update.cardFolder = secondCard.path();
        update.expectedImage = image;
        update.runningPolls = 0;
    }

    // Starts the rig and requests a mode "c" download, returning once the request is answered and
    // the update is still to come. The update settings are handed to the simulation here, so a
    // test must change them before this call.
    void run(const QStringList &roots)
    {
        guard = std::make_unique<RootsGuard>(roots);
        rig.sim->setT9Update(update);
        rig.start();
        ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));
        // Taken after the first Idle and before the request, so that waits from the mark on see
        // only what the download reports.
        mark = rig.infoTexts().size();
        request = rig.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("c,") + file);
        EXPECT_EQ(rig.answerTo(request).status, TS_ANSWER);
    }

    QTemporaryDir firstCard;
    QTemporaryDir noCard;
    QTemporaryDir secondCard;
    QTemporaryDir source;
    // Members are initialized in the order of their declaration, so the source folder must stay
    // above this line.
    QString file = source.filePath(QStringLiteral("t9.bin"));
    QByteArray image = SimDriveMaintenance::firmwareImage(10, 100);
    SimT9Update update;
    // Declared before the rig and therefore destroyed after it: the drive is gone before its roots
    // are taken away, and the temporary folders above outlive both.
    std::unique_ptr<RootsGuard> guard;
    DriveRig rig{SimCia402Drive::T9};
    TorkMessage request;
    int mark = 0;
};

TEST_F(QuendalDownload, LaterCardGetsTheImageAndTheInterfaceFlashesIt)
{
    update.text = "flashing\n";
    run({firstCard.path(), noCard.path(), secondCard.path()});
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), mark, 30000)) << rig.drive->runtimeInfo().toStdString();
    const QString target = QDir(secondCard.path()).filePath(QStringLiteral("quendalupdate.bin"));
    // The first card would do as well, but a later one wins, and the folder without a card between
    // them does not end the search.
    EXPECT_FALSE(QFile::exists(firstCard.filePath(QStringLiteral("quendalupdate.bin"))));
    // The interface read the whole image when the flash started.
    EXPECT_TRUE(rig.sim->t9UpdateImageRead());
    EXPECT_EQ(rig.sim->t9UpdateImage(), image);
    EXPECT_EQ(rig.sim->t9UpdateState(), 2);
    // The first poll already finds the flash finished, so none of the creeping values appear and
    // 100 is the only report.
    EXPECT_EQ(progressValues(rig, TS_INFO), QList<int>({100}));
    const QStringList infos = rig.infoTexts();
    EXPECT_TRUE(infos.contains(QStringLiteral("Copying target file: %1 - OK").arg(target)));
    EXPECT_TRUE(infos.contains(QStringLiteral("Firmware update complete")));
    // The line break that ends the interface's text is gone and the source is put in front; as the
    // next check shows, the text does not also go up as a script message.
    EXPECT_TRUE(infos.contains(QStringLiteral("quendal: flashing")));
    EXPECT_TRUE(rig.receivedOfType(TM_SCRIPT_MSG).isEmpty());
    // One read before the start, the write of 1 that starts the flash, and one poll that finds it
    // done.
    EXPECT_EQ(rig.record().filter(QStringLiteral("3403h")),
              QStringList({"read 3403h.7", "write 3403h.6 = 1", "read 3403h.7"}));
    EXPECT_EQ(rig.drive->runtimeStatus(), 0);
}

TEST_F(QuendalDownload, UserAbortEndsInIdleAfterFiveSeconds)
{
    update.runningPolls = -1; // never finishes
    run({secondCard.path()});
    // 8 is the value for poll 2, the lowest one reported. Seeing it proves that the flash was
    // started and is being polled.
    ASSERT_TRUE(
        rig.waitMessage([](const TorkMessage &m) { return m.type == TM_PROGRESS && m.data.toInt() == 8; }, 30000));
    const int from = rig.infoTexts().size();
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Download: user abort - please wait"), from));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), from));
    // The pause lasts five seconds, but the clock starts only when the abort text has been seen,
    // so a second is allowed for that delay.
    EXPECT_GE(clock.elapsed(), 4000);
    EXPECT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    EXPECT_TRUE(progressValues(rig, TS_FAIL).isEmpty());
    // The flash in the interface is not stopped: nothing but polls went out.
    EXPECT_EQ(rig.writes(), QStringList({"write 3403h.6 = 1"}));
}

TEST_F(QuendalDownload, NoCardOrUnsafeUpdateFileEndsInError)
{
    struct Row {
        const char *baseName;
        bool withCard;
    };
    // The first row has a usable name but no card, the second a card but a name that leads out of
    // its folder. Both must end with the same message.
    const Row rows[] = {{"quendalupdate", false}, {"../x", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.baseName);
        // Each row needs a fresh drive, because the update file property is set before the start.
        DriveRig local(SimCia402Drive::T9);
        RootsGuard roots(row.withCard ? QStringList{secondCard.path()} : QStringList{noCard.path()});
        local.drive->setProperty(DriveKeys::QuendalUpdateFile, QLatin1String(row.baseName));
        local.start();
        ASSERT_TRUE(waitNewInfo(local, QStringLiteral("Idle"), 0));
        const int mark = local.infoTexts().size();
        local.answerTo(local.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("c,") + file));
        EXPECT_TRUE(waitNewInfo(
            local,
            QStringLiteral(
                "Could not start download via Quendal. Check SD storage card, and re-connect Quendal device."),
            mark));
        ASSERT_TRUE(waitNewInfo(local, QStringLiteral("Error"), mark));
        EXPECT_TRUE(local.writes().isEmpty());
        // The request was answered when the download began; the end is no
        // failed transfer, so no failure progress goes up.
        EXPECT_TRUE(progressValues(local, TS_FAIL).isEmpty());
    }
    // Nothing was written beside the card's root folder.
    EXPECT_FALSE(QFile::exists(QDir(secondCard.path()).filePath(QStringLiteral("../x.bin"))));
    // The old image keeps its 100000 bytes: the refusal comes before the step that deletes it to
    // make room for the new one.
    QFile old(secondCard.filePath(QStringLiteral("quendalupdate.bin")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.size(), 100000);
}

TEST_F(QuendalDownload, LongUpdateWithSlowInterfaceAndCreepingProgress)
{
    if (!longTests())
        GTEST_SKIP() << "set TORKWIN_LONG_TESTS=1 (./test.sh sets it; --quick leaves it out)";
    update.statusDelayMs = 5000;
    update.runningPolls = 25;
    run({secondCard.path()});
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), mark, 120000)) << rig.drive->runtimeInfo().toStdString();
    QList<int> expected;
    // 25 running answers are reported as polls 2 to 26, which gives 8, 12 and so on up to 92, then
    // 94, 95 and 96. The finished flash adds 100.
    for (int polls = 2; polls <= 26; ++polls)
        expected.append(DriveMaintenance::quendalProgress(polls));
    expected.append(100);
    EXPECT_EQ(progressValues(rig, TS_INFO), expected);
}

TEST_F(QuendalDownload, LongUpdateThatNeverFinishesFailsAfterFiftyNinePolls)
{
    if (!longTests())
        GTEST_SKIP() << "set TORKWIN_LONG_TESTS=1 (./test.sh sets it; --quick leaves it out)";
    update.runningPolls = -1;
    run({secondCard.path()});
    ASSERT_TRUE(rig.waitStatus(2000, 180000)) << rig.drive->runtimeInfo().toStdString();
    // The failure report leaves last, behind every progress report.
    ASSERT_TRUE(rig.waitMessage([](const TorkMessage &m) { return m.type == TM_PROGRESS && m.status == TS_FAIL; }));
    // The first read is the state check before the flash starts; the other 59 are the polls, each
    // with one progress report.
    EXPECT_EQ(rig.record().count(QStringLiteral("read 3403h.7")), 1 + 59);
    EXPECT_EQ(progressValues(rig, TS_INFO).size(), 59);
    EXPECT_EQ(progressValues(rig, TS_FAIL), QList<int>({100}));
}

TEST(DriveDownload, LongSegmentedFirmwareAndOtherUpdateState)
{
    if (!longTests())
        GTEST_SKIP() << "set TORKWIN_LONG_TESTS=1 (./test.sh sets it; --quick leaves it out)";
    QTemporaryDir dir;
    const QByteArray image = SimDriveMaintenance::firmwareImage(80, 240);
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(writeFile(file, image));
    DriveRig rig;
    rig.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));
    const int mark = rig.infoTexts().size();
    rig.answerTo(rig.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("f,") + file));
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), mark, 120000)) << rig.drive->runtimeInfo().toStdString();
    EXPECT_EQ(rig.sim->flashedImage(), image);
    // The text ends in a blank and must match in full. In block mode "(Fast/Block Mode)" follows
    // it, so this entry shows that the slower mode was chosen from the beginning.
    EXPECT_TRUE(rig.infoTexts().contains(QStringLiteral("Firmware Download Init ")));

    // A T9 update that reports a state of its own fails.
    QTemporaryDir card;
    ASSERT_TRUE(writeFile(card.filePath(QStringLiteral("quendalupdate.bic")), "card"));
    RootsGuard roots({card.path()});
    DriveRig t9(SimCia402Drive::T9);
    SimT9Update u;
    u.cardFolder = card.path();
    u.expectedImage = image;
    u.runningPolls = 2;
    // A successful update ends in state 2. After two running polls this one ends in 5, which
    // counts as a failure although the interface is no longer busy.
    u.endState = 5;
    t9.sim->setT9Update(u);
    t9.start();
    ASSERT_TRUE(waitNewInfo(t9, QStringLiteral("Idle"), 0));
    t9.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("c,") + file);
    ASSERT_TRUE(t9.waitStatus(2000, 60000));
    ASSERT_TRUE(t9.waitMessage([](const TorkMessage &m) { return m.type == TM_PROGRESS && m.status == TS_FAIL; }));
    // The two running polls give 8 and 12. No 100 follows with TS_INFO; it comes with the failure
    // status only.
    EXPECT_EQ(progressValues(t9, TS_INFO), QList<int>({8, 12}));
    EXPECT_EQ(progressValues(t9, TS_FAIL), QList<int>({100}));
}
