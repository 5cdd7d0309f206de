// Resets, the reboot wait, node-ID and bit-rate changes by LSS, and the
// script update, over the real chain with a simulated drive that takes up
// a new ID and rate only when it resets, as a drive does.
#include "canopen/drivekeys.h"
#include "canopen/drivescriptcompiler.h"
#include "canopen/drivescriptloader.h"

#include "canopen/nodekeys.h"
#include "driverig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>

namespace {

// Looks for a whole entry equal to the text, from index "from" on. Texts such as "Idle" come up
// more than once in a run, so a caller that waits for a later one first takes infoTexts().size()
// as "from"; 0 searches everything since the start.
bool waitNewInfo(const DriveRig &rig, const QString &text, int from, int timeoutMs = 20000)
{
    return waitUntil([&] { return rig.infoTexts().mid(from).contains(text); }, timeoutMs);
}

// The drive started and resting in Idle, its start-up info texts arrived.
void startIdle(DriveRig &rig)
{
    // ASSERT_TRUE needs a void function and leaves only this helper. If Idle never comes, the
    // failure is recorded here and the calling test still runs on.
    rig.start();
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 0));
}

// Counts the frames sent under 7E5h, the identifier CANopen reserves for requests of the LSS
// master. A result of 0 means no LSS request went out at all.
int lssFrames(const DriveRig &rig)
{
    return rig.bus.log().filter(QStringLiteral("> 7E5h")).size();
}

// Counts the NMT "reset node" commands (81h) addressed to one node. The log has upper-case hex
// digits but a lower-case h, so the pattern is raised as a whole and its "0H" put back: node 7
// gives "> 0h,2,81 07". A reset to all nodes, with node byte 00, is not counted for a node above
// 0.
int nmtResetsTo(const DriveRig &rig, int node)
{
    return rig.bus.log()
        .filter(QStringLiteral("> 0h,2,81 %1")
                    .arg(node, 2, 16, QLatin1Char('0'))
                    .toUpper()
                    .replace(QLatin1String("0H"), QLatin1String("0h")))
        .size();
}

} // namespace

TEST(DriveReset, FactoryResetRestartAndUnknownValue)
{
    DriveRig rig;
    startIdle(rig);
    const TorkMessage factory = rig.send(TM_DRIVE_RESET, 2);
    EXPECT_EQ(rig.answerTo(factory, 30000).status, TS_ANSWER);
    // The value is the CANopen signature "load" with its first letter in the lowest byte; a
    // restore request without it is not valid. The record shows values in decimal, so the text
    // searched for ends in 1684107116.
    EXPECT_TRUE(rig.writes().contains(QStringLiteral("write 1011h.1 = %1").arg(0x64616f6c)));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Reset to Factory successful"), 0));

    const TorkMessage restart = rig.send(TM_DRIVE_RESET, 1);
    EXPECT_EQ(rig.answerTo(restart, 30000).status, TS_ANSWER);
    // A restart goes through program control (1F51h), and it has to be the last write: nothing may
    // be written to the drive after it.
    EXPECT_EQ(rig.writes().last(), QStringLiteral("write 1F51h.1 = 1"));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Restart successful"), 0));
    // One application start after both resets: the restart made it, the factory reset before it
    // added none.
    EXPECT_EQ(rig.sim->applicationStarts(), 1);

    // 3 only becomes the current request; a stop replaces it unanswered.
    const int writes = rig.writes().size();
    const TorkMessage unknown = rig.send(TM_DRIVE_RESET, 3);
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    EXPECT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    // Looked at only after the stop has been answered. The request is replaced by then, so an
    // empty list here is final and not just early.
    EXPECT_TRUE(rig.answersTo(unknown).isEmpty());
    // Compared with the count taken before the unknown value, so neither that request nor the stop
    // may have written an object.
    EXPECT_EQ(rig.writes().size(), writes);

    // A refused restart ends in Error.
    rig.device->setAbort(0x1F51, 1, SimCanOpenDevice::AbortReadOnly);
    // The abort is set on the same object and sub-index that a restart writes, so the request gets
    // as far as the bus and fails there.
    const TorkMessage refused = rig.send(TM_DRIVE_RESET, 1);
    EXPECT_EQ(rig.answerTo(refused, 60000).status, TS_FAIL);
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error: Restart failed"), 0));
}

