#pragma once
// The extended go-to of profile position mode, from its request to the
// "target reached" notice: the data that PositionMode keeps for it and the
// decisions taken at each step. Sending the interviews is left to the
// drive's states; this class only says what is due.
//
// Request payload: "target,options,velocity,acceleration,deceleration";
// target in motor revolutions, options "t" (only when the last target was
// reached) and "i" (report "target reached"), profile values of 0 or less
// keep the drive's own.
#include "canopen/driveunits.h"
#include "core/torkmessage.h"

class ExtendedGoTo
{
public:
    enum class Next {
        Answer, // send the answer given back, nothing more
        ReadStatus, // read the statusword first ("t")
        Execute, // plan and send the go-to
    };

    // What a go-to sends: the target in increments, the limits to widen and
    // the profile values to write (-1: not written).
    struct Plan {
        qint32 increments = 0;
        PositionLimits limits;
        int velocity = -1;
        int acceleration = -1;
        int deceleration = -1;
    };

    // Entering PositionMode: nothing pending, the first "t" go-to is never
    // refused and the last profile values are forgotten.
    void reset();
    // The last request is still waiting for its interview.
    bool isPending() const { return extendedRequest.status == TS_REQUEST; }

    // A new request. While one is pending it is refused: answer holds it
    // with TS_CANCEL.
    Next request(const TorkMessage &msg, TorkMessage &answer);
    // The answer of the statusword read of a "t" go-to, with the statusword
    // it read. Execute when the last target was reached or two go-tos were
    // refused already; otherwise answer holds the request, TS_CANCEL (not
    // reached) or the read's failure state.
    Next statusRead(int state, quint32 statusword, TorkMessage &answer);
    // Plans the go-to of the pending request. False when its target is no
    // number or does not fit the drive's 32 bits: answer then holds the
    // request with TS_FAIL, and no limit or profile value changes.
    bool plan(const DriveResolution &resolution, qint64 min, qint64 max, Plan &plan, TorkMessage &answer);
    // The go-to interview has been answered: gives the request with that
    // state, to send. With "i" and TS_ANSWER it then waits for the target.
    TorkMessage interviewAnswered(int state);
    // A polled statusword: true, with the notice, the first time bit 10
    // (target reached) shows while a go-to with "i" waits for it.
    bool targetReached(quint32 statusword, TorkMessage &notice);

    TorkMessage extendedRequest;
    QString extendedOptions;
    TorkMessage statusReadInterview;
    TorkMessage extendedInterview;
    int extendedRetries = 2;
    int lastProfileVelocity = -1;
    int lastAcceleration = -1;
    int lastDeceleration = -1;

private:
    TorkMessage answered(int state);
};
