// Interviews: scripts executed step by step by a module thread, answered
// by its worker, timed out, cancelled and served one at a time.
#include "runtime_rig.h"

#include "support/testenv.h"

#include <QMap>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A serving module whose worker knows these commands:
//   ECHO     answers at once, from inside handleInterview, with the step text
//   FAIL     answers at once with the step text, reported as failed
//   LATER    answers in the worker's next cycle
//   SILENT   never answers
//   SPAWN    accepts a further interview from inside handleInterview, then answers
//   CANCELME cancels its own interview from inside handleInterview
// and refuses every other command.
class InterviewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The module is not started here, so a test can still change settings such as oneAtATime
        // before its thread runs.
        srv = rig.add(new TestModule(QStringLiteral("Srv"), QStringLiteral("srvtype")));
        HostRig::attachAsMaster(&top, srv);
        // Runs in the module thread for each handover of a step. Returning true accepts the step,
        // answered or not; returning false refuses it.
        srv->onInterview = [this](TestWorker &w, TorkInterview &iv) {
            {
                // The test thread reads these counts while the module is running. The lock ends
                // with this block, before any call back into the module.
                std::lock_guard<std::mutex> lock(mutex);
                handovers[iv.id] += 1;
                commands.append(iv.command);
            }
            TorkModule *m = w.module();
            // The "|| true" accepts the step even when the answer does not fit its pattern.
            // "ECHO:150:0:abc:xyz" thus stays open until its time runs out and ends as TS_TIMEOUT,
            // not as TS_REJECT.
            if (iv.command == QLatin1String("ECHO"))
                return m->answerInterviews(iv.command, iv.stepText, false) || true;
            if (iv.command == QLatin1String("FAIL"))
                return m->answerInterviews(iv.command, iv.stepText, true) || true;
            if (iv.command == QLatin1String("LATER")) {
                // Only remembers the text; the onCycle callback below gives the answer, outside of
                // handleInterview.
                later.append(iv.stepText);
                return true;
            }
            if (iv.command == QLatin1String("SILENT"))
                return true;
            if (iv.command == QLatin1String("SPAWN")) {
                // The child has its own id and source, so its answer can be told apart from that
                // of the interview that spawned it.
                TorkMessage child(TM_INTERVIEW, TS_REQUEST, QStringLiteral("ECHO:100:0:child:child"));
                child.setSource(QStringLiteral("spawn"));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // The test thread has no other way to learn this id, which it needs to find
                    // the child's answer.
                    spawnedId = child.id;
                }
                m->acceptInterview(child);
                m->answerInterviews(iv.command, iv.stepText, false);
                return true;
            }
            if (iv.command == QLatin1String("CANCELME")) {
                // Cancels by source, so other interviews of the same source would end too. The
                // scripts test therefore gives each row a source of its own.
                m->cancelInterviews(iv.source());
                return true;
            }
            return false;
        };
        srv->onCycle = [this](TestWorker &w) {
            // Runs at the end of a worker turn and offers each remembered text once; the list is
            // then emptied so that no text is offered again.
            for (const QString &text : later)
                w.module()->answerInterviews(QStringLiteral("LATER"), text, false);
            later.clear();
        };
    }

    // The worker's callbacks use the members below the rig, which go first.
    void TearDown() override { rig.removeAll(); }

    TorkMessage interview(const QString &script, const QString &source)
    {
        TorkMessage m(TM_INTERVIEW, TS_REQUEST, script);
        m.setSource(source);
        return m;
    }

    // Gives 0 for an id not handed over yet, as QMap::value inserts nothing, so a test can poll it
    // from the start.
    int handoversOf(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return handovers.value(id);
    }

    HostRig rig;
    TestModule *srv = nullptr;
    Probe top;
    std::mutex mutex;
    QMap<int, int> handovers;
    QStringList commands;
    int spawnedId = 0;
    QStringList later; // module thread only
};

// One script with its expected outcome. state is the status of the returned message and answer its
// whole text, in which the lines already run carry their answers in place of the patterns.
struct ScriptCase {
    const char *what;
    QString script;
    int state;
    QString answer;
    int minMs; // the answer arrives no earlier
    int handovers; // -1: not checked
};

