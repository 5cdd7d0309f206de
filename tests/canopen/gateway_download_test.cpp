// SDO downloads (segmented and block, chunked, from files) and LSS node
// parameters through the real chain.
#include "canopen/gatewaykeys.h"
#include "gatewayrig.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// The TM_PROGRESS notices as "state:value".
QStringList progressOf(const GatewayRig &rig)
{
    // Builds the notices in the order the master received them, with the status as its number. A
    // failed download therefore shows up as "5:..." here, while the notices of one that runs well
    // start with "0:".
    QStringList out;
    for (const TorkMessage &m : rig.ofType(TM_PROGRESS))
        out.append(QStringLiteral("%1:%2").arg(m.status).arg(m.data.toString()));
    return out;
}

// Scans every notice received so far, not only new ones. A finished download's notices would end
// the wait at once, so a test that starts another download on the same rig clears
// rig.master.received first. A failure ends the wait whatever its value, which is what catches
// "aborted". The result is false when neither end shows up within the time-out.
bool waitProgressEnd(GatewayRig &rig, int timeoutMs = 20000)
{
    return waitUntil(
        [&] {
            for (const TorkMessage &m : rig.ofType(TM_PROGRESS))
                if (m.status == TS_FAIL || m.data.toString() == QLatin1String("100"))
                    return true;
            return false;
        },
        timeoutMs);
}

} // namespace

// Gives each test its own bus with one simulated node, number 5, whose object 1F50h:01 starts out
// empty, and an opened gateway. Counters such as downloadCount() and the bus log therefore start
// afresh in every test. A failed open in SetUp keeps the test body from running.
class GatewayDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = rig.addDevice(5);
        // The object has to exist before a download: the simulated server aborts a transfer to an
        // index it does not hold, which FailedChunkIsRepeatedThenReported uses with 2000h.
        device->setObject(0x1F50, 1, QByteArray());
        ASSERT_TRUE(rig.open());
    }
    GatewayRig rig;
    std::shared_ptr<SimCanOpenDevice> device;
};

TEST_F(GatewayDownload, SegmentedInOneTransfer)
{
    // After node, index and subindex come the mode letters (none here: segmented, data given as
    // hex), the chunk size (0: all in one transfer), the number of repeats for a failed chunk, and
    // the data. The answer comes when the download is set up; how the transfer went is told only
    // by the TM_PROGRESS notices.
    const TorkMessage answer = rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,,0,0,0102030405060708090A\n"));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("init download 10 bytes, mode = segmented (slow)"));
    ASSERT_TRUE(waitProgressEnd(rig));
    // One transfer gives 0, 99 and 100. With two transfers a 50 appears between 0 and 99, as the
    // record download in PaddedChunksFileNamesAndRecords shows.
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "0:99", "0:100"}));
    // 605h is 600h + 5 towards the server, 585h is 580h + 5 back. 21h announces the size, 0Ah = 10
    // bytes. The first segment carries 7 bytes, the second the other 3: its 19h is the toggle bit
    // 10h, 4 unused bytes shifted left by one (08h) and the last-segment bit 01h. The server
    // echoes the toggle, so its replies are 20h and then 30h.
    EXPECT_EQ(rig.bus.log(),
              (QStringList{"> 605h,8,21 50 1F 01 0A 00 00 00", "< 585h,8,60 50 1F 01 00 00 00 00",
                           "> 605h,8,00 01 02 03 04 05 06 07", "< 585h,8,20 00 00 00 00 00 00 00",
                           "> 605h,8,19 08 09 0A 00 00 00 00", "< 585h,8,30 00 00 00 00 00 00 00"}));
    EXPECT_EQ(device->object(0x1F50, 1), QByteArray::fromHex("0102030405060708090A"));
    for (const TorkMessage &m : rig.ofType(TM_PROGRESS))
        EXPECT_EQ(m.source(), QStringLiteral("can1_canopen_gateway"));
}

