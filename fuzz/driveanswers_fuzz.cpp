// What the positioning drive reads from its gateway: emergency texts (with
// the script output the drive prints, collected across emergencies), status
// poll and resolution answers, and extended go-to payloads. Lines of the
// input go through all of them in turn. Script output lines must come out
// printable and without a trailing escaped line end, converted positions
// must be the truncated exact value, and a refused go-to changes nothing.
#include "fuzz/fuzzsupport.h"

#include "canopen/driveemergency.h"
#include "canopen/drivescriptpreprocessing.h"
#include "canopen/drivesteps.h"
#include "canopen/driveunits.h"
#include "canopen/extendedgoto.h"

#include <QStringList>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = TorkwinFuzz::utf8(data, size);
    QString outputLine;
    int scriptLine = 0;
    PlainDriveScriptPreprocessing preprocessor;
    const QMap<int, QString> texts = pyMiteErrorTexts();
    DriveEmergencyContext context{outputLine, scriptLine, preprocessor, texts};
    ExtendedGoTo extended;
    extended.reset();

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        DriveEmergency emergency;
        if (readDriveEmergency(line, emergency)) {
            const DriveEmergencyOutcome out = decodeDriveEmergency(emergency, emergency.errorRegister % 3, context);
            for (const QString &printed : out.outputLines) {
                FUZZ_CHECK(!printed.isEmpty());
                FUZZ_CHECK(!printed.endsWith(QLatin1String("\\n")));
                for (const QChar c : printed)
                    FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() <= 0x7E);
            }
        }

        DrivePollAnswer poll;
        if (readPollAnswer(line, emergency.errorRegister & 1, poll))
            (void)statuswordText(poll.statusword);

        DriveResolution resolution;
        readResolutionAnswer(line, resolution);
        FUZZ_CHECK(resolution.encoderIncrements != 0 && resolution.motorRevolutions != 0);

        double position = 0;
        qint32 increments = 0;
        if (readPositionText(line.section(QLatin1Char(','), 0, 0), position)
            && revolutionsToIncrements(position, resolution, increments)) {
            const double exact = position * resolution.encoderIncrements / resolution.motorRevolutions;
            FUZZ_CHECK(std::fabs(exact - increments) < 1.0);
        }

        TorkMessage msg(TM_DRIVE_GO_TO_EXTENDED, TS_REQUEST, line);
        TorkMessage answer;
        if (extended.request(msg, answer) == ExtendedGoTo::Next::Execute) {
            const int lastVelocity = extended.lastProfileVelocity;
            ExtendedGoTo::Plan plan;
            if (!extended.plan(resolution, -2047, 2047, plan, answer)) {
                FUZZ_CHECK(answer.status == TS_FAIL);
                FUZZ_CHECK(extended.lastProfileVelocity == lastVelocity);
            } else {
                FUZZ_CHECK(plan.limits.min <= plan.limits.max);
                extended.interviewAnswered(TS_ANSWER);
            }
        } else if (extended.isPending()) {
            extended.statusRead(TS_TIMEOUT, 0, answer);
        }
    }
    return 0;
}