// Sends all scripts before waiting for the first answer. The module serves them side by side, so
// the test lasts about as long as the slowest script and not as long as their sum.
TEST_F(InterviewFixture, ScriptsRunToTheirAnswers)
{
    // A line reads command:milliseconds:retries:text:pattern. "SILENT:100:2:x" is tried 1 + 2 = 3
    // times at 100 ms each, hence 3 handovers and an answer after about 300 ms; the row asks for
    // 280 to leave some tolerance. "Wait:30:2" lasts 3 * 30 = 90 ms and never reaches the worker,
    // hence 0 handovers. In a returned "OnErrorContinue:1:2" the first number counts the steps
    // that succeeded and the second those that did not.
    const std::vector<ScriptCase> rows = {
        {"one echoed step", "ECHO:100:0:hello:hello", TS_ANSWER, "ECHO:100:0:hello:hello", 0, 1},
        {"blank lines are dropped", "\n  \nECHO:100:0:a:a\n\n", TS_ANSWER, "ECHO:100:0:a:a", 0, 1},
        {"error-continue with a timed-out step", "OnErrorContinue\nECHO:100:0:a:a\nSILENT:100:0:x:y", TS_ANSWER,
         "OnErrorContinue:1:1\nECHO:100:0:a:a\nSILENT:100:0:x:", 90, 2},
        {"retries then time-out keeps untaken lines", "SILENT:100:2:x\nECHO:100:0:b:b", TS_TIMEOUT,
         "SILENT:100:2:x:\nECHO:100:0:b:b", 280, 3},
        {"wait step then echo", "Wait:50:0\nECHO:100:0:c:c", TS_ANSWER, "Wait:50:0::noresponse\nECHO:100:0:c:c", 45, 1},
        {"wait with retries lasts (r+1)*t", "Wait:30:2", TS_ANSWER, "Wait:30:2::noresponse", 85, 0},
        {"wait without time", "Wait:0:0:ignored:ignored", TS_ANSWER, "Wait:0:0::noresponse", 0, 0},
        {"refused step", "UNKNOWN:100:0:x\nECHO:100:0:d:d", TS_REJECT, "UNKNOWN:100:0:x:\nECHO:100:0:d:d", 0, 1},
        {"error-continue counts refusals and failures",
         "OnErrorContinue\nUNKNOWN:100:0:x\nFAIL:100:0:f\nECHO:100:0:e:e", TS_ANSWER,
         "OnErrorContinue:1:2\nUNKNOWN:100:0:x:\nFAIL:100:0:f:f\nECHO:100:0:e:e", 0, 3},
        {"error-continue with every step refused is refused", "OnErrorContinue\nUNKNOWN:100:0:x\nUNKNOWN:100:0:y",
         TS_REJECT, "OnErrorContinue:0:2\nUNKNOWN:100:0:x:\nUNKNOWN:100:0:y:", 0, 2},
        {"failed answer", "FAIL:100:0:boom:b*\nECHO:100:0:x:x", TS_FAIL, "FAIL:100:0:boom:boom\nECHO:100:0:x:x", 0, 1},
        {"answer not matching the pattern", "ECHO:150:0:abc:xyz", TS_TIMEOUT, "ECHO:150:0:abc:", 140, 1},
        {"wildcard ignores case", "ECHO:100:0:Hello World:hel*RLD", TS_ANSWER, "ECHO:100:0:Hello World:Hello World", 0,
         1},
        {"plain pattern ignores case", "ECHO:100:0:HELLO:hello", TS_ANSWER, "ECHO:100:0:HELLO:HELLO", 0, 1},
        {"plain pattern matches whole text", "ECHO:100:0:hello!:hello", TS_TIMEOUT, "ECHO:100:0:hello!:", 90, 1},
        {"set and single character", "ECHO:100:0:b7:[a-c]?", TS_ANSWER, "ECHO:100:0:b7:b7", 0, 1},
        {"negated set", "ECHO:100:0:d7:[!a-c]?", TS_ANSWER, "ECHO:100:0:d7:d7", 0, 1},
        {"noresponse without time", "SILENT:0:0:x:noresponse\nECHO:100:0:g:g", TS_ANSWER,
         "SILENT:0:0:x:noresponse\nECHO:100:0:g:g", 0, 2},
        {"noresponse after its time", "SILENT:60:0:x:noresponse", TS_ANSWER, "SILENT:60:0:x:noresponse", 55, 1},
        {"answered in a later cycle", "LATER:1000:0:q:q", TS_ANSWER, "LATER:1000:0:q:q", 0, 1},
        {"blanks around sections", "  ECHO : 100 : 0 : spaced : spaced  ", TS_ANSWER, "ECHO : 100 : 0:spaced:spaced", 0,
         1},
        {"accepting from inside the worker", "SPAWN:100:0:s:s", TS_ANSWER, "SPAWN:100:0:s:s", 0, 1},
        {"cancelling from inside the worker", "CANCELME:100:0:z\nECHO:100:0:a:a", TS_CANCEL,
         "CANCELME:100:0:z:\nECHO:100:0:a:a", 0, 1},
        {"blank script", "\n  \n", TS_FAIL, "\n  \n", 0, 0},
        {"header without steps", "OnErrorContinue", TS_FAIL, "OnErrorContinue", 0, 0},
    };
    rig.start(srv);

    std::vector<TorkMessage> sent;
    std::vector<qint64> sentAt;
    for (size_t i = 0; i < rows.size(); ++i) {
        sent.push_back(interview(rows[i].script, QStringLiteral("row%1").arg(i)));
        // Taken before the message is sent, so the measured span covers the whole run and cannot
        // come out shorter than the script's own waiting time.
        sentAt.push_back(top.clock.elapsed());
        top.send(sent.back());
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const ScriptCase &row = rows[i];
        SCOPED_TRACE(row.what);
        TorkMessage answer;
        // Looks for the id together with the expected state, so a script that ends in another
        // state fails here once the wait runs out.
        ASSERT_TRUE(top.waitFor(sent[i].id, row.state, &answer));
        EXPECT_EQ(answer.data.toString(), row.answer);
        EXPECT_EQ(answer.type, TM_INTERVIEW);
        EXPECT_EQ(answer.source(), sent[i].source());
        qint64 at = 0;
        // received and receivedAtMs grow together, so one index serves both.
        for (int k = 0; k < top.received.size(); ++k)
            if (top.received[k].id == sent[i].id)
                at = top.receivedAtMs[k];
        // Only a lower bound is checked, because a busy machine may delay an answer at will.
        EXPECT_GE(at - sentAt[i], row.minMs);
        if (row.handovers >= 0) {
            EXPECT_EQ(handoversOf(sent[i].id), row.handovers);
        }
    }
    // The interview accepted from inside the worker ran too.
    int child = 0;
    {
        // spawnedId was written in the module thread.
        std::lock_guard<std::mutex> lock(mutex);
        child = spawnedId;
    }
    TorkMessage childAnswer;
    ASSERT_TRUE(top.waitFor(child, TS_ANSWER, &childAnswer));
    EXPECT_EQ(childAnswer.data.toString(), QStringLiteral("ECHO:100:0:child:child"));
    // Each interview went back exactly once.
    QThread::msleep(100);
    // Delivers late messages to the probe, so that a second reply to the same interview would be
    // counted below.
    QCoreApplication::processEvents();
    for (const TorkMessage &m : sent) {
        int n = 0;
        for (const TorkMessage &r : top.received)
            n += r.id == m.id ? 1 : 0;
        EXPECT_EQ(n, 1) << m.data.toString().toStdString();
    }
    // Covers the spawned child as well, which is not among the sent messages.
    EXPECT_EQ(srv->pendingInterviews(), 0);
}

