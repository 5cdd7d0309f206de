/*
 * Tracks one go-to at a time, with the status of extendedRequest as its state: TS_REQUEST while
 * pending, TS_WAITING until the target is reached, TS_INFO once that was reported. The calls run
 * request, statusRead if asked for, plan, interviewAnswered, then targetReached with the polled
 * statuswords. A refusal in statusRead or plan ends the pending state.
 */
#include "canopen/extendedgoto.h"

#include <QStringList>

namespace {

constexpr quint32 TargetReachedBit = 0x0400;

int profileField(const QStringList &fields, int i)
{
    return fields.value(i).trimmed().toInt();
}

} // namespace

void ExtendedGoTo::reset()
{
    extendedRequest = TorkMessage();
    extendedOptions.clear();
    statusReadInterview = TorkMessage();
    extendedInterview = TorkMessage();
    // At 2, statusRead lets the go-to through whatever the statusword says.
    extendedRetries = 2;
    lastProfileVelocity = -1;
    lastAcceleration = -1;
    lastDeceleration = -1;
}

TorkMessage ExtendedGoTo::answered(int state)
{
    extendedRequest.status = state;
    return extendedRequest;
}

ExtendedGoTo::Next ExtendedGoTo::request(const TorkMessage &msg, TorkMessage &answer)
{
    if (isPending()) {
        answer = msg;
        answer.status = TS_CANCEL;
        return Next::Answer;
    }
    // A go-to still waiting for its target is replaced here, and its notice no longer comes.
    extendedRequest = msg;
    extendedOptions = msg.data.toString().section(QLatin1Char(','), 1, 1).toLower();
    return extendedOptions.contains(QLatin1Char('t')) ? Next::ReadStatus : Next::Execute;
}

ExtendedGoTo::Next ExtendedGoTo::statusRead(int state, quint32 statusword, TorkMessage &answer)
{
    if (state != TS_ANSWER) {
        answer = answered(state);
        return Next::Answer;
    }
    // A plan sets the count to 0: go-tos are refused at 0 and 1, and the third runs at 2.
    if ((statusword & TargetReachedBit) || extendedRetries >= 2)
        return Next::Execute;
    answer = answered(TS_CANCEL);
    ++extendedRetries;
    return Next::Answer;
}

bool ExtendedGoTo::plan(const DriveResolution &resolution, qint64 min, qint64 max, Plan &plan, TorkMessage &answer)
{
    extendedRetries = 0;
    const QStringList fields = extendedRequest.data.toString().split(QLatin1Char(','));
    double target = 0;
    if (!readPositionText(fields.value(0), target) || !revolutionsToIncrements(target, resolution, plan.increments)) {
        answer = answered(TS_FAIL);
        return false;
    }
    plan.limits = widenPositionLimits(target, min, max);
    const int velocity = profileField(fields, 2);
    const int acceleration = profileField(fields, 3);
    const int deceleration = profileField(fields, 4);
    // Only a changed value is written: velocity 500 twice in a row leaves plan.velocity untouched
    // the second time, so the caller has to pass a fresh Plan holding -1.
    if (velocity > 0 && velocity != lastProfileVelocity)
        plan.velocity = lastProfileVelocity = velocity;
    if (acceleration > 0 && acceleration != lastAcceleration)
        plan.acceleration = lastAcceleration = acceleration;
    if (deceleration > 0 && deceleration != lastDeceleration)
        plan.deceleration = lastDeceleration = deceleration;
    return true;
}

TorkMessage ExtendedGoTo::interviewAnswered(int state)
{
    // Copied before the status turns to TS_WAITING, so the caller gets TS_ANSWER to send.
    const TorkMessage answer = answered(state);
    if (state == TS_ANSWER && extendedOptions.contains(QLatin1Char('i')))
        extendedRequest.status = TS_WAITING;
    return answer;
}

bool ExtendedGoTo::targetReached(quint32 statusword, TorkMessage &notice)
{
    if (extendedRequest.status != TS_WAITING || !(statusword & TargetReachedBit))
        return false;
    // Leaving TS_WAITING limits the notice to one, even when later polls still show bit 10.
    extendedRequest.status = TS_INFO;
    extendedRequest.data = QStringLiteral("target reached");
    notice = extendedRequest;
    return true;
}