TEST_F(GatewayDownload, BlockInOneTransfer)
{
    // The letter b selects a block transfer; everything else equals the segmented case, so the two
    // tests differ only in the frames on the bus.
    const TorkMessage answer = rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,b,0,0,0102030405060708090A\n"));
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("init download 10 bytes, mode = block (fast)"));
    ASSERT_TRUE(waitProgressEnd(rig));
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "0:99", "0:100"}));
    // The server answers the initiate with a block size of 2, so both segments go out before one
    // acknowledgement. 82h is sequence number 2 with the last-segment bit 80h. A2 02 02
    // acknowledges segment 2 and sets the next block size. The end frame D1h is C1h plus 4 unused
    // bytes shifted left by two (10h); its CRC bytes stay 0 because no CRC was agreed.
    EXPECT_EQ(rig.bus.log(),
              (QStringList{"> 605h,8,C2 50 1F 01 0A 00 00 00", "< 585h,8,A0 50 1F 01 02 00 00 00",
                           "> 605h,8,01 01 02 03 04 05 06 07", "> 605h,8,82 08 09 0A 00 00 00 00",
                           "< 585h,8,A2 02 02 00 00 00 00 00", "> 605h,8,D1 00 00 00 00 00 00 00",
                           "< 585h,8,A1 00 00 00 00 00 00 00"}));
    EXPECT_EQ(device->object(0x1F50, 1), QByteArray::fromHex("0102030405060708090A"));
}

TEST_F(GatewayDownload, PaddedChunksFileNamesAndRecords)
{
    // Chunk size 8, padded: 20 bytes travel as three transfers of 8.
    rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,a,8,0,") + QString(QStringLiteral("11")).repeated(20) + '\n');
    ASSERT_TRUE(waitProgressEnd(rig));
    EXPECT_EQ(device->downloadCount(), 3);
    // Each transfer replaces the whole object, so only the last chunk is left: 20 - 2 * 8 = 4 data
    // bytes, filled up to 8 with four spaces (20h).
    EXPECT_EQ(device->object(0x1F50, 1), QByteArray::fromHex("1111111120202020"));

    // A named file: the 16-byte name header goes in front; ";" stands for ":".
    const QString path = QDir(testHomeDir()).filePath(QStringLiteral("app.v2.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("DEADBEEF"));
    file.close();
    // Without this the "100" of the chunked download would end the next waitProgressEnd before the
    // file has been sent.
    rig.master.received.clear();
    QString stepPath = path;
    stepPath.replace(QLatin1Char(':'), QLatin1Char(';'));
    TorkMessage answer = rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,fn,0,0,") + stepPath + '\n');
    // 16 bytes of name header plus the 4 bytes of the file.
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("init download 20 bytes, mode = segmented (slow)"));
    ASSERT_TRUE(waitProgressEnd(rig));
    // The header holds the file name without its last suffix, padded with spaces to 16 bytes. Only
    // ".bin" goes; the dot inside "app.v2" stays.
    EXPECT_EQ(device->object(0x1F50, 1), QByteArray("app.v2          ") + QByteArray::fromHex("DEADBEEF"));

    // Records whose header gives 100 bytes: transfers of 116 bytes each.
    QByteArray records;
    // Two records that differ in their payload, 100 times 'a' and 100 times 'b', so the object
    // left at the end tells which record was sent last. The length stands in byte 8 of an
    // otherwise zero header.
    for (int r = 0; r < 2; ++r) {
        QByteArray header(16, '\0');
        header[8] = 100;
        records += header + QByteArray(100, char('a' + r));
    }
    rig.master.received.clear();
    // The counter runs on from the earlier downloads of this test, so only the difference counts.
    const int before = device->downloadCount();
    answer =
        rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,lb,0,0,") + QString::fromLatin1(records.toHex()) + '\n');
    // 2 * (16 + 100) = 232 bytes. The chunk size given is 0, so the split into two transfers comes
    // from the record headers alone.
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("init download 232 bytes, mode = block (fast)"));
    ASSERT_TRUE(waitProgressEnd(rig));
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "0:50", "0:99", "0:100"}));
    EXPECT_EQ(device->downloadCount(), before + 2);
    // The second record starts at byte 116 and is stored with its header.
    EXPECT_EQ(device->object(0x1F50, 1), records.mid(116));
}

