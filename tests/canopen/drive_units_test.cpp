// The pure parts of the positioning drive: position scaling and limits,
// the resolution and poll answers, the extended go-to's sequence and the
// decoding of emergencies.
#include "canopen/driveemergency.h"
#include "canopen/drivescriptcompiler.h"
#include "canopen/drivescriptpreprocessing.h"
#include "canopen/drivesteps.h"
#include "canopen/driveunits.h"
#include "canopen/extendedgoto.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(DriveUnits, PositionScalingTable)
{
    // "fits" is the expected return value. "expected" counts only when it is true; in rows that do
    // not fit it is just a filler.
    struct Row {
        double revolutions;
        quint32 increments;
        quint32 perRevolutions;
        bool fits;
        qint32 expected;
    };
    const Row rows[] = {
        {2.5, 4096, 1, true, 10240},
        {-0.3, 4096, 1, true, -1228},
        {0.0, 4096, 1, true, 0},
        // Double precision: single precision lands 52 increments off here.
        {2000.3, 1048576, 1, true, 2097466572},
        {-2000.3, 1048576, 1, true, -2097466572},
        {2.5, 4096, 2, true, 5120},
        {2.5, 4096, 0, true, 10240}, // revolutions 0 counts as 1
        {2048.0, 1048576, 1, false, 0}, // 2^31: one beyond the largest value
        {-2048.0, 1048576, 1, true, std::numeric_limits<qint32>::min()},
        {-2048.01, 1048576, 1, false, 0},
        {1e300, 4096, 1, false, 0},
        {std::numeric_limits<double>::infinity(), 4096, 1, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), 4096, 1, false, 0},
    };
    // Fractions are cut toward zero, not rounded: -0.3 * 4096 = -1228.8 gives -1228, and 2000.3 *
    // 1048576 = 2097466572.8 gives 2097466572. The increments are divided by the motor
    // revolutions, so 2.5 * 4096 / 2 = 5120.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.revolutions);
        DriveResolution resolution;
        resolution.encoderIncrements = row.increments;
        resolution.motorRevolutions = row.perRevolutions;
        // A mark that shows whether the output was touched. A target that does not fit must leave
        // it as it was, so a caller never sees a wrapped or half-made value.
        qint32 out = 12345;
        EXPECT_EQ(revolutionsToIncrements(row.revolutions, resolution, out), row.fits);
        EXPECT_EQ(out, row.fits ? row.expected : 12345);
    }
    DriveResolution r;
    r.encoderIncrements = 4096;
    EXPECT_FLOAT_EQ(incrementsToRevolutions(8192, r), 2.0f);
    // -1228 / 4096 is -0.2998046875, not the -0.3 it came from: the way there and back loses the
    // fraction cut off in the first step.
    EXPECT_FLOAT_EQ(incrementsToRevolutions(-1228, r), -0.2998046875f);
}

TEST(DriveUnits, ResolutionAnswerAndLimits)
{
    DriveResolution r;
    // The values before anything was read. They are not 0, so a conversion also works ahead of the
    // first answer.
    EXPECT_EQ(r.encoderIncrements, 64u);
    EXPECT_EQ(r.motorRevolutions, 1u);
    // Each line holds the request and then the answer, and the value is the last field. Sub-index
    // 1 gives the increments, sub-index 2 the revolutions.
    readResolutionAnswer(QStringLiteral("SDOReadObject:1500:1:5,608fh,1h,unsigned32:5,608fh,1h,unsigned32,0\n"
                                        "SDOReadObject:1500:1:5,608fh,2h,unsigned32:5,608fh,2h,unsigned32,3\n"),
                         r);
    // The increments are a divisor when positions are turned back into revolutions, so a 0 must
    // not be kept.
    EXPECT_EQ(r.encoderIncrements, 1u); // a 0 read becomes 1
    EXPECT_EQ(r.motorRevolutions, 3u);
    // An answer with only one of the two values leaves the other alone: the 3 revolutions read
    // before stay.
    readResolutionAnswer(QStringLiteral("x:5,608fh,1h,unsigned32,4096\n"), r);
    EXPECT_EQ(r.encoderIncrements, 4096u);
    EXPECT_EQ(r.motorRevolutions, 3u);

    // Limits are whole numbers and widen away from zero, so the target always lies inside: 3000.5
    // gives 3001 and -0.5 gives -1, while 3000.0 needs just 3000. Only the side that is passed
    // changes, and a target within both changes nothing.
    struct Row {
        double target;
        qint64 min, max;
        bool minChanged, maxChanged;
        qint64 newMin, newMax;
    };
    const Row rows[] = {
        {3000.5, -2047, 2047, false, true, -2047, 3001},  {3000.0, -2047, 2047, false, true, -2047, 3000},
        {-3000.5, -2047, 2047, true, false, -3001, 2047}, {-0.5, 0, 10, true, false, -1, 10},
        {5.0, -2047, 2047, false, false, -2047, 2047},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.target);
        const PositionLimits l = widenPositionLimits(row.target, row.min, row.max);
        EXPECT_EQ(l.minChanged, row.minChanged);
        EXPECT_EQ(l.maxChanged, row.maxChanged);
        EXPECT_EQ(l.min, row.newMin);
        EXPECT_EQ(l.max, row.newMax);
    }
}