TEST(DriveReset, RebootWaitNudgesTwiceAndIgnoresOtherNodes)
{
    DriveRig rig; // node 5
    startIdle(rig);
    // Node 7 for every node on the bus: the drive keeps 5 until it resets,
    // so the NMT resets to 7 reach nobody.
    const TorkMessage sent = rig.send(TM_DRIVE_NEW_ID, QStringLiteral("7,0"));
    // 1102 is the status in which the drive object waits for the reboot. The request is still
    // unanswered then, and stays so as long as no matching boot-up arrives.
    ASSERT_TRUE(rig.waitStatus(1102, 40000)) << rig.drive->runtimeInfo().toStdString();
    QElapsedTimer clock;
    // The clock starts once 1102 has been seen, so a little late. The two lower bounds, 1500 and
    // 3500 ms, are therefore measured slightly short, which they have to allow for.
    clock.start();
    // The node ID setting changes before the reset, not after it. That is why the nudges and the
    // expected boot-up already belong to node 7 while the simulated drive is still node 5.
    EXPECT_EQ(rig.drive->property(NodeKeys::NodeId), QStringLiteral("7"));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Waiting for Drive/Voltage Reset"), 0));
    EXPECT_TRUE(rig.infoTexts().contains(QStringLiteral("Success - Set Node ID = 7 (global)")));
    ASSERT_TRUE(waitUntil([&] { return nmtResetsTo(rig, 7) == 1; }, 10000));
    EXPECT_GE(clock.elapsed(), 1500);
    ASSERT_TRUE(waitUntil([&] { return nmtResetsTo(rig, 7) == 2; }, 10000));
    EXPECT_GE(clock.elapsed(), 3500);
    // The boot-up of another node (the drive's old ID) is ignored.
    rig.bus.transmit(SimCanOpenBus::frame(QStringLiteral("705h,1,00")));
    // The condition never holds, so this is a plain wait of 2.5 s. It gives a third reset the time
    // to show up before the count is checked.
    waitUntil([] { return false; }, 2500); // no third reset comes
    EXPECT_EQ(nmtResetsTo(rig, 7), 2);
    EXPECT_EQ(rig.drive->runtimeStatus(), 1102);
    EXPECT_TRUE(rig.answersTo(sent).isEmpty());

    const int from = rig.infoTexts().size();
    // A stop during the reboot wait succeeds and brings the drive to Idle, with a notice that the
    // reset is still missing.
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    EXPECT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), from));
    const QStringList after = rig.infoTexts().mid(from);
    EXPECT_LT(after.indexOf(QStringLiteral("Drive Reset still missing")), after.lastIndexOf(QStringLiteral("Idle")));
    // indexOf gives -1 for a text that is not there, and -1 would pass the order check above. This
    // check makes sure the notice really came.
    EXPECT_GE(after.indexOf(QStringLiteral("Drive Reset still missing")), 0);
}

