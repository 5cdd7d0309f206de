// Cyclic sampling of object values: the due-time rule and the frame
// decoder as tables, then the Sampling state over the real chain (probe ->
// gateway -> CAN interface -> ULVEX network driver -> loopback adapter
// server -> simulated device).
#include "gatewayrig.h"

#include "canopen/gatewaysampling.h"

#include <QDateTime>

namespace {

// Fixes the date at 5 March 2024, so that table rows need only a time of day and a row crossing
// midnight has a known next date. The text must have the full hh:mm:ss.zzz form; anything else
// parses to an invalid time.
QDateTime at(const char *time)
{
    return QDateTime(QDate(2024, 3, 5), QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss.zzz")));
}

// Builds the map the decoder takes, keyed by each record's object id. Two lines with the same id
// would leave only the later one, so a table needing two records on one PDO gives them different
// objects.
SampleConfigMap configsOf(const QStringList &lines)
{
    SampleConfigMap map;
    for (const QString &line : lines) {
        const SamplingConfig c(line);
        map.insert(c.objectId, c);
    }
    return map;
}

// A sample's local time stamp, read as if it were UTC: only differences
// count here, and no time-zone lookup runs in the test thread beside the
// module threads' own (the C library's lock around it is invisible to
// ThreadSanitizer).
// Read by position: Qt's date-time parser works in local time itself.
QDateTime stampOf(const QString &text)
{
    // The fixed positions below hold only for "yyyy-MM-dd hh:mm:ss.zzz", which is 23 characters.
    // Any other length gives an invalid stamp, which samples() reports as a failure.
    if (text.size() != 23)
        return QDateTime();
    auto number = [&text](int from, int length) { return text.midRef(from, length).toInt(); };
    return QDateTime(QDate(number(0, 4), number(5, 2), number(8, 2)),
                     QTime(number(11, 2), number(14, 2), number(17, 2), number(20, 3)), Qt::UTC);
}

// One sample line of a TM_DAQ_DATA text.
struct Sample {
    // The object id as the configuration writes it, such as 001.6064h.00h: node in decimal, then
    // index and subindex in hex.
    QString id;
    QDateTime stamp;
    // Kept as text, so that a test can compare the exact formatting, sign included, and convert it
    // only where it needs arithmetic.
    QString value;
};

} // namespace

// The expected times fit a stepwise rounding: on to the next whole second, for the longer periods
// on to a whole ten, and for a minute's period on to a whole minute, each step moving strictly
// forward. So 12:00:53.200 with 60000 goes to :54, then 12:01:00, and being already a whole minute
// it moves on to 12:02:00.
TEST(GatewaySamplingRules, FirstDueTime)
{
    // The rows cover a start on an exact second, which still waits for the next one, carries into
    // the next minute and the next day, and periods of 10 s and more that align to coarser marks.
    const struct {
        const char *now;
        int periodMs;
        QDateTime due;
    } cases[] = {
        {"12:00:00.300", 100, at("12:00:01.000")},
        {"12:00:00.000", 100, at("12:00:01.000")},
        {"12:00:59.600", 50, at("12:01:00.000")},
        {"12:00:07.500", 20000, at("12:00:10.000")},
        {"12:00:08.999", 10000, at("12:00:10.000")},
        // A whole ten is moved on by ten.
        {"12:00:09.000", 10000, at("12:00:20.000")},
        {"12:00:53.200", 60000, at("12:02:00.000")},
        {"12:00:00.100", 60000, at("12:01:00.000")},
        {"23:59:59.500", 100, QDateTime(QDate(2024, 3, 6), QTime(0, 0))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.now) + " / " + std::to_string(c.periodMs));
        EXPECT_EQ(firstSampleTime(at(c.now), c.periodMs), c.due);
    }
}