TEST_F(GatewayDownload, StartFailures)
{
    struct Row {
        QString script;
        QString result;
    };
    const QString missing = QDir(testHomeDir()).filePath(QStringLiteral("missing.bin"));
    const QString fifo = QDir(testHomeDir()).filePath(QStringLiteral("fifo.bin"));
    // A FIFO that nobody writes to: a plain blocking open for reading would hang on it, so this
    // row also shows that the gateway looks at the kind of file first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = QDir(testHomeDir()).filePath(QStringLiteral("huge.bin"));
    {
        // The inner scope closes the file before the gateway is asked to read it.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte more than 64 * 1024 * 1024, the smallest size past the bound. The message
        // rounds it up to 65 MB.
        ASSERT_TRUE(f.resize(64LL * 1024 * 1024 + 1)); // sparse: no disk used
    }
    const Row rows[] = {
        {"SDODownload:0:0:0,1f50h,1h,,0,0,0102\n", "error - illegal parameters"},
        {"SDODownload:0:0:5,1f50h,1h,,0,0,\n", "error - no data / file not found"},
        {"SDODownload:0:0:5,1f50h,1h,f,0,0," + missing + "\n", "error - no data / file not found"},
        // A folder is no file to send.
        {"SDODownload:0:0:5,1f50h,1h,f,0,0," + testHomeDir() + "\n", "error - no data / file not found"},
        // Nor is a FIFO, which is refused without waiting for a writer, or
        // a file beyond the bound, which is refused unread.
        {"SDODownload:0:0:5,1f50h,1h,f,0,0," + fifo + "\n", "error - no data / file not found"},
        {"SDODownload:0:0:5,1f50h,1h,f,0,0," + huge + "\n",
         "error - The file is too large to read (65 MB; at most 64 MB are accepted)."},
    };
    // Each row must fail in the answer itself: no progress notice and no frame on the bus, since
    // the transfer never begins.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.script.left(60).toStdString());
        rig.master.received.clear();
        rig.bus.clearLog();
        const TorkMessage answer = rig.run(row.script);
        EXPECT_EQ(answer.status, TS_FAIL);
        EXPECT_EQ(GatewayRig::result(answer), row.result);
        // Notices and frames arrive asynchronously, so an empty list straight after the answer
        // would prove nothing. The pause gives a stray one time to show up.
        GatewayRig::settle(100);
        EXPECT_TRUE(progressOf(rig).isEmpty());
        EXPECT_TRUE(rig.bus.log().isEmpty());
    }
    // The gateway is back in service.
    device->setUnsigned(0x6041, 0, 9, 2);
    EXPECT_EQ(GatewayRig::result(rig.run(QStringLiteral("SDOReadObject:3000:0:5,6041h,0h,unsigned16\n"))),
              QStringLiteral("5,6041h,0h,unsigned16,9"));
}

