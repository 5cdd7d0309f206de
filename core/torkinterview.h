#pragma once
// TorkInterview: a TM_INTERVIEW request held by the module that serves it.
//
// The payload of the request is a script, one step per line:
//
//   COMMAND:TIMEOUT_MS:RETRIES:TEXT:EXPECTED
//
// "Wait" as command makes a pause step. A first line "OnErrorContinue"
// makes failed steps count instead of ending the interview. The record
// keeps the step being executed and collects one answer line per step:
// "COMMAND:TIMEOUT_MS:RETRIES:TEXT:RESULT".
#include "core/torkmessage.h"

#include <QRegularExpression>
#include <QStringList>
#include <chrono>

class TorkInterview : public TorkMessage
{
public:
    using Clock = std::chrono::steady_clock;

    // Copies the request (id, type, source, target, payload), takes state
    // TS_WAITING and parses the script. No step is taken yet.
    explicit TorkInterview(const TorkMessage &request);

    // Takes the next script line as the current step. When none is left the
    // interview ends as TS_ANSWER and false is returned; false as well in
    // any state but TS_WAITING.
    bool nextStep();
    // Starts one try of the current step; false when no try is left.
    bool startStep();
    // Not started yet, or the running try has a time-out that has passed.
    bool isStepDue() const;
    bool isWaitStep() const;
    bool expectsNoResponse() const;
    bool isImmediateNoResponse() const;

    // Records the current step with a state and result text; a state other
    // than TS_WAITING ends the interview (see the class comment).
    void finishStep(int state, const QString &resultText);
    // Offers an answer to the current step; true when the step took it.
    bool tryAnswer(const QString &command, const QString &answerText, bool failed);

    // The interview as the plain message that goes back to the master.
    TorkMessage toMessage() const;

    int nextLine = 0;
    QStringList lines;
    QString answer;
    bool started = false;
    QString command;
    int timeoutMs = 0;
    Clock::time_point deadline;
    int triesLeft = 0; // negative: unlimited
    QString stepHead;
    QString stepText;
    QString patternText;
    QRegularExpression pattern;
    bool errorContinue = false;
    int okCount = 0;
    int errorCount = 0;
    // Steps of an error-continue script this module refused. When it
    // refused every one, the script was never its to run: the interview
    // ends TS_REJECT, not TS_ANSWER with empty results, so a master with
    // several slaves takes the answer of the one that served it.
    int refusedCount = 0;
};

// Turns a wildcard pattern ("*", "?", "[set]", "[!set]") into a regular
// expression that matches a whole text regardless of letter case.
QRegularExpression interviewWildcard(const QString &pattern);