TEST_F(InterviewFixture, CancellingBySourceEndsOnlyThatSourcesInterviews)
{
    rig.start(srv);
    // A time of 0 sets no limit, so these SILENT steps stay open until they are answered or
    // cancelled.
    const TorkMessage a1 = interview(QStringLiteral("SILENT:0:0:x"), QStringLiteral("A"));
    const TorkMessage a2 =
        interview(QStringLiteral("OnErrorContinue\nSILENT:0:0:y\nECHO:100:0:e:e"), QStringLiteral("A"));
    const TorkMessage b = interview(QStringLiteral("SILENT:0:0:z"), QStringLiteral("B"));
    for (const TorkMessage &m : {a1, a2, b})
        top.send(m);
    // Waits until the first step of each interview was handed over, so the cancel request meets
    // started steps and not interviews still queued.
    ASSERT_TRUE(waitUntil([&] { return handoversOf(a1.id) && handoversOf(a2.id) && handoversOf(b.id); }));

    TorkMessage cancelA = request(TM_CANCEL_INTERVIEWS);
    cancelA.setSource(QStringLiteral("A"));
    top.send(cancelA);
    // The cancel request gets an answer of its own, apart from the TS_CANCEL replies to the
    // interviews it ends.
    ASSERT_TRUE(top.waitFor(cancelA.id, TS_ANSWER));
    TorkMessage r1, r2;
    ASSERT_TRUE(top.waitFor(a1.id, TS_CANCEL, &r1));
    ASSERT_TRUE(top.waitFor(a2.id, TS_CANCEL, &r2));
    // The cancelled step comes back with an empty answer, which is the colon at the end.
    EXPECT_EQ(r1.data.toString(), QStringLiteral("SILENT:0:0:x:"));
    // Cancelled also in error-continue mode, with the untaken line kept.
    EXPECT_EQ(r2.data.toString(), QStringLiteral("SILENT:0:0:y:\nECHO:100:0:e:e"));
    // Gives a wrong reply to b time to arrive before its absence is checked.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(top.findId(b.id), nullptr);
    EXPECT_EQ(srv->pendingInterviews(), 1);

    // This request names no source and so reaches B's interview too.
    TorkMessage cancelAll = request(TM_CANCEL_INTERVIEWS);
    top.send(cancelAll);
    TorkMessage rb;
    ASSERT_TRUE(top.waitFor(b.id, TS_CANCEL, &rb));
    EXPECT_EQ(rb.data.toString(), QStringLiteral("SILENT:0:0:z:"));
}