// Block downloads as independent servers answer them: any block size,
// with or without the CRC bit, acknowledgements of fewer segments than sent.
TEST_F(GatewayDownload, BlockFollowsTheServer)
{
    // How the simulated server behaves in a row, and how many bytes are sent. A shortAck of 0
    // acknowledges every segment; 2 makes the server acknowledge only segment 2 of the first
    // sub-block.
    struct Row {
        const char *name;
        int blockSize;
        bool crc;
        int shortAck;
        int size;
        QStringList head; // the first frames on the bus
    };
    // With block size 4, 40 bytes make 6 segments, sent as 4 and 2, and the sequence numbers start
    // again at 1 in each sub-block. The last one holds 5 bytes, so the end frame is C1h + (2 << 2)
    // = C9h. With the short acknowledgement 14 bytes count as received: the next sub-block begins
    // again at byte 0Eh and its last segment is number 4, hence 84h. The CRC stays 0 even where
    // the server offers it (A4h), because the client's C2h does not.
    const Row rows[] = {
        {"block size 127, no CRC",
         127,
         false,
         0,
         1000,
         {"> 605h,8,C2 50 1F 01 E8 03 00 00", "< 585h,8,A0 50 1F 01 7F 00 00 00", "> 605h,8,01 00 01 02 03 04 05 06"}},
        {"block size 127, CRC bit",
         127,
         true,
         0,
         1000,
         {"> 605h,8,C2 50 1F 01 E8 03 00 00", "< 585h,8,A4 50 1F 01 7F 00 00 00", "> 605h,8,01 00 01 02 03 04 05 06"}},
        {"block size 4",
         4,
         false,
         0,
         40,
         {"> 605h,8,C2 50 1F 01 28 00 00 00", "< 585h,8,A0 50 1F 01 04 00 00 00", "> 605h,8,01 00 01 02 03 04 05 06",
          "> 605h,8,02 07 08 09 0A 0B 0C 0D", "> 605h,8,03 0E 0F 10 11 12 13 14", "> 605h,8,04 15 16 17 18 19 1A 1B",
          "< 585h,8,A2 04 04 00 00 00 00 00", "> 605h,8,01 1C 1D 1E 1F 20 21 22", "> 605h,8,82 23 24 25 26 27 00 00",
          "< 585h,8,A2 02 04 00 00 00 00 00", "> 605h,8,C9 00 00 00 00 00 00 00", "< 585h,8,A1 00 00 00 00 00 00 00"}},
        {"short acknowledgement answered by the missing segments",
         4,
         true,
         2,
         40,
         {"> 605h,8,C2 50 1F 01 28 00 00 00", "< 585h,8,A4 50 1F 01 04 00 00 00", "> 605h,8,01 00 01 02 03 04 05 06",
          "> 605h,8,02 07 08 09 0A 0B 0C 0D", "> 605h,8,03 0E 0F 10 11 12 13 14", "> 605h,8,04 15 16 17 18 19 1A 1B",
          "< 585h,8,A2 02 04 00 00 00 00 00", "> 605h,8,01 0E 0F 10 11 12 13 14", "> 605h,8,02 15 16 17 18 19 1A 1B",
          "> 605h,8,03 1C 1D 1E 1F 20 21 22", "> 605h,8,84 23 24 25 26 27 00 00", "< 585h,8,A2 04 04 00 00 00 00 00",
          "> 605h,8,C9 00 00 00 00 00 00 00", "< 585h,8,A1 00 00 00 00 00 00 00"}},
        {"several sub-blocks of 127", 0, false, 0, 5000, {"> 605h,8,C2 50 1F 01 88 13 00 00"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The device keeps these settings from row to row, so each row sets all three.
        device->setBlockSize(row.blockSize);
        device->setBlockCrc(row.crc);
        device->setShortBlockAck(row.shortAck);
        QByteArray data;
        // Each byte equals its offset modulo 256, so the frames above can be read as positions in
        // the data: a segment that starts with 0E starts at byte 14.
        for (int i = 0; i < row.size; ++i)
            data.append(char(i & 0xFF));
        rig.master.received.clear();
        rig.bus.clearLog();
        rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,b,0,0,") + QString::fromLatin1(data.toHex()) + '\n');
        ASSERT_TRUE(waitProgressEnd(rig));
        EXPECT_EQ(progressOf(rig).last(), QStringLiteral("0:100"));
        // Only the first frames are compared, as many as the row lists. The object check below
        // covers the rest of the transfer.
        EXPECT_EQ(rig.bus.log().mid(0, row.head.size()), row.head);
        EXPECT_EQ(device->object(0x1F50, 1), data);
    }
}

// Sizes whose scripts once overflowed the macro expansion: the first frame
// and the stored bytes, segmented and by block.
TEST_F(GatewayDownload, LongTransfersAreExact)
{
    // 1736 bytes fill 248 segments of 7 exactly; 1737 need one more segment that carries a single
    // byte. 5000 bytes are well beyond both.
    for (const char *mode : {"", "b"}) {
        for (int size : {1736, 1737, 5000}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(mode)).arg(size).toStdString());
            QByteArray data;
            for (int i = 0; i < size; ++i)
                data.append(char((i * 7 + 3) & 0xFF));
            rig.master.received.clear();
            rig.bus.clearLog();
            rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,%1,0,0,").arg(QLatin1String(mode))
                    + QString::fromLatin1(data.toHex()) + '\n');
            // Long transfers get 60 s instead of the default 20 s.
            ASSERT_TRUE(waitProgressEnd(rig, 60000));
            EXPECT_EQ(progressOf(rig).last(), QStringLiteral("0:100"));
            // The size as it stands in the initiate frame, low byte first: 1736 = 6C8h gives "C8
            // 06" and 5000 = 1388h gives "88 13". Two bytes are enough for sizes below 65536, so
            // the upper two are fixed as "00 00" below.
            const QString size16 = QStringLiteral("%1 %2")
                                       .arg(size & 0xFF, 2, 16, QLatin1Char('0'))
                                       .arg(size >> 8, 2, 16, QLatin1Char('0'));
            // value(0) yields an empty string if the log is empty, so a transfer without frames
            // fails the comparison instead of reading past the list.
            EXPECT_EQ(
                rig.bus.log().value(0),
                (QStringLiteral("> 605h,8,") + (*mode ? "C2" : "21") + " 50 1F 01 " + size16.toUpper() + " 00 00"));
            EXPECT_EQ(device->object(0x1F50, 1), data);
        }
    }
}