// Walks one schedule through a sequence of clock readings. The due time is carried from step to
// step, so the rows depend on their order, and a row inserted or removed changes what the later
// ones must expect.
TEST(GatewaySamplingRules, DueTimesSkipMissedPeriods)
{
    // Configured at 12:00:00.300 with a period of 100 ms.
    QDateTime due = firstSampleTime(at("12:00:00.300"), 100);
    // In each row, due is the time expected after the call, not before it. The stall row starts
    // with 01.200 due: at 01.551 that one is requested, 01.300, 01.400 and 01.500 are counted as
    // skipped, and 01.600 is next.
    const struct {
        const char *now;
        bool request;
        QDateTime due;
        int skipped;
    } steps[] = {
        {"12:00:00.990", false, at("12:00:01.000"), 0},
        {"12:00:01.000", false, at("12:00:01.000"), 0}, // not yet before now
        {"12:00:01.004", true, at("12:00:01.100"), 0},
        {"12:00:01.050", false, at("12:00:01.100"), 0},
        {"12:00:01.101", true, at("12:00:01.200"), 0},
        // A stall of 350 ms: one request, the missed ones skipped.
        {"12:00:01.551", true, at("12:00:01.600"), 3},
        {"12:00:01.560", false, at("12:00:01.600"), 0},
        {"12:00:01.600", false, at("12:00:01.600"), 0},
        {"12:00:01.611", true, at("12:00:01.700"), 0},
        // The clock set back an hour: the schedule starts again.
        {"11:00:00.250", false, at("11:00:01.000"), 0},
        {"11:00:01.010", true, at("11:00:01.100"), 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.now);
        // Starts at a value no row expects, so the check also proves that the count is written
        // when no request is due.
        int skipped = -1;
        EXPECT_EQ(takeDueSample(due, at(s.now), 100, &skipped), s.request);
        EXPECT_EQ(due, s.due);
        EXPECT_EQ(skipped, s.skipped);
    }
    // A schedule a minute ahead is a normal first due time, not a clock
    // that went back.
    QDateTime minute = firstSampleTime(at("12:00:53.200"), 60000);
    EXPECT_FALSE(takeDueSample(minute, at("12:00:53.210"), 60000));
    EXPECT_EQ(minute, at("12:02:00.000"));
}