TEST(DriveReset, NewNodeIdForThisDriveBySerialNumber)
{
    DriveRig rig(SimCia402Drive::Standard, 3);
    startIdle(rig);
    // The serial number the simulated drive has as node 3: 00A00003h, or 10485763 in decimal.
    const quint32 serial = 0x00A00000u + 3;
    // The blanks and the upper case are deliberate input: "READ" has to be understood like "read",
    // which takes the LSS address from the drive itself instead of from the request.
    const TorkMessage sent = rig.send(TM_DRIVE_NEW_ID, QStringLiteral("5, READ "));
    ASSERT_TRUE(rig.waitStatus(1102, 40000)) << rig.drive->runtimeInfo().toStdString();
    // The four identity values must be read before anything is written, since the LSS selection
    // that follows is built from them.
    EXPECT_EQ(rig.record().mid(0, 5),
              QStringList({"read 1018h.1", "read 1018h.2", "read 1018h.3", "read 1018h.4", "write 3500h.3 = 0"}));
    // Selected by its whole LSS address, the serial number last, and
    // confirmed by the drive.
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("> 7E5h,8,40 ")).size(), 1);
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("> 7E5h,8,41 ")).size(), 1);
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("> 7E5h,8,42 ")).size(), 1);
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("< 7E4h,8,44 ")).size(), 1);
    // CANopen sends the lowest byte first, so 00A00003h becomes "03 00 A0 00". Each byte is padded
    // to two digits and raised to upper case to match the log.
    const QString serialBytes = QStringLiteral("%1 %2 %3 %4")
                                    .arg(serial & 0xFF, 2, 16, QLatin1Char('0'))
                                    .arg((serial >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                    .arg((serial >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                                    .arg(serial >> 24, 2, 16, QLatin1Char('0'))
                                    .toUpper();
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("> 7E5h,8,43 ") + serialBytes).size(), 1);
    // The drive has taken and stored the new ID but does not use it yet: 5 is pending while
    // nodeId() below still gives 3.
    EXPECT_EQ(rig.device->lssPendingNodeId(), 5);
    EXPECT_TRUE(rig.device->lssStored());
    EXPECT_EQ(rig.drive->property(NodeKeys::NodeId), QStringLiteral("5"));
    EXPECT_EQ(rig.sim->nodeId(), 3); // not yet: the drive waits for its voltage reset

    const QString success = QStringLiteral("Success - Set Node ID = 5 (serial no. %1)").arg(serial);
    // Taken before the power cycle, so the texts looked at below are only those that the reboot
    // brings.
    const int from = rig.infoTexts().size();
    rig.sim->powerCycle(rig.bus);
    EXPECT_EQ(rig.answerTo(sent).status, TS_ANSWER);
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), from));
    // The success text has to be the first one after the power cycle, ahead of Idle. It names the
    // serial number in decimal, here 10485763.
    EXPECT_EQ(rig.infoTexts().mid(from).first(), success);
    EXPECT_EQ(rig.sim->nodeId(), 5);
    // The drive answers at its new ID.
    const TorkMessage state = rig.send(TM_SCRIPT_CONTROL, -1);
    // This request gets two answers. Waiting for the second shows that the whole exchange works at
    // node 5, not just its first step.
    EXPECT_TRUE(waitUntil([&] { return rig.answersTo(state).size() == 2; }, 20000));
}

// A serial number no device on the bus has: nothing is configured, and
// the change fails as soon as the selection goes unconfirmed.
TEST(DriveReset, SelectionNoDeviceConfirmsFailsWithItsReason)
{
    DriveRig rig;
    startIdle(rig);
    // 12345 is 3039h, which goes out lowest byte first as "39 30 00 00". That is the frame looked
    // for below.
    const TorkMessage sent = rig.send(TM_DRIVE_NEW_ID, QStringLiteral("9,12345"));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error: Failed - no device confirmed the LSS selection"), 0, 20000))
        << rig.drive->runtimeInfo().toStdString();
    EXPECT_EQ(rig.answerTo(sent).status, TS_FAIL);
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("> 7E5h,8,43 39 30 00 00")).size(), 1);
    // 11h is the LSS command that sets a node ID. It must not be sent without a confirmed
    // selection, because no device is known to be listening to it.
    EXPECT_TRUE(rig.bus.log().filter(QStringLiteral("> 7E5h,8,11 ")).isEmpty());
    EXPECT_EQ(rig.drive->property(NodeKeys::NodeId), QStringLiteral("5"));
}