// A server abort fails the chunk at once; a transfer the gateway gives up
// is aborted on the bus.
TEST_F(GatewayDownload, AbortsEndChunksAtOnce)
{
    QElapsedTimer timer;
    timer.start();
    // The abort stays armed across attempts, so the repeat meets it too. 30 bytes make 5 segments;
    // the second lies inside the transfer.
    device->setAbortAtSegment(2, 0x06070010);
    rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,,0,1,") + QString(QStringLiteral("11")).repeated(30) + '\n');
    ASSERT_TRUE(waitProgressEnd(rig));
    // A failed download also ends with the value 100; only the status 5 tells it from a good one.
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "5:100"}));
    // Repeated once from the initiate, aborted by the server both times.
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("> 605h,8,21 50 1F 01")).size(), 2);
    // The abort code 06070010h travels low byte first: 10 00 07 06.
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("< 585h,8,80 50 1F 01 10 00 07 06")).size(), 2);
    // The bound covers both attempts together, so neither can have waited long for a reply after
    // the server's abort.
    EXPECT_LT(timer.elapsed(), 1500);

    // A block transfer aborted by the server in a sub-block.
    device->setAbortAtSegment(3, 0x06070010);
    rig.master.received.clear();
    timer.restart();
    rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,b,0,0,") + QString(QStringLiteral("22")).repeated(60) + '\n');
    ASSERT_TRUE(waitProgressEnd(rig));
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "5:100"}));
    EXPECT_LT(timer.elapsed(), 1500);
    // Disarms the abort, so that the last part tests nothing but the silence.
    device->setAbortAtSegment(0, 0);

    // A server that stays silent: the time-out aborts the transfer.
    device->setSilent(true);
    rig.master.received.clear();
    rig.bus.clearLog();
    rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,b,0,0,") + QString(QStringLiteral("33")).repeated(30) + '\n');
    ASSERT_TRUE(waitProgressEnd(rig));
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "5:100"}));
    // On a loaded machine a frame of the aborted transfer before may still
    // reach the log after it was cleared: compare from the initiate on.
    // The abort travels to the bus while the progress goes up: wait for it.
    waitUntil([&] { return rig.bus.log().filter(QStringLiteral("> 605h,8,80 50 1F 01")).size() > 0; }, 5000);
    const QStringList log = rig.bus.log();
    // 1Eh is the 30 bytes of this transfer, which tells its initiate from that of the block
    // transfer before with 60 bytes. indexOf gives -1 if it is not there; the check below then
    // prints the log and ends the test before the position is used.
    const int initiate = log.indexOf(QStringLiteral("> 605h,8,C2 50 1F 01 1E 00 00 00"));
    ASSERT_GE(initiate, 0) << log.join(QLatin1Char('\n')).toStdString();
    // Exactly two frames: the initiate without a reply, then the client's abort with code
    // 05040000h, SDO protocol timed out, low byte first.
    EXPECT_EQ(log.mid(initiate), (QStringList{"> 605h,8,C2 50 1F 01 1E 00 00 00", "> 605h,8,80 50 1F 01 00 00 04 05"}));
}

TEST_F(GatewayDownload, FailedChunkIsRepeatedThenReported)
{
    // 2000h does not exist: the abort does not match the awaited "60".
    const TorkMessage answer = rig.run(QStringLiteral("SDODownload:0:0:5,2000h,0h,,0,1,0102\n"));
    // The command is answered as accepted before the transfer has proved itself; the failure shows
    // only in the progress notices.
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(waitProgressEnd(rig, 20000));
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "5:100"}));
    // The first attempt and the one repeat each send an initiate. Their count is compared, not the
    // server's aborts.
    EXPECT_EQ(rig.bus.log().filter(QStringLiteral("> 605h,8,21 00 20 00")).size(), 2);
}