// Runs single frames through the decoder against one shared set of records. Each row states the
// sample text, the problem text, or that both stay empty, so a frame to be ignored must also cause
// no complaint.
TEST(GatewaySamplingRules, DecodeSampleFrameTable)
{
    // The fourth field tells where a value comes from: Software for polled SDO answers, or a PDO
    // with byte offset and length, so TPDO1.2.2 means bytes 2 and 3. The last field is the
    // accepted flag; records with 0 must yield nothing. Torque and Current share the same bytes on
    // purpose, to show that signedness comes from each record's type.
    const SampleConfigMap configs = configsOf({
        QStringLiteral("001.6064h.00h,Pos,integer32,Software,100,1"),
        QStringLiteral("001.6041h.00h,Status,unsigned16,Software,100,1"),
        QStringLiteral("001.2000h.01h,Gain,real32,Software,100,1"),
        QStringLiteral("001.1008h.00h,Name,visible_string,Software,100,0"),
        QStringLiteral("001.6077h.00h,Torque,integer16,TPDO1.2.2,100,1"),
        QStringLiteral("001.6078h.00h,Current,unsigned16,TPDO1.2.2,100,1"),
        QStringLiteral("001.60ffh.00h,Target,integer32,RPDO1.0.4,100,1"),
        QStringLiteral("001.2001h.00h,Ratio,real32,TPDO2.4.4,100,1"),
        QStringLiteral("001.2002h.00h,Flags,unsigned8,TPDO2.0.1,100,0"),
        QStringLiteral("127.6040h.00h,Control,unsigned8,RPDO4.7.1,100,1"),
        QStringLiteral("002.6064h.00h,Pos2,unsigned32,Software,100,1"),
    });
    const QString t = QStringLiteral("2024-03-05 12:00:01.004");
    // Frames are written as identifier, length and data bytes. In an SDO answer, byte 0 is the
    // command, bytes 1 to 3 are index (low byte first) and subindex, and the value follows low
    // byte first: 43 64 60 00 10 27 00 00 is 6064h sub 0 with 2710h, so 10000.
    const struct {
        const char *name;
        const char *frame;
        // Passed on as the decoder's simulator switch. With it set, an answer with command 40h is
        // accepted and the value reads 0, although the frames carry 7f in the data.
        bool sim;
        QString lines;
        // Extra frame flags, merged in after parsing, since the rows for remote and extended
        // frames use the same frame text as the valid TPDO1 row.
        quint8 flags;
        // Defaults to empty, so a row that leaves it out asserts that no problem is reported.
        QString problems = QString();
    } cases[] = {
        {"integer32 response", "581h,8,43 64 60 00 10 27 00 00", false, "001.6064h.00h," + t + ",10000\n", 0},
        {"negative integer32", "581h,8,43 64 60 00 f6 ff ff ff", false, "001.6064h.00h," + t + ",-10\n", 0},
        {"wrong command byte", "581h,8,4b 64 60 00 10 27 00 00", false, QString(), 0,
         "001.6064h.00h,answer 4Bh, awaited 43h\n"},
        {"abort", "581h,8,80 64 60 00 00 00 02 06", false, QString(), 0, "001.6064h.00h,abort 06020000h\n"},
        {"segmented response", "581h,8,41 64 60 00 04 00 00 00", false, QString(), 0,
         "001.6064h.00h,answer 41h, awaited 43h\n"},
        {"size not indicated, integer32", "581h,8,42 64 60 00 f6 ff ff ff", false, "001.6064h.00h," + t + ",-10\n", 0},
        {"size not indicated, unsigned16", "581h,8,42 41 60 00 37 82 00 00", false, "001.6041h.00h," + t + ",33335\n",
         0},
        {"size not indicated, real32", "581h,8,42 00 20 01 00 00 c0 3f", false, "001.2000h.01h," + t + ",1.5\n", 0},
        {"unsigned16", "581h,8,4b 41 60 00 37 82 00 00", false, "001.6041h.00h," + t + ",33335\n", 0},
        {"real32", "581h,8,43 00 20 01 00 00 c0 3f", false, "001.2000h.01h," + t + ",1.5\n", 0},
        // A real keeps every digit it needs to read back the same.
        {"real32 of eight digits", "581h,8,43 00 20 01 2b 52 9a 44", false, "001.2000h.01h," + t + ",1234.5677\n", 0},
        {"real32 0.1", "581h,8,43 00 20 01 cd cc cc 3d", false, "001.2000h.01h," + t + ",0.1\n", 0},
        {"real32 NaN", "581h,8,43 00 20 01 00 00 c0 7f", false, "001.2000h.01h," + t + ",nan\n", 0},
        {"unsigned32 stays unsigned", "582h,8,43 64 60 00 ff ff ff ff", false, "002.6064h.00h," + t + ",4294967295\n",
         0},
        {"string type", "581h,8,43 08 10 00 41 42 43 44", false, QString(), 0},
        {"object not configured", "581h,8,43 65 60 00 10 27 00 00", false, QString(), 0},
        {"incomplete data", "581h,6,43 64 60 00 10 27", false, QString(), 0},
        {"simulator reads 0", "581h,8,40 64 60 00 7f 00 00 00", true, "001.6064h.00h," + t + ",0\n", 0},
        {"simulator, 16 bits", "581h,8,40 41 60 00 7f 00 00 00", true, "001.6041h.00h," + t + ",0\n", 0},
        {"TPDO1, two records at one offset", "181h,8,00 00 fe ff 00 00 00 00", false,
         "001.6077h.00h," + t + ",-2\n001.6078h.00h," + t + ",65534\n", 0},
        {"TPDO1 too short for offset 2", "181h,3,00 00 fe", false, QString(), 0},
        {"RPDO1 of node 1", "201h,4,f6 ff ff ff", false, "001.60ffh.00h," + t + ",-10\n", 0},
        {"TPDO2 real32, inactive record left out", "281h,8,05 00 00 00 00 00 20 c1", false,
         "001.2001h.00h," + t + ",-10\n", 0},
        {"RPDO4 of node 127", "57fh,8,00 00 00 00 00 00 00 81", false, "127.6040h.00h," + t + ",129\n", 0},
        {"TPDO of node 0", "180h,8,00 00 fe ff 00 00 00 00", false, QString(), 0},
        {"RPDO of node 0", "200h,8,f6 ff ff ff 00 00 00 00", false, QString(), 0},
        {"TPDO of another node", "182h,8,00 00 fe ff 00 00 00 00", false, QString(), 0},
        {"remote request", "181h,8,00 00 fe ff 00 00 00 00", false, QString(), CanFrame::FlagRemote},
        {"extended identifier", "181h,8,00 00 fe ff 00 00 00 00", false, QString(), CanFrame::FlagExtended},
        {"boot-up", "701h,1,00", false, QString(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CanFrameRecord r = SimCanOpenBus::frame(QString::fromLatin1(c.frame));
        // Added to the parsed flags rather than assigned, so that whatever the parser set stays in
        // place.
        r.flags |= c.flags;
        QString problems;
        EXPECT_EQ(decodeSampleFrame(r, configs, 0x580, c.sim, t, &problems), c.lines);
        EXPECT_EQ(problems, c.problems);
    }

    // The same TPDO frame matches nothing for an RPDO record.
    const SampleConfigMap rpdo = configsOf({QStringLiteral("001.6077h.00h,Torque,integer16,RPDO1.2.2,100,1")});
    EXPECT_EQ(decodeSampleFrame(SimCanOpenBus::frame(QStringLiteral("181h,8,00 00 fe ff 00 00 00 00")), rpdo, 0x580,
                                false, t),
              QString());
    // Responses come from the configured SDO base.
    EXPECT_EQ(decodeSampleFrame(SimCanOpenBus::frame(QStringLiteral("5c1h,8,43 64 60 00 10 27 00 00")), configs, 0x5C0,
                                false, t),
              "001.6064h.00h," + t + ",10000\n");
}

// Fixture that runs the gateway against one simulated node. A test configures sampling, then reads
// what the rig's master received. The loop period serves as the visible sign of the state: 15 ms
// in Operating, 10 ms while sampling.
class GatewaySampling : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = rig.addDevice(1);
        // Four bytes wide, matching the integer32 the tests configure. The upload step makes the
        // value grow with each read, so a lost or repeated answer shows up as a wrong difference
        // between samples.
        device->setUnsigned(0x6064, 0, 1000, 4);
        device->setUploadStep(0x6064, 0, 10);
        // 237h is 567 in decimal, the value the tests look for whenever 6041h is read or sampled.
        device->setUnsigned(0x6041, 0, 0x237, 2);
        ASSERT_TRUE(rig.open());
        // Pins down the starting state; later checks for 15 ms mean a return to this one.
        ASSERT_EQ(rig.gateway->loopPeriodMs(), 15);
    }

    // Sends a configuration and gives the accepted one.
    QString configure(const QString &text)
    {
        TorkMessage msg = request(TM_DAQ_CONFIG, text);
        msg.setSource(QStringLiteral("logger"));
        rig.master.send(msg);
        TorkMessage answer;
        if (!rig.waitAnswer(msg.id, &answer, 10000)) {
            ADD_FAILURE() << "no answer to the configuration";
            return QString();
        }
        EXPECT_EQ(answer.status, TS_ANSWER);
        EXPECT_EQ(answer.type, TM_DAQ_CONFIG);
        EXPECT_EQ(answer.source(), rig.gateway->name());
        // Everything received up to here, the answer included, is left out of later samples()
        // calls. This is what lets a test separate the lines of a new configuration from those of
        // the one before.
        answerIndex = rig.master.received.size();
        return answer.data.toString();
    }

    // Does not wait for the effect. A caller that needs sampling to be over must watch the loop
    // period or let the rig settle.
    void cancel()
    {
        TorkMessage msg = request(TM_DAQ_CONFIG, QString());
        msg.status = TS_CANCEL;
        rig.master.send(msg);
    }

    // The sample lines received after the last configuration answer (or
    // from the given message on).
    QList<Sample> samples(const QString &id = QString(), int from = -1) const
    {
        QList<Sample> out;
        const QList<TorkMessage> &received = rig.master.received;
        for (int i = from < 0 ? answerIndex : from; i < received.size(); ++i) {
            const TorkMessage &m = received.at(i);
            // Failed messages share the type but carry "id,reason" lines with two fields, which
            // would break the checks below. A test that wants them searches the received messages
            // itself.
            if (m.type != TM_DAQ_DATA || m.status == TS_FAIL)
                continue;
            EXPECT_EQ(m.status, TS_INFO);
            EXPECT_TRUE(m.data.toString().endsWith(QLatin1Char('\n')));
            for (const QString &line : m.data.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QStringList f = line.split(QLatin1Char(','));
                EXPECT_EQ(f.size(), 3) << line.toStdString();
                Sample s{f.value(0), stampOf(f.value(1)), f.value(2)};
                EXPECT_TRUE(s.stamp.isValid()) << line.toStdString();
                if (id.isEmpty() || s.id == id)
                    out.append(s);
            }
        }
        return out;
    }

    // Counts from the last configuration answer, not from the moment of the call. To wait for
    // further lines, a caller must add the number it already has.
    bool waitSamples(const QString &id, int count, int timeoutMs = 10000)
    {
        return waitUntil([&] { return samples(id).size() >= count; }, timeoutMs);
    }

    bool waitLoopPeriod(int ms)
    {
        return waitUntil([&] { return rig.gateway->loopPeriodMs() == ms; }, 10000);
    }

    // A read step answered in Operating; one sent while sampling times out.
    TorkMessage read6041() { return rig.run(QStringLiteral("SDOReadObject:500:0:1,6041h,0h,unsigned16\n")); }

    GatewayRig rig;
    std::shared_ptr<SimCanOpenDevice> device;
    // Index into the master's received messages where samples() starts by default; 0 until the
    // first configuration is answered, so then it covers everything.
    int answerIndex = 0;
};

