#include "core/torkinterview.h"

#include <QHash>

#include <limits>
#include <mutex>

namespace {

const QString kNoResponse = QStringLiteral("noresponse");
const QString kWait = QStringLiteral("Wait");

int numberOf(const QStringRef &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The first fields of a script line, as its ":"-separated sections: one
// pass over the line instead of one for each field taken.
class LineFields
{
public:
    explicit LineFields(const QString &line) : m_line(line)
    {
        int from = 0;
        for (int &colon : m_colons) {
            colon = from < 0 ? -1 : line.indexOf(QLatin1Char(':'), from);
            from = colon < 0 ? -1 : colon + 1;
        }
    }
    // Field i; empty when the line has fewer.
    QStringRef field(int i) const
    {
        const int start = i == 0 ? 0 : m_colons[i - 1] + 1;
        if (i > 0 && m_colons[i - 1] < 0)
            return QStringRef();
        const int end = i < Count && m_colons[i] >= 0 ? m_colons[i] : m_line.size();
        return m_line.midRef(start, end - start);
    }
    // Fields 0 to i with their separators.
    QStringRef upTo(int i) const { return m_colons[i] < 0 ? m_line.midRef(0) : m_line.leftRef(m_colons[i]); }

private:
    static constexpr int Count = 5;
    const QString &m_line;
    int m_colons[Count];
};

// One literal character of a pattern. QRegularExpression::escape() writes a
// NUL as a backslash and "0", which a following digit turns into an octal escape.
QString literal(QChar c)
{
    return c.isNull() ? QStringLiteral("\\x{0}") : QRegularExpression::escape(QString(c));
}

} // namespace

namespace {

QRegularExpression wildcardExpression(const QString &pattern)
{
    QString rx;
    rx.reserve(pattern.size() * 2 + 8);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            rx += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            rx += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // A set runs to the next ']' (a ']' right after the opening
            // belongs to the set); an unclosed '[' is an ordinary character.
            int j = i + 1;
            if (j < pattern.size() && (pattern.at(j) == QLatin1Char('!') || pattern.at(j) == QLatin1Char('^')))
                ++j;
            if (j < pattern.size() && pattern.at(j) == QLatin1Char(']'))
                ++j;
            while (j < pattern.size() && pattern.at(j) != QLatin1Char(']'))
                ++j;
            if (j >= pattern.size()) {
                rx += literal(c);
                continue;
            }
            QString set = QStringLiteral("[");
            int k = i + 1;
            if (pattern.at(k) == QLatin1Char('!') || pattern.at(k) == QLatin1Char('^')) {
                set += QLatin1Char('^');
                ++k;
            }
            for (; k < j; ++k) {
                const QChar s = pattern.at(k);
                if (s == QLatin1Char('\\') || s == QLatin1Char('[') || (s == QLatin1Char(']')))
                    set += QLatin1Char('\\');
                set += s;
            }
            set += QLatin1Char(']');
            rx += set;
            i = j;
        } else if (c.isHighSurrogate() && i + 1 < pattern.size() && pattern.at(i + 1).isLowSurrogate()) {
            // A character beyond the first plane is escaped as one: a
            // backslash between its halves would make the expression invalid.
            rx += QRegularExpression::escape(pattern.mid(i, 2));
            ++i;
        } else {
            rx += literal(c);
        }
    }
    return QRegularExpression(QStringLiteral("\\A(?:") + rx + QStringLiteral(")\\z"),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::DotMatchesEverythingOption);
}

// Compiled expressions by pattern text. SDO transfers, polls and scripts
// await the same few patterns again and again, and compiling one (with
// its JIT code) costs many times more than matching it; copies share the
// compiled form. Emptied when full, which only costs compiling again.
// Never destroyed: a module thread left running at exit may still ask.
constexpr int MaxCachedWildcards = 256;
struct WildcardCache {
    std::mutex mutex;
    QHash<QString, QRegularExpression> expressions;
};
WildcardCache &wildcardCache()
{
    static WildcardCache *cache = new WildcardCache;
    return *cache;
}

} // namespace

QRegularExpression interviewWildcard(const QString &pattern)
{
    WildcardCache &cache = wildcardCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.expressions.constFind(pattern);
        if (it != cache.expressions.constEnd())
            return it.value();
    }
    QRegularExpression rx = wildcardExpression(pattern);
    rx.optimize();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.expressions.size() >= MaxCachedWildcards)
        cache.expressions.clear();
    cache.expressions.insert(pattern, rx);
    return rx;
}