TEST_F(InterviewFixture, OneAtATimeServesOnlyTheOldest)
{
    // Set before the module starts, so that it holds from the first interview on.
    srv->oneAtATime = true;
    rig.start(srv);
    // Has no time limit and gets no answer from the worker, so it blocks the second interview
    // until the test answers it.
    const TorkMessage first = interview(QStringLiteral("SILENT:0:0:x:done"), QStringLiteral("A"));
    const TorkMessage second = interview(QStringLiteral("ECHO:100:0:e:e"), QStringLiteral("A"));
    top.send(first);
    top.send(second);
    ASSERT_TRUE(waitUntil([&] { return handoversOf(first.id) == 1; }));
    // Longer than the 100 ms of the second script's step, so that step would have been handed over
    // by now if both were being served.
    QThread::msleep(150);
    EXPECT_EQ(handoversOf(second.id), 0);

    // An answer meant for the second is not offered to it meanwhile.
    std::atomic<int> result{-1};
    // result starts at -1, a value the call does not return here, so the wait below can tell "not
    // run yet" from "nobody took it", which is 0.
    srv->post([&](TestWorker &w) {
        result = w.module()->answerInterviews(QStringLiteral("ECHO"), QStringLiteral("e"), false);
    });
    ASSERT_TRUE(waitUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(handoversOf(second.id), 0);

    // "DONE" fits the pattern "done" because letter case is ignored. It completes the first
    // interview, and only then is the second one served.
    srv->post(
        [&](TestWorker &w) { w.module()->answerInterviews(QStringLiteral("SILENT"), QStringLiteral("DONE"), false); });
    TorkMessage a1, a2;
    ASSERT_TRUE(top.waitFor(first.id, TS_ANSWER, &a1));
    ASSERT_TRUE(top.waitFor(second.id, TS_ANSWER, &a2));
    EXPECT_EQ(a1.data.toString(), QStringLiteral("SILENT:0:0:x:DONE"));
    EXPECT_EQ(a2.data.toString(), QStringLiteral("ECHO:100:0:e:e"));
    // The early answer left no trace: the second interview was handed over once, after its turn
    // had come.
    EXPECT_EQ(handoversOf(second.id), 1);
}

TEST_F(InterviewFixture, OneAnswerCompletesTheStepsOfSeveralInterviews)
{
    rig.start(srv);
    // The three patterns are chosen for the one answer "OK": "ok*" and "o?" fit it, "no" does not.
    const TorkMessage a = interview(QStringLiteral("SILENT:0:0:x:ok*"), QStringLiteral("A"));
    const TorkMessage b = interview(QStringLiteral("SILENT:0:0:y:o?\nSILENT:0:0:z"), QStringLiteral("B"));
    const TorkMessage c = interview(QStringLiteral("SILENT:0:0:w:no"), QStringLiteral("C"));
    for (const TorkMessage &m : {a, b, c})
        top.send(m);
    ASSERT_TRUE(waitUntil([&] { return handoversOf(a.id) && handoversOf(b.id) && handoversOf(c.id); }));
    std::atomic<int> result{-1};
    // The call is expected to return 1 although the steps of both a and b take the answer, so the
    // result tells whether some step took it and not how many did.
    srv->post([&](TestWorker &w) {
        result = w.module()->answerInterviews(QStringLiteral("SILENT"), QStringLiteral("OK"), false);
    });
    TorkMessage ra;
    ASSERT_TRUE(top.waitFor(a.id, TS_ANSWER, &ra));
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(ra.data.toString(), QStringLiteral("SILENT:0:0:x:OK"));
    // b took it too and went on to its next step; c did not match.
    ASSERT_TRUE(waitUntil([&] { return handoversOf(b.id) == 2; }));
    // c still waits in its first step, since an answer that does not fit uses up no try and causes
    // no new handover.
    EXPECT_EQ(handoversOf(c.id), 1);
    // An answer that no started step expects is ignored.
    result = -1;
    // The command "OTHER" belongs to no open step, so its text "no" does not reach c, whose
    // pattern it would fit.
    srv->post([&](TestWorker &w) {
        result = w.module()->answerInterviews(QStringLiteral("OTHER"), QStringLiteral("no"), false);
    });
    ASSERT_TRUE(waitUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 0);
    // Left are b in its second step and c in its first.
    EXPECT_EQ(srv->pendingInterviews(), 2);
    // Requests that are not interview requests are not accepted.
    EXPECT_FALSE(srv->acceptInterview(TorkMessage(TM_INTERVIEW, TS_INFO, QStringLiteral("SILENT:0:0"))));
    // Here the state is right and the type is wrong; the line above has it the other way round.
    // Both must be right for an interview to be accepted.
    EXPECT_FALSE(srv->acceptInterview(TorkMessage(TM_START, TS_REQUEST, QStringLiteral("SILENT:0:0"))));
}

TEST(InterviewRecord, StepsParseAndFinishAsScripted)
{
    // Works on the record alone, without a module or a thread. The three lines cover a full step
    // with a surplus section, a step with a bad number and a negative retry count, and a step that
    // is never reached.
    TorkInterview iv(TorkMessage(TM_INTERVIEW, TS_REQUEST, QStringLiteral("CMD:250:3:text:pat*:extra\nX:abc:-1\nY")));
    ASSERT_TRUE(iv.nextStep());
    EXPECT_EQ(iv.command, QStringLiteral("CMD"));
    EXPECT_EQ(iv.stepHead, QStringLiteral("CMD:250:3"));
    EXPECT_EQ(iv.timeoutMs, 250);
    // Counts tries and not retries: 3 retries after the first try make 4.
    EXPECT_EQ(iv.triesLeft, 4);
    EXPECT_EQ(iv.stepText, QStringLiteral("text"));
    EXPECT_EQ(iv.patternText, QStringLiteral("pat*"));
    // A step is due from nextStep until startStep, and only a started step takes answers.
    EXPECT_TRUE(iv.isStepDue());
    EXPECT_FALSE(iv.tryAnswer(QString(), QStringLiteral("path"), false)); // not started
    ASSERT_TRUE(iv.startStep());
    EXPECT_FALSE(iv.isStepDue());
    // The text would fit "pat*", but the command is not that of the step.
    EXPECT_FALSE(iv.tryAnswer(QStringLiteral("OTHER"), QStringLiteral("path"), false));
    EXPECT_TRUE(iv.tryAnswer(QStringLiteral("CMD"), QStringLiteral("PATH"), false));
    ASSERT_TRUE(iv.nextStep());
    EXPECT_EQ(iv.timeoutMs, 0); // "abc" is no number
    // A retry count of -1 means no limit and is kept as it is; adding the first try would turn it
    // into 0.
    EXPECT_EQ(iv.triesLeft, -1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(iv.startStep()); // unlimited tries
    // Outside error-continue mode a time-out ends the whole script, so nextStep below fails
    // although the line "Y" is left.
    iv.finishStep(TS_TIMEOUT, QString());
    EXPECT_EQ(iv.status, TS_TIMEOUT);
    // The answer "PATH" replaces the pattern and the surplus section of line one. Line two has
    // neither text nor answer, hence its two closing colons, and the untaken "Y" is returned as it
    // was.
    EXPECT_EQ(iv.data.toString(), QStringLiteral("CMD:250:3:text:PATH\nX:abc:-1::\nY"));
    EXPECT_FALSE(iv.nextStep());
    EXPECT_EQ(iv.toMessage().status, TS_TIMEOUT);
    EXPECT_EQ(iv.toMessage().id, iv.id);

    // The largest retry count stays a count instead of wrapping round.
    TorkInterview most(TorkMessage(TM_INTERVIEW, TS_REQUEST, QStringLiteral("CMD:10:2147483647:t:p")));
    ASSERT_TRUE(most.nextStep());
    // 2147483647 retries plus the first try would not fit an int, so the count stops at the
    // largest value.
    EXPECT_EQ(most.triesLeft, std::numeric_limits<int>::max());
}

// Lines short of fields, with blanks around them or with empty ones: each
// part of a step is its ":"-separated section, trimmed.
TEST(InterviewRecord, StepFieldsAreTheLinesSections)
{
    const char *const lines[] = {
        "CMD",
        "  CMD  ",
        "CMD:",
        "CMD:12",
        " CMD : 12 : 3 ",
        "CMD:12:3:",
        "CMD:12:3:t",
        "::::",
        ":1:2:t:p",
        "C: 7 :x: text : pat :more:x",
        "C:1:2:a b:c d\t",
        "\tC\t:\t5\t:\t1\t:\tt\t:\tp\t",
    };
    for (const char *text : lines) {
        const QString line = QString::fromLatin1(text);
        TorkInterview iv(TorkMessage(TM_INTERVIEW, TS_REQUEST, line));
        // A line such as "::::" has only empty fields but is not blank, so it still makes a step.
        ASSERT_TRUE(iv.nextStep()) << text;
        // The expected values come from QString::section. "C: 7 :x: text : pat :more:x" has the
        // head "C: 7 :x", the time 7, the text "text" and the pattern "pat"; the sections after
        // the fifth are ignored.
        const QString head = line.section(QLatin1Char(':'), 0, 2).trimmed();
        EXPECT_EQ(iv.stepHead, head) << text;
        EXPECT_EQ(iv.command, head.section(QLatin1Char(':'), 0, 0).trimmed()) << text;
        // toInt gives 0 for an empty or non-numeric section, and qMax turns a negative time into
        // 0.
        EXPECT_EQ(iv.timeoutMs, qMax(0, head.section(QLatin1Char(':'), 1, 1).trimmed().toInt())) << text;
        EXPECT_EQ(iv.stepText, line.section(QLatin1Char(':'), 3, 3).trimmed()) << text;
        EXPECT_EQ(iv.patternText, line.section(QLatin1Char(':'), 4, 4).trimmed()) << text;
    }
}

} // namespace

// Expected-answer patterns, as the serving module matches them.
TEST(InterviewWildcard, MatchesWholeTextsWithoutLetterCase)
{
    // Joined from two parts because in a single literal "\001" would be read as one octal escape,
    // the character 1. One of the rows below checks that the pattern does not match that
    // character.
    const QString nulThenDigits = QString(QChar(0)) + QStringLiteral("01");
    // The four bytes decode to one character that QString stores as two units, so right(2) below
    // takes it whole.
    const QString beyondFirstPlane = QString::fromUtf8("ok \xF0\x9F\x98\x80");
    // The rows also fix what is taken literally: a dot is a dot, and a "[" that is never closed is
    // an ordinary character.
    const struct {
        QString pattern;
        QString text;
        bool matches;
    } cases[] = {
        {QStringLiteral("ok*"), QStringLiteral("OK 123"), true},
        {QStringLiteral("o?"), QStringLiteral("ok"), true},
        {QStringLiteral("o?"), QStringLiteral("okk"), false},
        {QStringLiteral("[a-c]1"), QStringLiteral("B1"), true},
        {QStringLiteral("[!a-c]1"), QStringLiteral("b1"), false},
        {QStringLiteral("[x"), QStringLiteral("[x"), true},
        {QStringLiteral("a.b"), QStringLiteral("axb"), false},
        // A NUL followed by digits is that NUL and those digits.
        {nulThenDigits, nulThenDigits, true},
        {nulThenDigits, QString(QChar(1)), false},
        // Characters beyond the first plane, alone and under a wildcard.
        {beyondFirstPlane, beyondFirstPlane, true},
        {QStringLiteral("*") + beyondFirstPlane.right(2), beyondFirstPlane, true},
    };
    for (const auto &c : cases) {
        const QRegularExpression rx = interviewWildcard(c.pattern);
        // Checked on its own because an invalid expression matches nothing, which would let the
        // rows that expect no match pass.
        EXPECT_TRUE(rx.isValid()) << c.pattern.toStdString();
        EXPECT_EQ(rx.match(c.text).hasMatch(), c.matches) << c.pattern.toStdString() << " / " << c.text.toStdString();
    }
}