TEST_F(GatewaySampling, SoftwareSamplingPollsAtItsPeriodAndFlagsTheAcceptedLines)
{
    const QString pos = QStringLiteral("001.6064h.00h");
    // One usable record among four that must be refused, each for another reason: a malformed id,
    // a source of Off, a string type, and node 200, beyond CANopen's highest node id of 127.
    const QString accepted = configure(QStringLiteral("001.6064h.00h,Position actual value,integer32,Software,100\n"
                                                      "bogus,Nothing,integer32,Software,100\n"
                                                      "001.6041h.00h,Statusword,unsigned16,Off,100\n"
                                                      "001.2000h.00h,Name,visible_string,Software,100\n"
                                                      "200.6064h.00h,Far away,integer32,Software,100\n"));
    // The answer lists the refused records as well, marked 0, and comes back ordered by object id
    // rather than in the order sent.
    EXPECT_EQ(accepted,
              QStringLiteral("001.2000h.00h,Name,visible_string,Software,100,0\n"
                             "001.6041h.00h,Statusword,unsigned16,Off,100,0\n"
                             "001.6064h.00h,Position actual value,integer32,Software,100,1\n"
                             "200.6064h.00h,Far away,integer32,Software,100,0\n"
                             "bogus,Nothing,integer32,Software,100,0\n"));
    EXPECT_EQ(rig.gateway->loopPeriodMs(), 10);

    // Sixteen samples enclose fifteen periods, which is why the span below is taken between index
    // 0 and index 15.
    ASSERT_TRUE(waitSamples(pos, 16));
    const QList<Sample> got = samples(pos);
    for (const Sample &s : samples())
        EXPECT_EQ(s.id, pos);
    // About ten a second: never two for one period, and fifteen periods
    // take about a second and a half even on a busy machine.
    const qint64 span = got.first().stamp.msecsTo(got.at(15).stamp);
    // Fifteen periods of 100 ms are 1500 ms nominally. The lower limit leaves 100 ms for jitter in
    // the stamps; the upper one allows for periods skipped in a stall, which lengthen the span
    // without adding samples.
    EXPECT_GE(span, 1400);
    EXPECT_LE(span, 3000);
    // The first request went out on the whole second after the configuration.
    EXPECT_LT(got.first().stamp.time().msec(), 500);
    // The device's value moves on by 10 with every upload.
    for (int i = 1; i < got.size(); ++i)
        EXPECT_EQ(got.at(i).value.toInt() - got.at(i - 1).value.toInt(), 10) << i;
    // Not an exact 1000, since the device may have counted an upload before the first sample that
    // is looked at here.
    EXPECT_GE(got.first().value.toInt(), 1000);

    // Only the one object is polled.
    for (const QString &line : rig.bus.log()) {
        if (line.startsWith(QLatin1String("> "))) {
            // 601h is the request identifier of node 1 and 40h the upload command. A poll for any
            // refused record would appear as a different line.
            EXPECT_EQ(line, QStringLiteral("> 601h,8,40 64 60 00 00 00 00 00"));
        }
    }
}