TEST(DriveUnits, PollAnswerAndScript)
{
    const QString plain = QStringLiteral("SDOReadObject:1500:1:5,6041h,0,unsigned16:5,6041h,0h,unsigned16,1591\n");
    DrivePollAnswer a;
    // The second argument tells whether a motor state is expected in the answer. 1591 in decimal
    // is 0637h. With the statusword alone the answer is valid, and the flags say that the rest is
    // missing.
    ASSERT_TRUE(readPollAnswer(plain, false, a));
    EXPECT_EQ(a.statusword, 0x637u);
    EXPECT_FALSE(a.hasActuals);
    EXPECT_FALSE(a.hasMotorState);
    EXPECT_EQ(statuswordText(a.statusword), QStringLiteral("0637h"));

    const QString full = plain
        + QStringLiteral("SDOReadObject:1500:1:5,606ch,0h,integer32:5,606ch,0h,integer32,-1000\n"
                         "SDOReadObject:1500:1:5,6064h,0h,integer32:5,6064h,0h,integer32,8192\n\n"
                         "SDOReadObject:1500:1:5,6061h,0h,integer8:5,6061h,0h,integer8,3\n");
    // The blank line between two results has to be skipped. All three of velocity, position and
    // mode are present here, so hasActuals is set.
    ASSERT_TRUE(readPollAnswer(full, false, a));
    EXPECT_TRUE(a.hasActuals);
    EXPECT_EQ(a.actualVelocity, -1000);
    EXPECT_EQ(a.actualPositionIncrements, 8192);
    EXPECT_EQ(a.modeDisplay, 3);

    const QString t9 = plain + QStringLiteral("SDOReadObject:1500:1:5,3403h,4h,unsigned8:5,3403h,4h,unsigned8,2\n");
    // The same struct is used again although it still holds the actual values of the answer
    // before. hasActuals has to be cleared by this read, or old values would pass as new.
    ASSERT_TRUE(readPollAnswer(t9, true, a));
    EXPECT_TRUE(a.hasMotorState);
    EXPECT_EQ(a.motorState, 2u);
    EXPECT_FALSE(a.hasActuals);
    // Without a statusword there is no poll answer, so an empty text is a failure and not a drive
    // in state 0.
    EXPECT_FALSE(readPollAnswer(QString(), false, a));

    // The order of the lines is part of the check: statusword first, then the optional motor
    // state, then the three actual values.
    EXPECT_EQ(DriveSteps::pollScript(5, true, true),
              QStringLiteral("SDOReadObject:1500:1:5,6041h,0,unsigned16\n"
                             "SDOReadObject:1500:1:5,3403h,4h,unsigned8\n"
                             "SDOReadObject:1500:1:5,606ch,0h,integer32\n"
                             "SDOReadObject:1500:1:5,6064h,0h,integer32\n"
                             "SDOReadObject:1500:1:5,6061h,0h,integer8\n"));
    // The read line carries the answer it expects after its second colon, so the write counts only
    // when the drive gives back the same 6.
    EXPECT_EQ(DriveSteps::controlwordChecked(5, 6),
              QStringLiteral("SDOWriteObject:1000:10:5,6040h,0h,unsigned16,6\n"
                             "SDOReadObject:1500:1:5,6040h,0h,unsigned16:5,6040h,0h,unsigned16,6\n"));
}