TEST_F(GatewayDownload, AbortStopsTheDownload)
{
    // A silent server keeps the first transfer waiting for its reply, so the abort command finds
    // the download still running. The five repeats would keep it going much longer.
    device->setSilent(true);
    const TorkMessage download = rig.sendInterview(QStringLiteral("SDODownload:0:0:5,1f50h,1h,,0,5,0102\n"));
    const TorkMessage abort = rig.sendInterview(QStringLiteral("SDOAbortDownload:0:0:5,1f50h,1h\n"));
    TorkMessage answer;
    // Both waits fill the same variable, so the checks that follow concern the answer to the abort
    // command only.
    ASSERT_TRUE(rig.waitAnswer(download.id, &answer));
    ASSERT_TRUE(rig.waitAnswer(abort.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("noresponse"));
    ASSERT_TRUE(waitProgressEnd(rig, 5000));
    // The value is not "100" here, so the wait above can have ended only through the failure
    // status.
    EXPECT_EQ(progressOf(rig), (QStringList{"0:0", "5:aborted"}));
    // 08000000h, the general SDO abort code, low byte first. The frame may reach the log after the
    // notice, hence the wait; the check after it reports a failure.
    waitUntil([&] { return rig.bus.log().contains(QStringLiteral("> 605h,8,80 50 1F 01 00 00 00 08")); }, 3000);
    EXPECT_TRUE(rig.bus.log().contains(QStringLiteral("> 605h,8,80 50 1F 01 00 00 00 08")));
    // Other commands are served again.
    EXPECT_EQ(rig.run(QStringLiteral("SDOReadObject:300:0:5,6041h,0h,unsigned16\n")).status, TS_TIMEOUT);
}

TEST_F(GatewayDownload, OtherCommandsAreRefusedWhileDownloading)
{
    // Without replies the download cannot finish, so the second line of the script surely meets it
    // while it is running.
    device->setSilent(true);
    const TorkMessage download = rig.sendInterview(QStringLiteral("SDODownload:0:0:5,1f50h,1h,,0,2,0102\n"
                                                                  "SDOReadObject:300:0:5,6041h,0h,unsigned16\n"));
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(download.id, &answer));
    // One refused line makes the whole interview a rejection, yet the answer still carries the
    // result of the download line before it.
    EXPECT_EQ(answer.status, TS_REJECT);
    EXPECT_TRUE(answer.data.toString().startsWith(
        QStringLiteral("SDODownload:0:0:5,1f50h,1h,,0,2,0102:init download 2 bytes")));
}

// One simulated device, number 9, with a known LSS identity behind an opened gateway. The numbers
// are chosen to be told apart in the frames: the serial number 300 = 12Ch appears as "2C 01".
class GatewayLss : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = rig.addDevice(9);
        device->setLssIdentity(0x1234, 0x5678, 1, 300);
        ASSERT_TRUE(rig.open());
    }
    GatewayRig rig;
    std::shared_ptr<SimCanOpenDevice> device;
};

