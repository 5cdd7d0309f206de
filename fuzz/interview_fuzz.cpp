// Interview scripts as a module serves them. The input is the script; after
// a line holding only "--" come the answer lines the serving worker offers,
// each as "COMMAND|TEXT" ("!" before the command marks a failed answer, an
// empty command answers whatever step is current). The driver runs the
// script the way a module thread does, without the clock: every step is
// started, offered the answers, retried a few times and then timed out.
// Every interview must end, in a final state, with one answer line per step
// taken, and its wildcard patterns must be usable regular expressions.
#include "fuzz/fuzzsupport.h"

#include "core/torkinterview.h"

#include <QStringList>

namespace {

// A real worker retries at most a handful of times before the step's
// time-out; unlimited retries would only repeat the same offers.
constexpr int kMaxTries = 3;

struct Offer {
    QString command;
    QString text;
    bool failed = false;
};

QList<Offer> offersOf(const QString &text)
{
    QList<Offer> offers;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        Offer offer;
        QString head = line.section(QLatin1Char('|'), 0, 0);
        if (head.startsWith(QLatin1Char('!'))) {
            offer.failed = true;
            head.remove(0, 1);
        }
        offer.command = head;
        offer.text = line.section(QLatin1Char('|'), 1);
        offers.append(offer);
    }
    return offers;
}

bool isFinal(int status)
{
    return status == TS_ANSWER || status == TS_FAIL || status == TS_TIMEOUT || status == TS_REJECT
        || status == TS_CANCEL;
}

void checkWildcard(const QString &pattern)
{
    const QRegularExpression rx = interviewWildcard(pattern);
    // A literal text (no wildcard character) matches itself, also behind a star.
    if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')) || pattern.contains(QLatin1Char('[')))
        return;
    FUZZ_CHECK(rx.match(pattern).hasMatch());
    FUZZ_CHECK(interviewWildcard(QStringLiteral("*") + pattern).match(QStringLiteral("x") + pattern).hasMatch());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = TorkwinFuzz::utf8(data, size);
    const int split = input.indexOf(QStringLiteral("\n--\n"));
    const QString script = split < 0 ? input : input.left(split);
    const QList<Offer> offers = split < 0 ? QList<Offer>() : offersOf(input.mid(split + 4));

    TorkMessage request(TM_INTERVIEW, TS_REQUEST, script);
    request.setSource(QStringLiteral("master"));
    request.setTarget(QStringLiteral("server"));
    TorkInterview iv(request);
    FUZZ_CHECK(iv.status == TS_WAITING);
    FUZZ_CHECK(iv.id == request.id);

    const int lineCount = iv.lines.size();
    int steps = 0;
    // Each step consumes a script line, so the script bounds the run.
    while (iv.nextStep()) {
        ++steps;
        FUZZ_CHECK(steps <= lineCount);
        FUZZ_CHECK(iv.triesLeft != 0);
        if (!iv.patternText.isEmpty())
            checkWildcard(iv.patternText);
        bool answered = false;
        for (int attempt = 0; attempt < kMaxTries && !answered && iv.status == TS_WAITING; ++attempt) {
            if (!iv.startStep())
                break;
            FUZZ_CHECK(iv.started);
            (void)iv.isStepDue();
            if (iv.isWaitStep() || iv.isImmediateNoResponse()) {
                answered = iv.tryAnswer(QString(), QStringLiteral("noresponse"), false);
                FUZZ_CHECK(answered);
                break;
            }
            for (const Offer &offer : offers) {
                if (iv.tryAnswer(offer.command, offer.text, offer.failed)) {
                    answered = true;
                    break;
                }
            }
        }
        if (!answered && iv.status == TS_WAITING) {
            if (iv.expectsNoResponse())
                FUZZ_CHECK(iv.tryAnswer(QString(), QStringLiteral("noresponse"), false));
            else
                iv.finishStep(TS_TIMEOUT, QString());
        }
        if (iv.status != TS_WAITING)
            break;
    }
    // Once ended, an interview takes no further step or answer.
    FUZZ_CHECK(isFinal(iv.status));
    FUZZ_CHECK(!iv.nextStep());
    FUZZ_CHECK(!iv.tryAnswer(QString(), QString(), false));
    FUZZ_CHECK(steps <= lineCount);
    if (iv.errorContinue) {
        FUZZ_CHECK(iv.status == TS_ANSWER);
        FUZZ_CHECK(iv.okCount + iv.errorCount == steps);
    }

    const TorkMessage back = iv.toMessage();
    FUZZ_CHECK(back.id == request.id);
    FUZZ_CHECK(back.type == TM_INTERVIEW);
    FUZZ_CHECK(back.status == iv.status);
    FUZZ_CHECK(back.source() == request.source() && back.target() == request.target());
    // The answer holds one line per step taken plus, on an early end, the
    // script lines not run; the summary line comes first with OnErrorContinue.
    if (lineCount > 0) {
        const QString answer = back.data.toString();
        FUZZ_CHECK(answer.count(QLatin1Char('\n')) + 1 >= (iv.errorContinue ? steps + 1 : steps));
    }
    return 0;
}