namespace {

// Each request gets an ID of its own, since the tests tell by the ID which request an answer
// belongs to. In the payload the target comes first, then the option letters, then the profile
// values.
TorkMessage extendedRequest(const QString &payload)
{
    TorkMessage msg(TM_DRIVE_GO_TO_EXTENDED, TS_REQUEST, payload);
    msg.id = TorkMessage::nextId();
    return msg;
}

// The motor revolutions stay at their default of 1, so one revolution is 4096 increments: a target
// of 2.5 gives 10240.
DriveResolution resolution4096()
{
    DriveResolution r;
    r.encoderIncrements = 4096;
    return r;
}

} // namespace

TEST(ExtendedGoToSequence, PendingRequestsAreCancelled)
{
    ExtendedGoTo x;
    x.reset();
    TorkMessage answer;
    const TorkMessage first = extendedRequest(QStringLiteral("2.5,,1000,0,0"));
    // Without a "t" the request can be carried out at once; no status has to be read first.
    EXPECT_EQ(x.request(first, answer), ExtendedGoTo::Next::Execute);
    ExtendedGoTo::Plan plan;
    ASSERT_TRUE(x.plan(resolution4096(), -2047, 2047, plan, answer));
    EXPECT_EQ(plan.increments, 10240);
    EXPECT_EQ(plan.velocity, 1000);
    // -1 means "do not write". The request gives 0 for the acceleration, so the value in the drive
    // stays; the velocity of 1000 is new and is written.
    EXPECT_EQ(plan.acceleration, -1);
    EXPECT_TRUE(x.isPending());

    const TorkMessage second = extendedRequest(QStringLiteral("1,,1000,0,0"));
    // The newcomer is cancelled, not the request under way. The first one stays pending until its
    // interview is answered, as the ID check below shows.
    EXPECT_EQ(x.request(second, answer), ExtendedGoTo::Next::Answer);
    EXPECT_EQ(answer.id, second.id);
    EXPECT_EQ(answer.status, TS_CANCEL);

    // Ends the pending request and gives back its answer. Without this call each further request
    // would be cancelled.
    const TorkMessage done = x.interviewAnswered(TS_ANSWER);
    EXPECT_EQ(done.id, first.id);
    EXPECT_EQ(done.status, TS_ANSWER);
    EXPECT_FALSE(x.isPending());
    // Without "i" no notice follows.
    TorkMessage notice;
    EXPECT_FALSE(x.targetReached(0x0637, notice));

    // The same profile values again are not written again.
    EXPECT_EQ(x.request(extendedRequest(QStringLiteral("3,,1000,0,0")), answer), ExtendedGoTo::Next::Execute);
    // The assignment clears the plan and passes it on in one go. Without it, the 1000 of the first
    // plan could still be in there and hide what this call does.
    ASSERT_TRUE(x.plan(resolution4096(), -2047, 2047, plan = ExtendedGoTo::Plan(), answer));
    EXPECT_EQ(plan.velocity, -1);
}