TEST(DriveReset, NewBitRateFollowedOnTheInterface)
{
    DriveRig rig;
    // Set before the start, so that the drive really is at another rate than the 250K requested
    // below.
    rig.device->setBitRate(500000);
    startIdle(rig);
    // Counts the connections made so far. A higher count later shows that the interface was closed
    // and opened again.
    const int connections = rig.server.acceptedCount();
    const TorkMessage sent = rig.send(TM_DRIVE_NEW_COMM_PARAMETERS, QStringLiteral("250K,0"));
    ASSERT_TRUE(rig.waitStatus(1102, 40000)) << rig.drive->runtimeInfo().toStdString();
    // Index 3 of the standard CiA bit-timing table is 250 kbit/s. The pending node ID stays 0
    // because a rate change must not touch the ID.
    EXPECT_EQ(rig.device->lssBitTimingIndex(), 3);
    EXPECT_EQ(rig.device->lssPendingNodeId(), 0);
    EXPECT_TRUE(rig.infoTexts().contains(QStringLiteral("Success - Set Node Baud Rate = 250000 (global)")));
    EXPECT_EQ(rig.can->property(QStringLiteral("Baudrate")), QStringLiteral("250K"));
    // The interface opened again, at 250K.
    ASSERT_TRUE(waitUntil([&] { return rig.server.acceptedCount() > connections; }, 20000));
    // The newest connection has the index count - 1. The count is read again at each try, so a
    // further reconnect during the wait is followed too.
    EXPECT_TRUE(waitUntil([&] { return rig.server.channelBitRateCode(rig.server.acceptedCount() - 1) == 5; }, 20000));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Waiting for Drive/Voltage Reset"), 0));
    // At 500K the drive hears none of it until its voltage reset.
    ASSERT_TRUE(waitUntil([&] { return nmtResetsTo(rig, 5) == 2; }, 20000));
    EXPECT_EQ(rig.device->bitRate(), 500000);

    const int from = rig.infoTexts().size();
    // Only now does the drive move to 250K, where the interface already is. Its boot-up can be
    // received and the request answered.
    rig.sim->powerCycle(rig.bus);
    EXPECT_EQ(rig.answerTo(sent).status, TS_ANSWER);
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), from));
    EXPECT_EQ(rig.infoTexts().mid(from).first(), QStringLiteral("Changing CAN interface baudr."));
    EXPECT_EQ(rig.device->bitRate(), 250000);
    const TorkMessage state = rig.send(TM_SCRIPT_CONTROL, -1);
    EXPECT_TRUE(waitUntil([&] { return rig.answersTo(state).size() == 2; }, 20000));
    // value(1) gives a default message when there is no second answer, so a failed wait above does
    // not turn into an access beyond the list.
    EXPECT_EQ(rig.answersTo(state).value(1).data.toInt(), 0);
}

TEST(DriveReset, NothingValidToChangeFailsWithoutBusTraffic)
{
    DriveRig rig;
    startIdle(rig);
    // One request per row, with the payload as a client would send it. 0 and 128 lie just outside
    // the valid node IDs 1 to 127, "x" is no number, and the last row asks for a bit rate of 0.
    struct Row {
        int type;
        const char *payload;
    };
    // 300 is no node ID: cut to 8 bits it would re-address every node to 44.
    const Row rows[] = {{TM_DRIVE_NEW_ID, "300,0"},
                        {TM_DRIVE_NEW_ID, "0,0"},
                        {TM_DRIVE_NEW_ID, "128,read"},
                        {TM_DRIVE_NEW_ID, "x,0"},
                        {TM_DRIVE_NEW_COMM_PARAMETERS, "0,0"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.payload);
        // Taken anew for each row: every refusal ends in Idle, and with a fixed start the Idle of
        // an earlier row would be found.
        const int from = rig.infoTexts().size();
        const TorkMessage sent = rig.send(row.type, QLatin1String(row.payload));
        EXPECT_EQ(rig.answerTo(sent).status, TS_FAIL);
        EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), from));
    }
    // Checked once after all rows, so a single LSS frame, read or write by any of them fails the
    // test.
    EXPECT_EQ(lssFrames(rig), 0);
    EXPECT_TRUE(rig.record().isEmpty());
    EXPECT_EQ(rig.drive->property(NodeKeys::NodeId), QStringLiteral("5"));
}

TEST(DriveReset, StopBeforeThePreparationIsAnswered)
{
    DriveRig rig;
    startIdle(rig);
    // Without an answer the preparation lasts long enough for the stop to arrive in the middle of
    // it.
    rig.device->setSilent(true); // the serial-number read takes its whole time-out
    const TorkMessage sent = rig.send(TM_DRIVE_NEW_ID, QStringLiteral("9,read"));
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Preparing config. change"), 0));
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error: Aborted - Preparing config. change"), 0, 30000));
    // Here the stop itself is answered with a failure, unlike a stop during the reboot wait, and
    // the replaced request gets no answer. The node ID stays because no LSS step was reached.
    EXPECT_EQ(rig.answerTo(stop).status, TS_FAIL);
    EXPECT_TRUE(rig.answersTo(sent).isEmpty());
    EXPECT_EQ(lssFrames(rig), 0);
    EXPECT_EQ(rig.drive->property(NodeKeys::NodeId), QStringLiteral("5"));
}