TorkInterview::TorkInterview(const TorkMessage &request) : TorkMessage(request)
{
    status = TS_WAITING;
    const QStringList raw = request.data.toString().split(QLatin1Char('\n'));
    for (const QString &line : raw) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    if (!lines.isEmpty()
        && lines.first().section(QLatin1Char(':'), 0, 0).trimmed() == QLatin1String("OnErrorContinue")) {
        errorContinue = true;
        lines.removeFirst();
    }
}

bool TorkInterview::nextStep()
{
    if (status != TS_WAITING)
        return false;
    if (nextLine >= lines.size()) {
        if (errorContinue)
            answer.prepend(
                QStringLiteral("%1:%2:%3\n").arg(QStringLiteral("OnErrorContinue")).arg(okCount).arg(errorCount));
        answer.chop(1);
        data = answer;
        status = errorContinue && refusedCount > 0 && refusedCount == okCount + errorCount ? TS_REJECT : TS_ANSWER;
        return false;
    }
    const QString line = lines.at(nextLine++);
    const LineFields fields(line);
    stepHead = fields.upTo(2).trimmed().toString();
    command = fields.field(0).trimmed().toString();
    timeoutMs = qMax(0, numberOf(fields.field(1)));
    const int retries = numberOf(fields.field(2));
    // One try plus the retries; the largest count stays a (practically
    // unlimited) count instead of wrapping round.
    triesLeft = retries < 0 ? -1 : int(qMin<qint64>(qint64(retries) + 1, std::numeric_limits<int>::max()));
    deadline = Clock::now();
    started = false;
    if (command == kWait) {
        stepText.clear();
        patternText = kNoResponse;
    } else {
        stepText = fields.field(3).trimmed().toString();
        patternText = fields.field(4).trimmed().toString();
    }
    // "noresponse" is compared as text: a step of a long script of frames
    // sent without an answer needs no expression of its own.
    pattern = patternText.isEmpty() || expectsNoResponse() ? QRegularExpression() : interviewWildcard(patternText);
    return true;
}

bool TorkInterview::startStep()
{
    if (triesLeft == 0)
        return false;
    if (triesLeft > 0)
        --triesLeft;
    started = true;
    deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return true;
}

bool TorkInterview::isStepDue() const
{
    return !started || (timeoutMs > 0 && Clock::now() >= deadline);
}

bool TorkInterview::isWaitStep() const
{
    return command == kWait;
}

bool TorkInterview::expectsNoResponse() const
{
    return patternText == kNoResponse;
}

bool TorkInterview::isImmediateNoResponse() const
{
    return timeoutMs == 0 && expectsNoResponse();
}

void TorkInterview::finishStep(int state, const QString &resultText)
{
    if (errorContinue && state != TS_CANCEL) {
        if (state == TS_WAITING || state == TS_ANSWER)
            ++okCount;
        else
            ++errorCount;
        if (state == TS_REJECT)
            ++refusedCount;
        state = TS_WAITING;
    }
    answer += stepHead + QLatin1Char(':') + stepText + QLatin1Char(':') + resultText + QLatin1Char('\n');
    if (state == TS_WAITING)
        return;
    for (; nextLine < lines.size(); ++nextLine)
        answer += lines.at(nextLine) + QLatin1Char('\n');
    answer.chop(1);
    data = answer;
    status = state;
}

bool TorkInterview::tryAnswer(const QString &answerCommand, const QString &answerText, bool failed)
{
    if (!started || status != TS_WAITING)
        return false;
    if (!answerCommand.isEmpty() && answerCommand != command)
        return false;
    if (expectsNoResponse()) {
        if (answerText.compare(kNoResponse, Qt::CaseInsensitive) != 0)
            return false;
    } else if (!patternText.isEmpty() && !pattern.match(answerText).hasMatch()) {
        return false;
    }
    finishStep(failed ? TS_FAIL : TS_WAITING, answerText);
    return true;
}

TorkMessage TorkInterview::toMessage() const
{
    // Slicing is the point: the master gets a plain message with the same
    // id, kind, source and target, the final state and the answer.
    return TorkMessage(static_cast<const TorkMessage &>(*this));
}