TEST(ExtendedGoToSequence, TargetFirstIsRefusedTwiceThenMoves)
{
    ExtendedGoTo x;
    x.reset();
    TorkMessage answer;
    ExtendedGoTo::Plan plan;
    // Right after entering the mode the first "t" go-to is never refused.
    EXPECT_EQ(x.request(extendedRequest(QStringLiteral("1,T,0,0,0")), answer), ExtendedGoTo::Next::ReadStatus);
    // 0237h and 0637h differ in bit 10 (0400h), "target reached". It is clear here, and still the
    // go-to is carried out, because it is the first one since the reset. "T" counts like "t".
    EXPECT_EQ(x.statusRead(TS_ANSWER, 0x0237, answer), ExtendedGoTo::Next::Execute);
    ASSERT_TRUE(x.plan(resolution4096(), -2047, 2047, plan, answer));
    // Closes the go-to, so the next request is judged by the drive's status and not cancelled as a
    // second pending one.
    x.interviewAnswered(TS_ANSWER);

    // While the drive moves (bit 10 clear) two are refused, the third moves.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Made anew in each round, so the answer must carry the ID of this very attempt.
        const TorkMessage msg = extendedRequest(QStringLiteral("2,t,0,0,0"));
        EXPECT_EQ(x.request(msg, answer), ExtendedGoTo::Next::ReadStatus);
        EXPECT_EQ(x.statusRead(TS_ANSWER, 0x0237, answer), ExtendedGoTo::Next::Answer);
        EXPECT_EQ(answer.id, msg.id);
        EXPECT_EQ(answer.status, TS_CANCEL);
    }
    EXPECT_EQ(x.request(extendedRequest(QStringLiteral("2,t,0,0,0")), answer), ExtendedGoTo::Next::ReadStatus);
    // The same status as in the two refused rounds, but now the go-to is carried out: a client
    // that keeps asking is not held off for ever.
    EXPECT_EQ(x.statusRead(TS_ANSWER, 0x0237, answer), ExtendedGoTo::Next::Execute);
    ASSERT_TRUE(x.plan(resolution4096(), -2047, 2047, plan, answer));
    x.interviewAnswered(TS_ANSWER);

    // Reached: the next one moves at once. A failed read answers its state.
    EXPECT_EQ(x.request(extendedRequest(QStringLiteral("3,t,0,0,0")), answer), ExtendedGoTo::Next::ReadStatus);
    EXPECT_EQ(x.statusRead(TS_ANSWER, 0x0637, answer), ExtendedGoTo::Next::Execute);
    ASSERT_TRUE(x.plan(resolution4096(), -2047, 2047, plan, answer));
    x.interviewAnswered(TS_ANSWER);
    EXPECT_EQ(x.request(extendedRequest(QStringLiteral("4,t,0,0,0")), answer), ExtendedGoTo::Next::ReadStatus);
    // The state of the failed read is handed on as it is. The request is over with that, so a new
    // one can be taken.
    EXPECT_EQ(x.statusRead(TS_TIMEOUT, 0, answer), ExtendedGoTo::Next::Answer);
    EXPECT_EQ(answer.status, TS_TIMEOUT);
    EXPECT_FALSE(x.isPending());
}

TEST(ExtendedGoToSequence, OneTargetReachedNotice)
{
    ExtendedGoTo x;
    x.reset();
    TorkMessage answer;
    ExtendedGoTo::Plan plan;
    const TorkMessage msg = extendedRequest(QStringLiteral("1,i,0,0,0"));
    EXPECT_EQ(x.request(msg, answer), ExtendedGoTo::Next::Execute);
    ASSERT_TRUE(x.plan(resolution4096(), -2047, 2047, plan, answer));
    EXPECT_EQ(x.interviewAnswered(TS_ANSWER).status, TS_ANSWER);
    // Waiting is not pending: another extended go-to would be taken.
    EXPECT_FALSE(x.isPending());
    TorkMessage notice;
    // The first status still has bit 10 clear, so the wait goes on. Only the second one brings the
    // notice, under the ID of the request that asked for it with "i".
    EXPECT_FALSE(x.targetReached(0x0237, notice));
    ASSERT_TRUE(x.targetReached(0x0637, notice));
    EXPECT_EQ(notice.id, msg.id);
    EXPECT_EQ(notice.status, TS_INFO);
    EXPECT_EQ(notice.data.toString(), QStringLiteral("target reached"));
    // The notice is used up: a poll keeps seeing bit 10 set while the drive rests, and would
    // otherwise report the same target again and again.
    EXPECT_FALSE(x.targetReached(0x0637, notice));

    // A failed interview answers with its state and waits for nothing.
    EXPECT_EQ(x.request(extendedRequest(QStringLiteral("2,i,0,0,0")), answer), ExtendedGoTo::Next::Execute);
    ASSERT_TRUE(x.plan(resolution4096(), -2047, 2047, plan, answer));
    EXPECT_EQ(x.interviewAnswered(TS_FAIL).status, TS_FAIL);
    // The drive may still show "target reached" from an earlier move, so a go-to that failed must
    // not leave a wait behind.
    EXPECT_FALSE(x.targetReached(0x0637, notice));
}