TEST_F(GatewaySampling, PdosOnTheBusAreDecodedAndNodeFramesAreNotWatched)
{
    const QString accepted = configure(QStringLiteral("001.6064h.00h,Pos,integer32,TPDO1.0.4,100\n"
                                                      "001.6041h.00h,Status,unsigned16,TPDO1.4.2,100\n"
                                                      "001.60ffh.00h,Velocity,integer32,RPDO2.0.4,100\n"
                                                      "001.6061h.00h,Mode,integer8,Hardware,100\n"));
    EXPECT_EQ(accepted,
              QStringLiteral("001.6041h.00h,Status,unsigned16,TPDO1.4.2,100,1\n"
                             "001.6061h.00h,Mode,integer8,Hardware,100,0\n"
                             "001.6064h.00h,Pos,integer32,TPDO1.0.4,100,1\n"
                             "001.60ffh.00h,Velocity,integer32,RPDO2.0.4,100,1\n"));
    // Sent only after the configuration is answered, so the gateway is already sampling. Bytes 0
    // to 3 hold 2710h, 10000 for 6064h, and bytes 4 and 5 hold 237h, 567 for 6041h.
    rig.server.sendFrame(SimCanOpenBus::frame(QStringLiteral("181h,8,10 27 00 00 37 02 00 00")));
    ASSERT_TRUE(waitSamples(QString(), 2));
    // Both values of one PDO travel in one message.
    int daqMessages = 0;
    // Counts by type alone, so a message reporting a problem would raise the count too and fail
    // the check.
    for (int i = answerIndex; i < rig.master.received.size(); ++i)
        daqMessages += rig.master.received.at(i).type == TM_DAQ_DATA;
    EXPECT_EQ(daqMessages, 1);
    QList<Sample> got = samples();
    ASSERT_EQ(got.size(), 2);
    // The status comes first although its bytes lie later in the frame: lines follow the order of
    // the object ids, not the byte offsets.
    EXPECT_EQ(got.at(0).id, QStringLiteral("001.6041h.00h"));
    EXPECT_EQ(got.at(0).value, QStringLiteral("567"));
    EXPECT_EQ(got.at(1).id, QStringLiteral("001.6064h.00h"));
    EXPECT_EQ(got.at(1).value, QStringLiteral("10000"));
    // Equal stamps show that the time is taken once per frame, not once per value.
    EXPECT_EQ(got.at(0).stamp, got.at(1).stamp);

    // Node 5 sends a boot-up and an emergency frame, then RPDO2 of node 1 (301h) follows as a
    // marker. Once its sample arrives, the gateway has had the two earlier frames before it, so
    // the empty lists below are not just a matter of checking too soon.
    rig.server.sendFrame(SimCanOpenBus::frame(QStringLiteral("705h,1,00")));
    rig.server.sendFrame(SimCanOpenBus::frame(QStringLiteral("85h,8,10 ff 01 a1 b2 c3 d4 e5")));
    rig.server.sendFrame(SimCanOpenBus::frame(QStringLiteral("301h,4,f6 ff ff ff")));
    ASSERT_TRUE(waitSamples(QStringLiteral("001.60ffh.00h"), 1));
    EXPECT_EQ(samples(QStringLiteral("001.60ffh.00h")).first().value, QStringLiteral("-10"));
    GatewayRig::settle();
    EXPECT_TRUE(rig.ofType(TM_CANOPEN_BOOTUP).isEmpty());
    EXPECT_TRUE(rig.ofType(TM_CANOPEN_EMERGENCY).isEmpty());
    // Nothing is polled for PDO records.
    for (const QString &line : rig.bus.log())
        EXPECT_FALSE(line.startsWith(QLatin1String("> 601h"))) << line.toStdString();
}