TEST(DriveReset, LongFailedSerialReadAndRefusedLss)
{
    // GTEST_SKIP returns from the test at once, so without the variable no rig is built and no
    // time-out is waited for.
    if (qEnvironmentVariableIsEmpty("TORKWIN_LONG_TESTS"))
        GTEST_SKIP() << "set TORKWIN_LONG_TESTS=1 (./test.sh sets it; --quick leaves it out)";
    DriveRig rig;
    startIdle(rig);
    rig.device->setSilent(true);
    rig.send(TM_DRIVE_NEW_ID, QStringLiteral("9,read"));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error: Failed - LSS address (1018h) not read"), 0, 30000));
    EXPECT_EQ(lssFrames(rig), 0);

    // The LSS step refused: the node ID stays.
    rig.device->setSilent(false);
    // The drive has to answer again first, so that this failure comes from the refused LSS step
    // and not from the silence of the first half.
    rig.device->setLssConfigureRefused(true);
    const int from = rig.infoTexts().size();
    rig.send(TM_DRIVE_NEW_ID, QStringLiteral("9,0"));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error: Failed - Set Node ID = 9 (global)"), from, 60000));
    EXPECT_EQ(rig.drive->property(NodeKeys::NodeId), QStringLiteral("5"));
}

// --- script update -------------------------------------------------------------

namespace {

// Atomic, so the count also holds if the compiler is called from another thread than the test's.
// It is shared by the tests of this program, so a test that checks it sets it to 0 first.
std::atomic<int> g_compilations{0};

// Writes a known image next to the source.
class KnownImageCompiler : public DriveScriptCompiler
{
public:
    bool isAvailable() const override { return true; }
    QString libraryName() const override { return QStringLiteral("libfake.so"); }
    // The image is "IMG:" followed by the source as it was read, so a test can work out the
    // expected download from the source file. The call is counted before the file is opened, so
    // failed attempts count too.
    bool compileDriveScript(const QString &source, DriveScriptCompilation &result) override
    {
        ++g_compilations;
        // Starts from an empty result, so no image name or error of an earlier compilation is left
        // over.
        result = DriveScriptCompilation();
        result.libraryText = QStringLiteral("fakecreator");
        result.output = QStringLiteral("compiled");
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            result.creatorError = QStringLiteral("source file not found: %1").arg(source);
            return false;
        }
        result.imageFile = QDir::current().absoluteFilePath(QStringLiteral("DriveScript.pymbin"));
        QFile out(result.imageFile);
        // The "IMG:" mark makes the written length at least 4, so even an empty source counts as a
        // success; a failed write gives -1.
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write("IMG:" + in.readAll()) > 0;
    }
};

// Installs the compiler for one test. The factory is shared by the whole program, and the
// destructor takes it back even when an ASSERT leaves the test early. Declare it before the rig,
// so that it outlives the rig.
struct CompilerGuard {
    CompilerGuard()
    {
        setDriveScriptCompilerFactory([] { return std::make_unique<KnownImageCompiler>(); });
    }
    ~CompilerGuard() { setDriveScriptCompilerFactory(nullptr); }
};

// The texts of the script messages received so far, in the order of arrival.
QStringList scriptMessages(const DriveRig &rig)
{
    QStringList out;
    for (const TorkMessage &m : rig.receivedOfType(TM_SCRIPT_MSG))
        out.append(m.data.toString());
    return out;
}

} // namespace