TEST(ExtendedGoToSequence, TargetsBeyondThirtyTwoBitsAreRefused)
{
    ExtendedGoTo x;
    x.reset();
    TorkMessage answer;
    ExtendedGoTo::Plan plan;
    DriveResolution fine;
    fine.encoderIncrements = 1048576;
    // 2048 * 1048576 is 2^31, one more than a signed 32-bit value holds; "abc" is no number, and
    // 1e400 is beyond the range of a double.
    for (const char *payload : {"2048,,500,0,0", "abc,,500,0,0", "1e400,,500,0,0"}) {
        SCOPED_TRACE(payload);
        const TorkMessage msg = extendedRequest(QLatin1String(payload));
        // The request is taken in all three cases. The target is checked only by plan(), which
        // needs the resolution for it.
        EXPECT_EQ(x.request(msg, answer), ExtendedGoTo::Next::Execute);
        EXPECT_FALSE(x.plan(fine, -2047, 2047, plan, answer));
        EXPECT_EQ(answer.id, msg.id);
        EXPECT_EQ(answer.status, TS_FAIL);
        EXPECT_FALSE(x.isPending());
        // 2048 is also above the limit of 2047, but a refused target must not widen the limits.
        EXPECT_FALSE(plan.limits.maxChanged);
        // The 500 was never sent, so it must not be remembered as written, or the next valid go-to
        // would leave it out.
        EXPECT_EQ(x.lastProfileVelocity, -1);
    }
    EXPECT_EQ(x.request(extendedRequest(QStringLiteral("2000.3,,500,0,0")), answer), ExtendedGoTo::Next::Execute);
    ASSERT_TRUE(x.plan(fine, -2047, 2047, plan, answer));
    EXPECT_EQ(plan.increments, 2097466572);
    // 2000.3 is within the limit of 2047, so the large number of increments alone does not widen
    // anything: limits are compared in revolutions.
    EXPECT_FALSE(plan.limits.maxChanged);
}

namespace {

// A preprocessor that decodes the trace code 5000h and remembers schemes.
class TracePreprocessing : public PlainDriveScriptPreprocessing
{
public:
    // Byte 0 is the script line, byte 1 the value, so 0c 07 gives "12,x = 7". For other codes the
    // empty string says "not a trace". Reading them as quint8 keeps bytes above 7Fh from turning
    // negative. The data needs at least two bytes.
    QString decodeTraceMessage(quint16 code, quint8, const QByteArray &data) override
    {
        return code == 0x5000 ? QStringLiteral("%1,x = %2").arg(quint8(data.at(0))).arg(quint8(data.at(1))) : QString();
    }
};

// Holds the state that lasts from one emergency to the next. The context works on the members
// above it, so it has to stay the last one: members are set up in the order of declaration. Do not
// copy a rig, as the copy's context would not belong to its own members.
struct EmergencyRig {
    QString line;
    int scriptLine = 0;
    TracePreprocessing preprocessor;
    QMap<int, QString> texts = pyMiteErrorTexts();
    DriveEmergencyContext context{line, scriptLine, preprocessor, texts};

    // Uses EXPECT_TRUE because an ASSERT cannot stand in a function that returns a value. A text
    // that cannot be read is reported and then decoded as an empty emergency.
    DriveEmergencyOutcome decode(const QString &gatewayText, int hostType = 0)
    {
        DriveEmergency e;
        EXPECT_TRUE(readDriveEmergency(gatewayText, e)) << gatewayText.toStdString();
        return decodeDriveEmergency(e, hostType, context);
    }
};

} // namespace