TEST_F(GatewaySampling, StepsWhileSamplingTimeOutOrLeaveForTheirState)
{
    configure(QStringLiteral("001.6064h.00h,Pos,integer32,Software,100\n"));
    ASSERT_TRUE(waitSamples(QStringLiteral("001.6064h.00h"), 2));

    // The read goes out, but its answer is dropped while sampling.
    const TorkMessage read = read6041();
    EXPECT_EQ(read.status, TS_TIMEOUT);
    EXPECT_TRUE(rig.bus.log().contains(QStringLiteral("> 601h,8,40 41 60 00 00 00 00 00")));
    // Taken after the timeout, so the two further samples prove that sampling outlived the failed
    // step.
    const int before = samples().size();
    ASSERT_TRUE(waitSamples(QStringLiteral("001.6064h.00h"), before + 2));

    // A scan leaves Sampling for its own state and ends in Operating.
    const TorkMessage scan = rig.run(QStringLiteral("ScanIds:3000:0:\n"));
    EXPECT_EQ(scan.status, TS_ANSWER);
    EXPECT_TRUE(scan.data.toString().contains(QLatin1String("1\n")));
    EXPECT_EQ(rig.gateway->loopPeriodMs(), 15);
    // Marks the position once the scan has ended. Samples from before or during the scan are
    // legitimate and must not count against the check at the end.
    const int afterScan = rig.master.received.size();
    const TorkMessage again = read6041();
    EXPECT_EQ(again.status, TS_ANSWER);
    EXPECT_EQ(GatewayRig::result(again), QStringLiteral("1,6041h,0h,unsigned16,567"));
    // Three periods of the former schedule: had sampling gone on or resumed after the scan, lines
    // would turn up in this time.
    GatewayRig::settle(300);
    EXPECT_TRUE(samples(QString(), afterScan).isEmpty());
}