// Selected by its whole LSS address and confirmed (44h), the device is
// configured at once; the switch back to waiting mode still takes 5 s.
TEST_F(GatewayLss, NodeIdAndBitRateAreConfiguredAndStored)
{
    QElapsedTimer t;
    t.start();
    // The letter i selects by the whole address, given as vendor, product, revision and serial
    // number. The new node ID and the bit rate follow. The test waits 40 s, longer than the step's
    // own 30 s.
    const TorkMessage answer =
        rig.run(QStringLiteral("LSSNodeParameters:30000:0:i,0x1234/0x5678/1/300,5,500000\n"), 40000);
    // The 5 s wait, less 100 ms of tolerance for the timer.
    EXPECT_GE(t.elapsed(), 4900);
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("ok"));
    // 7E5h carries the requests and 7E4h the device's answers. 40h to 43h send the four parts of
    // the address, 11h sets the node ID, 13h the bit timing (table 0, index 2 for 500 kbit/s), 17h
    // stores both, and 04h with 0 returns to waiting mode.
    EXPECT_EQ(rig.bus.log(),
              (QStringList{"> 7E5h,8,40 34 12 00 00 00 00 00", "> 7E5h,8,41 78 56 00 00 00 00 00",
                           "> 7E5h,8,42 01 00 00 00 00 00 00", "> 7E5h,8,43 2C 01 00 00 00 00 00",
                           "< 7E4h,8,44 00 00 00 00 00 00 00", "> 7E5h,8,11 05 00 00 00 00 00 00",
                           "< 7E4h,8,11 00 00 00 00 00 00 00", "> 7E5h,8,13 00 02 00 00 00 00 00",
                           "< 7E4h,8,13 00 00 00 00 00 00 00", "> 7E5h,8,17 00 00 00 00 00 00 00",
                           "< 7E4h,8,17 00 00 00 00 00 00 00", "> 7E5h,8,04 00 00 00 00 00 00 00"}));
    EXPECT_EQ(device->lssPendingNodeId(), 5);
    EXPECT_EQ(device->lssBitTimingIndex(), 2);
    EXPECT_TRUE(device->lssStored());
    EXPECT_FALSE(device->lssConfigurationMode());
}

TEST_F(GatewayLss, SelectionsTheDeviceDoesNotConfirmAndRefusedStores)
{
    // args is the part of the command after the time-out and repeat fields. frames is the complete
    // log of the step, so a frame too many fails the row as well.
    struct Row {
        const char *name;
        const char *args;
        bool refuseStore;
        QString result;
        QStringList frames;
        bool stored;
    };
    // A bit rate of 0 leaves the bit timing out, so the last row has no 13h frame. After the
    // refused store the gateway still sends 04h with 0, because the global switch has put the
    // device into configuration mode. The first two rows send nothing after the selection.
    const Row rows[] = {
        // A CiA 305 device does not switch on its serial number alone: the
        // step fails at once, without configuring anything.
        {"serial number alone",
         "s,300,5,0",
         false,
         "error - no device confirmed the LSS selection",
         {"> 7E5h,8,43 2C 01 00 00 00 00 00"},
         false},
        {"another device's address",
         "i,0x1234/0x5678/2/300,5,0",
         false,
         "error - no device confirmed the LSS selection",
         {"> 7E5h,8,40 34 12 00 00 00 00 00", "> 7E5h,8,41 78 56 00 00 00 00 00", "> 7E5h,8,42 02 00 00 00 00 00 00",
          "> 7E5h,8,43 2C 01 00 00 00 00 00"},
         false},
        {"store refused after a global change",
         "g,0,7,0",
         true,
         "error - the device took the new parameters but could not store them (error 2)",
         {"> 7E5h,8,04 01 00 00 00 00 00 00", "> 7E5h,8,11 07 00 00 00 00 00 00", "< 7E4h,8,11 00 00 00 00 00 00 00",
          "> 7E5h,8,17 00 00 00 00 00 00 00", "< 7E4h,8,17 02 00 00 00 00 00 00", "> 7E5h,8,04 00 00 00 00 00 00 00"},
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        device->setLssStoreRefused(row.refuseStore);
        rig.bus.clearLog();
        QElapsedTimer t;
        t.start();
        const TorkMessage answer =
            rig.run(QStringLiteral("LSSNodeParameters:30000:0:%1\n").arg(QLatin1String(row.args)), 40000);
        EXPECT_EQ(answer.status, TS_FAIL);
        EXPECT_EQ(GatewayRig::result(answer), row.result);
        EXPECT_EQ(rig.bus.log(), row.frames);
        EXPECT_EQ(device->lssStored(), row.stored);
        EXPECT_FALSE(device->lssConfigurationMode());
        // True for the two rows with an unconfirmed selection, which log 1 and 4 frames; the
        // refused store logs 6. Their step has a time-out of 30 s, so ending below 25 s shows that
        // it was not waited out.
        if (row.frames.size() < 5) {
            EXPECT_LT(t.elapsed(), 25000); // not the step's time-out
        }
    }
    // Set by the last row: the device keeps the node ID it accepted although the store was
    // refused.
    EXPECT_EQ(device->lssPendingNodeId(), 7);
}

TEST_F(GatewayLss, RefusedConfigureAnswersError)
{
    device->setLssConfigureRefused(true);
    // Global switch and a node-ID line only, which the node refuses with
    // error 1: the line runs into its time-out and nothing is stored.
    const TorkMessage answer = rig.run(QStringLiteral("LSSNodeParameters:30000:0:x,0,7,0\n"), 40000);
    EXPECT_EQ(answer.status, TS_FAIL);
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("error"));
    // No 17h follows the refusal, but the switch back to waiting mode is still sent.
    EXPECT_EQ(rig.bus.log(),
              (QStringList{"> 7E5h,8,04 01 00 00 00 00 00 00", "> 7E5h,8,11 07 00 00 00 00 00 00",
                           "< 7E4h,8,11 01 00 00 00 00 00 00", "> 7E5h,8,04 00 00 00 00 00 00 00"}));
    EXPECT_FALSE(device->lssStored());
}