TEST(DriveEmergencies, ScriptOutputErrorsTracesAndOthers)
{
    EXPECT_EQ(pyMiteErrorTexts().size(), 24);
    // The gateway sends code and register in decimal and the data in hex: 25088 is 6200h, 33040 is
    // 8110h and register 17 is 11h, as the last error text shows.
    struct Row {
        const char *name;
        QString text; // as the gateway sends it: node,code,register,data
        QStringList output;
        QString error;
    };
    const Row rows[] = {
        {"line end byte", "5,65360,0,61 62 0a 00 00", {"ab"}, QString()},
        {"escaped line end", "5,65360,0,61 62 5c 6e 00", {"ab"}, QString()},
        {"carriage return only removed", "5,65360,0,61 5c 72 00 00", {}, QString()},
        {"script error E3h", "5,25088,0,e3 00 00 00 00", {}, "Embedded Python Error (e3h, Zero division error)"},
        {"script error 01h", "5,25088,0,01 00 00 00 00", {}, "Embedded Python Error (01h, Interpreter still running)"},
        {"script error without text", "5,25088,0,77 00 00 00 00", {}, "Embedded Python Error (77h, )"},
        {"undecoded emergency", "5,33040,17,01 02 03 04 05", {}, "Emergency (8110h,11h,0102030405)"},
    };
    // 0a ends a line, and so do the two characters 5c 6e, a written-out \n. A written-out \r (5c
    // 72) is dropped without ending it, so "a" stays unfinished and nothing is given out.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, as the unfinished "a" of one row would otherwise be put in front
        // of the output of a later one.
        EmergencyRig rig;
        const DriveEmergencyOutcome out = rig.decode(row.text);
        EXPECT_EQ(out.outputLines, row.output);
        EXPECT_EQ(out.errorText, row.error);
        EXPECT_TRUE(out.traceMessages.isEmpty());
    }
}

TEST(DriveEmergencies, LinesSpanEmergenciesAndTracesSetTheLine)
{
    EmergencyRig rig;
    // An emergency carries five data bytes, here "hello" without a line end. The text is kept and
    // comes out with the next one, joined to " w"; the 0d and the closing 00 are dropped.
    EXPECT_TRUE(rig.decode(QStringLiteral("5,65360,0,68 65 6c 6c 6f")).outputLines.isEmpty());
    EXPECT_EQ(rig.decode(QStringLiteral("5,65360,0,20 77 0d 0a 00")).outputLines, QStringList({"hello w"}));
    EXPECT_TRUE(rig.line.isEmpty());

    // A debug build's trace code, with the host type as code scheme.
    const DriveEmergencyOutcome trace = rig.decode(QStringLiteral("5,20480,0,0c 07 00 00 00"), 2);
    // 20480 is 5000h, the code the installed preprocessor knows. Its text becomes a trace message
    // and not an error, and the number before the comma, 12, becomes the reported script line.
    EXPECT_EQ(trace.traceMessages, QStringList({"12,x = 7"}));
    EXPECT_TRUE(trace.errorText.isEmpty());
    EXPECT_EQ(rig.scriptLine, 12);
    EXPECT_EQ(rig.preprocessor.codeScheme(), 2);
    // Host type 0 resets the reported line at the next emergency.
    rig.decode(QStringLiteral("5,33040,0,00 00 00 00 00"), 0);
    EXPECT_EQ(rig.scriptLine, 0);
    EXPECT_EQ(rig.preprocessor.codeScheme(), 0);

    DriveEmergency e;
    EXPECT_FALSE(readDriveEmergency(QStringLiteral("garbage"), e));
    ASSERT_TRUE(readDriveEmergency(QStringLiteral("7,65296,1,a1 b2 c3 d4 e5"), e));
    EXPECT_EQ(e.node, 7);
    // 65296 in decimal is FF10h. The data bytes keep their order.
    EXPECT_EQ(e.code, 0xFF10);
    EXPECT_EQ(e.data, QByteArray::fromHex("a1b2c3d4e5"));
}

TEST(DriveScriptPreprocessing, PlainFormAndInstalledFactory)
{
    auto plain = createDriveScriptPreprocessing();
    QString text = QStringLiteral("import TargetLib\ntargetlib.run()");
    plain->replaceTargetLib(text);
    // The library name is replaced whatever its case, both in the import and where it is used.
    EXPECT_EQ(text, QStringLiteral("import drive\ndrive.run()"));
    EXPECT_TRUE(plain->decodeTraceMessage(0x5000, 0, QByteArray(5, '\1')).isEmpty());

    // The factory is shared by the whole program and asked at each creation. The object in "plain"
    // was made before and is not affected.
    setDriveScriptPreprocessingFactory([] { return std::make_unique<TracePreprocessing>(); });
    EXPECT_EQ(createDriveScriptPreprocessing()->decodeTraceMessage(0x5000, 0, QByteArray::fromHex("0102")),
              QStringLiteral("1,x = 2"));
    // Back to the plain form, which decodes no trace, so that later tests do not get the test's
    // own preprocessor.
    setDriveScriptPreprocessingFactory(nullptr);
    EXPECT_TRUE(createDriveScriptPreprocessing()->decodeTraceMessage(0x5000, 0, QByteArray::fromHex("0102")).isEmpty());
}