TEST_F(GatewaySampling, NewConfigurationReplacesTheOldOneAndCancelEndsSampling)
{
    configure(QStringLiteral("001.6064h.00h,Pos,integer32,Software,100\n"));
    ASSERT_TRUE(waitSamples(QStringLiteral("001.6064h.00h"), 2));

    // Sent while the first configuration is still active, with no cancel between. The answer names
    // only the new object, so the records are replaced and not merged.
    const QString accepted = configure(QStringLiteral("001.6041h.00h,Status,unsigned16,Software,50\n"));
    EXPECT_EQ(accepted, QStringLiteral("001.6041h.00h,Status,unsigned16,Software,50,1\n"));
    EXPECT_EQ(rig.gateway->loopPeriodMs(), 10);
    ASSERT_TRUE(waitSamples(QStringLiteral("001.6041h.00h"), 4));
    // Not one line of the old object after the new answer, even from a
    // response that was still on its way.
    for (const Sample &s : samples())
        EXPECT_EQ(s.id, QStringLiteral("001.6041h.00h"));
    EXPECT_EQ(samples().first().value, QStringLiteral("567"));

    cancel();
    // The cancel has no answer that could be waited for here, so the return to 15 ms is the
    // signal. Reading 6041h before it could still time out as a step sent while sampling.
    ASSERT_TRUE(waitLoopPeriod(15));
    const int afterCancel = rig.master.received.size();
    const TorkMessage read = read6041();
    EXPECT_EQ(read.status, TS_ANSWER);
    GatewayRig::settle(300);
    EXPECT_TRUE(samples(QString(), afterCancel).isEmpty());

    // A cancel with nothing to end starts no sampling.
    cancel();
    GatewayRig::settle(300);
    // Checked through the loop period as well as a read, since a sampling state with no records
    // would send no lines and go unnoticed.
    EXPECT_EQ(rig.gateway->loopPeriodMs(), 15);
    EXPECT_EQ(read6041().status, TS_ANSWER);
}

// A device that answers every expedited upload without a size is sampled
// like any other; an object it refuses is named with the reason.
TEST_F(GatewaySampling, SizeLessAnswersAreSampledAndRefusalsNamed)
{
    // Such answers carry command 42h, so the width must come from the configured type. For 6061h
    // the single byte FEh has to be read as integer8, giving -2 and not 254.
    device->setExpeditedSizeUnindicated(true);
    device->setUnsigned(0x6061, 0, 0xFE, 1);
    // 6077h is configured but never given to the device, so its upload is aborted. The record is
    // accepted all the same, and the other three must go on being sampled beside it.
    configure(QStringLiteral("001.6064h.00h,Pos,integer32,Software,100\n"
                             "001.6041h.00h,Status,unsigned16,Software,100\n"
                             "001.6061h.00h,Mode,integer8,Software,100\n"
                             "001.6077h.00h,Torque,integer16,Software,100\n"));
    ASSERT_TRUE(waitSamples(QStringLiteral("001.6064h.00h"), 2));
    ASSERT_TRUE(waitSamples(QStringLiteral("001.6041h.00h"), 2));
    ASSERT_TRUE(waitSamples(QStringLiteral("001.6061h.00h"), 2));
    EXPECT_EQ(samples(QStringLiteral("001.6041h.00h")).first().value, QStringLiteral("567"));
    EXPECT_EQ(samples(QStringLiteral("001.6061h.00h")).first().value, QStringLiteral("-2"));
    EXPECT_TRUE(samples(QStringLiteral("001.6077h.00h")).isEmpty());
    QString problems;
    // Searches from the start of the received messages, not from answerIndex, so a report that
    // came in early is found too. The predicate stores the text as it looks, and the comparison
    // below requires that it names just the one refused object.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TorkMessage &m : rig.master.received)
                if (m.type == TM_DAQ_DATA && m.status == TS_FAIL)
                    problems = m.data.toString();
            return !problems.isEmpty();
        },
        10000));
    EXPECT_EQ(problems, QStringLiteral("001.6077h.00h,abort 06020000h\n"));
}