TEST(DriveScriptUpdate, CompiledImageIsDownloaded)
{
    CompilerGuard compiler;
    DriveRig rig;
    startIdle(rig);
    // The part after "1," is the script. Its é makes the test cover the encoding, since it takes
    // two bytes in UTF-8.
    const TorkMessage sent = rig.send(TM_SCRIPT_CONTROL, QStringLiteral("1,print('h\u00e9')"));
    EXPECT_EQ(rig.answerTo(sent).status, TS_ANSWER);
    ASSERT_TRUE(waitUntil([&] { return rig.sim->scriptDownloads() == 1; }, 30000));
    QFile source(QStringLiteral("DriveScript.py"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray written = source.readAll();
    // The import of the drive module is put in front because the script has none. Comparing bytes,
    // not text, checks the encoding as well.
    EXPECT_EQ(written, QStringLiteral("import drive\nprint('h\u00e9')").toUtf8());
    // Name header, then the image padded to whole chunks.
    QByteArray expected = QByteArray("DriveScript     ") + "IMG:" + written;
    // The header takes 16 bytes, the mark 4 and the source 25, so 45 are padded with blanks up to
    // a multiple of the chunk size. A length that already fits gets no padding.
    while (expected.size() % DriveScriptLoader::ChunkSize)
        expected += ' ';
    EXPECT_EQ(rig.sim->scriptImage(), expected);
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Idle"), 1, 30000));
    const QStringList messages = scriptMessages(rig);
    EXPECT_TRUE(messages.contains(QStringLiteral("0,StdOut:\nPython 'libfake.so' DLL Loader: Success\n")));
    EXPECT_TRUE(messages.contains(QStringLiteral("0,StdOut:\nPyMite image creator library fakecreator\n")));
    EXPECT_TRUE(messages.contains(QStringLiteral("0,StdOut:Python output:\ncompiled\n")));
    EXPECT_TRUE(rig.infoTexts().contains(QStringLiteral("Python image file creator: OK")));
    EXPECT_EQ(rig.drive->property(DriveKeys::ScriptFileName), QStringLiteral("DriveScript.py"));
    // The tests share the working directory. A file left here would make the mkdir of the same
    // name in the next test fail.
    QFile::remove(QStringLiteral("DriveScript.py"));
    QFile::remove(QStringLiteral("DriveScript.pymbin"));
}

TEST(DriveScriptUpdate, UnwritableScriptFileIsNeverCompiled)
{
    CompilerGuard compiler;
    g_compilations = 0;
    // A directory with the name of the script file makes opening it for writing fail, whatever
    // rights the test runs with.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("DriveScript.py")));
    DriveRig rig;
    startIdle(rig);
    const TorkMessage sent = rig.send(TM_SCRIPT_CONTROL, QStringLiteral("1,x = 1"));
    EXPECT_EQ(rig.answerTo(sent).status, TS_FAIL);
    EXPECT_TRUE(rig.waitStatus(2000));
    EXPECT_TRUE(waitNewInfo(rig, QStringLiteral("Error: Cannot write DriveScript.py"), 0));
    // The count was set to 0 at the start of this test, so 0 means the failed write ended the
    // update before the compiler was called.
    EXPECT_EQ(g_compilations.load(), 0);
    EXPECT_EQ(rig.sim->scriptDownloads(), 0);
    // Removed again, or the scripts of later tests could not be written.
    QDir().rmdir(QStringLiteral("DriveScript.py"));
}

TEST(DriveScriptUpdate, DefaultCompilerIsUnavailable)
{
    // No guard here, so the compiler is the one that exists when no factory is set.
    DriveRig rig;
    startIdle(rig);
    const TorkMessage sent = rig.send(TM_SCRIPT_CONTROL, QStringLiteral("1,x = 1"));
    EXPECT_EQ(rig.answerTo(sent).status, TS_ANSWER); // the source was written
    ASSERT_TRUE(waitNewInfo(rig, QStringLiteral("Error"), 1));
    const QStringList infos = rig.infoTexts();
    EXPECT_LT(infos.indexOf(QStringLiteral("Python image file creator: ERROR (see details above)")),
              infos.lastIndexOf(QStringLiteral("Error")));
    // Needed beside the order check, which a missing text with its index of -1 would pass.
    EXPECT_GE(infos.indexOf(QStringLiteral("Python image file creator: ERROR (see details above)")), 0);
    EXPECT_TRUE(waitUntil([&] {
        // "none installed" is what the unavailable compiler gives as its library name. The message
        // goes out as StdErr, where the working compiler's goes out as StdOut.
        return scriptMessages(rig).contains(QStringLiteral("0,StdErr:\nPython 'none installed' DLL Loader: Error\n"));
    }));
    EXPECT_EQ(rig.sim->scriptDownloads(), 0);
    QFile::remove(QStringLiteral("DriveScript.py"));
}