TEST(DriveScriptPreprocessing, TraceModeClampedAndComputerForm)
{
    PlainDriveScriptPreprocessing p;
    EXPECT_EQ(p.traceMode(), 0);
    // Pairs of the value set and the value expected: modes are held within 0 to 2, so 7 becomes 2
    // and -3 becomes 0.
    const int modes[][2] = {{1, 1}, {2, 2}, {7, 2}, {-3, 0}, {0, 0}};
    for (const auto &m : modes) {
        p.setTraceMode(m[0]);
        EXPECT_EQ(p.traceMode(), m[1]) << m[0];
    }
    struct Row {
        const char *in;
        const char *out;
    };
    const Row rows[] = {
        {"x = 1\n", "import drive\nx = 1\n"},
        {"import TargetLib\nTargetLib.run()", "import drive\ndrive.run()"},
        {"  import drive\nprint(1)", "  import drive\nprint(1)"},
        // "import drivers" is another module: the drive is still imported.
        {"import drivers\n", "import drive\nimport drivers\n"},
        {"", "import drive\n"},
    };
    // The library name is replaced first, and the import this gives counts, so a second one is not
    // added. An indented import counts too, and an empty script still gets the import line.
    for (const Row &r : rows) {
        QString text = QString::fromLatin1(r.in);
        p.toPcScript(text);
        EXPECT_EQ(text, QString::fromLatin1(r.out)) << r.in;
    }
}

namespace {
// The unnamed namespace keeps this class apart from the one of the same name in the drive reset
// tests, so both can be linked into one program.
class KnownImageCompiler : public DriveScriptCompiler
{
public:
    bool isAvailable() const override { return true; }
    QString libraryName() const override { return QStringLiteral("fake"); }
    // Only names an image after the source and writes no file, so the source need not exist.
    bool compileDriveScript(const QString &source, DriveScriptCompilation &result) override
    {
        result = DriveScriptCompilation();
        result.imageFile = source + QStringLiteral(".pymbin");
        return true;
    }
};
} // namespace

TEST(DriveScriptCompiler, UnavailableUntilInstalled)
{
    auto none = createDriveScriptCompiler();
    EXPECT_FALSE(none->isAvailable());
    DriveScriptCompilation result;
    // A left-over name from an earlier run. The unavailable compiler has to clear it as well as
    // fail, or a caller could go on to download an old image.
    result.imageFile = QStringLiteral("stale");
    EXPECT_FALSE(none->compileDriveScript(QStringLiteral("a.py"), result));
    EXPECT_TRUE(result.imageFile.isEmpty());

    setDriveScriptCompilerFactory([] { return std::make_unique<KnownImageCompiler>(); });
    // Created anew because the factory works only at creation; the object in "none" stays the
    // unavailable one.
    auto fake = createDriveScriptCompiler();
    EXPECT_TRUE(fake->isAvailable());
    ASSERT_TRUE(fake->compileDriveScript(QStringLiteral("a.py"), result));
    EXPECT_EQ(result.imageFile, QStringLiteral("a.py.pymbin"));
    // A factory that gives nothing falls back to the unavailable compiler.
    setDriveScriptCompilerFactory([] { return std::unique_ptr<DriveScriptCompiler>(); });
    // A caller therefore gets an object in any case and can ask isAvailable() without testing for
    // null.
    EXPECT_FALSE(createDriveScriptCompiler()->isAvailable());
    setDriveScriptCompilerFactory(nullptr);
    EXPECT_FALSE(createDriveScriptCompiler()->isAvailable());
}