TEST_F(GatewayLss, NodeIdAbove127LeavesOnlyTheBitRate)
{
    // The same value that a gateway inserted by a master shows for this property, so the requests
    // still go to 7E5h.
    rig.gateway->setProperty(GatewayKeys::LssRequestId, QStringLiteral("0x7e5"));
    // An empty selection field leads to the global switch (04 01). Node ID 200 is out of range, so
    // no 11h frame goes out, and 10000 bit/s becomes index 7 of the bit timing table.
    const TorkMessage answer = rig.run(QStringLiteral("LSSNodeParameters:30000:0:,,200,10000\n"), 40000);
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("ok"));
    EXPECT_EQ(rig.bus.log(),
              (QStringList{"> 7E5h,8,04 01 00 00 00 00 00 00", "> 7E5h,8,13 00 07 00 00 00 00 00",
                           "< 7E4h,8,13 00 00 00 00 00 00 00", "> 7E5h,8,17 00 00 00 00 00 00 00",
                           "< 7E4h,8,17 00 00 00 00 00 00 00", "> 7E5h,8,04 00 00 00 00 00 00 00"}));
    EXPECT_EQ(device->lssBitTimingIndex(), 7);
}

// A 64 kB image into a domain, segmented and by block, through each
// network adapter: byte-exact.
class GatewayImage : public ::testing::TestWithParam<bool>
{};

// The rig is built in the body because its constructor takes the test parameter, which picks the
// network adapter.
TEST_P(GatewayImage, SixtyFourKilobytesSegmentedAndByBlock)
{
    GatewayRig rig(GetParam());
    auto device = rig.addDevice(5);
    device->setObject(0x1F50, 1, QByteArray());
    ASSERT_TRUE(rig.open());
    QByteArray image;
    // The term i >> 8 shifts the pattern by one in each block of 256 bytes: byte 0 is 0, byte 256
    // is 1. Without it all these blocks would be equal, and one lost or swapped could not be seen.
    for (int i = 0; i < 65536; ++i)
        image.append(char((i * 131 + (i >> 8)) & 0xFF));
    const QString path = QDir(testHomeDir()).filePath(QStringLiteral("image.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(image), image.size());
    file.close();
    for (const char *mode : {"f", "fb"}) {
        SCOPED_TRACE(mode);
        // Emptied before each mode, so the block transfer cannot pass on the bytes the segmented
        // one left behind.
        device->setObject(0x1F50, 1, QByteArray());
        rig.master.received.clear();
        // Both values go into one arg call, which fills the places in a single pass, so a "%"
        // sequence in the path is not taken for a placeholder. The path is copied because replace
        // changes the string it is called on.
        const TorkMessage answer = rig.run(QStringLiteral("SDODownload:0:0:5,1f50h,1h,%1,0,0,%2\n")
                                               .arg(QLatin1String(mode), QString(path).replace(':', ';')));
        EXPECT_EQ(answer.status, TS_ANSWER);
        ASSERT_TRUE(waitProgressEnd(rig, 120000));
        EXPECT_EQ(progressOf(rig).last(), QStringLiteral("0:100"));
        EXPECT_TRUE(device->object(0x1F50, 1) == image);
    }
}

// Makes one test for each adapter, with "Ulvex" (false) or "QR" (true) as the last part of its
// name.
INSTANTIATE_TEST_SUITE_P(Adapters, GatewayImage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "QR" : "Ulvex"; });
