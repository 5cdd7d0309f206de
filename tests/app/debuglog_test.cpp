/*
 * Exercises the debug log from its text escaping up to the Qt message handler that feeds it. The
 * fixture points the log folder at a fresh temporary directory, so what a test writes, directly or
 * through qDebug and its relatives, is read back from a real file with the time stamps stripped.
 * Message handler, redactions, log folder and logging filter rules outlive a single test, so each
 * has to be undone: the fixture resets the handler and the folder, and the tests remove their own
 * redactions and filter rules.
 */
#include "app/debuglog/debuglogredaction.h"
#include "app/debuglog/torkdebuglog.h"
#include "app/debuglog/torklogrules.h"
#include "app/debuglog/torkqtmsghandler.h"
#include "core/corelog.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

static TestInitRegistrar s_types([] { registerModuleMessageTypes(); });

// Group 1 is the text after the 23-character stamp and one space. It may be empty, so a stamped
// line without text still counts as stamped.
const QRegularExpression kStamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));

class DebugLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        TorkDebugLog::setLogFolder(m_dir.path());
    }
    void TearDown() override
    {
        // A null handler gives Qt its default one back, so messages of later tests stay out of the
        // log even when a test stopped at a failed assertion.
        qInstallMessageHandler(nullptr);
        clearTorkQtMsgHandler();
        TorkDebugLog::setLogFolder(QString());
    }

    QByteArray raw(const QString &postfix) const
    {
        QFile f(TorkDebugLog::filePathFor(postfix));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file's lines with their time stamps checked and removed; lines
    // without a stamp (the rest of an escaped line break) are kept as they are.
    QStringList lines(const QString &postfix) const
    {
        QStringList out;
        const QStringList all = QString::fromUtf8(raw(postfix)).split(QLatin1Char('\n'));
        // The last piece of the split is what follows the final line break, normally nothing, so
        // the loop stops one short: "a\nb\n" splits into "a", "b" and "" and gives two lines. A
        // missing file splits into one empty piece and gives an empty list.
        for (int i = 0; i + 1 < all.size(); ++i) {
            const QRegularExpressionMatch m = kStamped.match(all[i]);
            out << (m.hasMatch() ? m.captured(1) : QStringLiteral("<unstamped>") + all[i]);
        }
        return out;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(DebugLogEscaping, Table)
{
    struct Case {
        QString in, out;
    };
    // A control character turns into its hex code, padded with a space to two places: tab is 9 and
    // gives "[ 9]", escape is 1b and gives "[1b]". Line feed and carriage return get a name and
    // are also kept, so the file still breaks there. Characters up to U+00FF pass unchanged, while
    // the euro sign at U+20AC lies beyond that range and comes out as "[ 0]".
    const Case cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("a\nb"), QStringLiteral("a[LF]\nb")},
        {QStringLiteral("\r\n"), QStringLiteral("[CR]\r[LF]\n")},
        {QStringLiteral("\x11go\x13"), QStringLiteral("[XON]go[XOFF]")},
        {QStringLiteral("\t"), QStringLiteral("[ 9]")},
        {QString(QChar(1)), QStringLiteral("[ 1]")},
        {QString(QChar(0)), QStringLiteral("[ 0]")},
        {QStringLiteral("\x1b[0m"), QStringLiteral("[1b][0m")},
        {QStringLiteral("caf\u00e9 \u00ff"), QStringLiteral("caf\u00e9 \u00ff")},
        {QStringLiteral("5 \u20ac"), QStringLiteral("5 [ 0]")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TorkDebugLog::escapeText(c.in), c.out) << c.in.toStdString();
}

TEST_F(DebugLog, OpenWriteCloseLifecycle)
{
    TorkDebugLog log;
    log.write(QStringLiteral("before open"));
    EXPECT_FALSE(QFile::exists(TorkDebugLog::filePathFor(QStringLiteral("t"))));
    log.open(QStringLiteral("t"));
    // Opening an open log writes another start line, yet one close ends it: the second close adds
    // no further stop line.
    log.open(QStringLiteral("t"));
    EXPECT_TRUE(log.isOpen());
    log.write(QStringLiteral("caf\u00e9 \u20ac\tend"));
    log.close();
    log.close();
    log.write(QStringLiteral("after close"));
    EXPECT_EQ(lines(QStringLiteral("t")),
              (QStringList{QStringLiteral("log started"), QStringLiteral("log started"),
                           QStringLiteral("caf\u00e9 [ 0][ 9]end"), QStringLiteral("log stopped")}));

    // Reopening appends to the same file.
    log.open(QStringLiteral("t"));
    log.close();
    // Four lines from the first session plus one start and one stop line make six; an open that
    // truncated the file would leave two.
    EXPECT_EQ(lines(QStringLiteral("t")).size(), 6);
}

TEST_F(DebugLog, UnopenableFileSilentlyDisablesTheLog)
{
    QFile blocker(m_dir.filePath(QStringLiteral("afile")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path below a plain file cannot be created as a folder, so the open has to fail whatever
    // rights the test runs with.
    TorkDebugLog::setLogFolder(m_dir.filePath(QStringLiteral("afile")));
    TorkDebugLog log;
    log.open(QStringLiteral("t"));
    EXPECT_FALSE(log.isOpen());
    log.write(QStringLiteral("dropped"));
    log.close();

    // A folder in the place of the file.
    TorkDebugLog::setLogFolder(m_dir.path());
    // The postfix "dir" leads to the file name torkdebuglog_dir.txt, so this folder sits exactly
    // where the log wants its file.
    QDir(m_dir.path()).mkdir(QStringLiteral("torkdebuglog_dir.txt"));
    TorkDebugLog second;
    second.open(QStringLiteral("dir"));
    EXPECT_FALSE(second.isOpen());
    second.write(QStringLiteral("dropped"));
}

TEST_F(DebugLog, EightThreadsKeepEveryLineWhole)
{
    TorkDebugLog log;
    log.open(QStringLiteral("threads"));
    constexpr int kThreads = 8, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // Each writer has its own letter and length, from 40 times "a" for thread 0 to 89
            // times "h" for thread 7. A piece of one line inside another therefore breaks the
            // pattern or the filler comparison below.
            const QString filler(40 + t * 7, QLatin1Char('a' + t));
            for (int n = 0; n < kLines; ++n)
                log.write(QStringLiteral("T%1 N%2 %3 end").arg(t).arg(n).arg(filler));
        });
    }
    for (std::thread &th : threads)
        th.join();
    log.close();

    const QStringList all = lines(QStringLiteral("threads"));
    // 8 x 400 written lines plus the start and the stop line give 3202.
    ASSERT_EQ(all.size(), kThreads * kLines + 2);
    std::vector<int> next(kThreads, 0);
    const QRegularExpression line(QStringLiteral("^T(\\d) N(\\d+) ([a-z]+) end$"));
    for (const QString &l : all.mid(1, all.size() - 2)) {
        const QRegularExpressionMatch m = line.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        const int t = m.captured(1).toInt();
        // next[t] is the number expected from writer t. The writers may interleave in any way, but
        // each one's numbers must rise from 0 without a gap.
        EXPECT_EQ(m.captured(2).toInt(), next[t]++) << "each writer's lines in its own order";
        EXPECT_EQ(m.captured(3), QString(40 + t * 7, QLatin1Char('a' + t)));
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

TEST_F(DebugLog, MessageHandlerFormats)
{
    auto handler = std::make_unique<TorkQtMsgHandler>();
    installTorkQtMsgHandler(handler.get());
    qDebug("plain %d", 1);
    qWarning("x");
    qCritical("bad\tthing");
    qInfo("info is not logged");
    // Destroying the handler closes its log with "log stopped", so the warning that follows must
    // leave no line behind it.
    handler.reset();
    qWarning("after the handler is gone");

    // Debug text is logged as it is, while warnings and critical messages get a prefix and a line
    // break of their own. That break is escaped like any other: "x" becomes "Warning: x[LF]" and
    // then an empty line, which lines() reports as "<unstamped>".
    EXPECT_EQ(lines(QStringLiteral("main")),
              (QStringList{QStringLiteral("log started"), QStringLiteral("plain 1"), QStringLiteral("Warning: x[LF]"),
                           QStringLiteral("<unstamped>"), QStringLiteral("Critical: bad[ 9]thing[LF]"),
                           QStringLiteral("<unstamped>"), QStringLiteral("log stopped")}));
    EXPECT_TRUE(raw(QStringLiteral("main")).contains("Warning: x[LF]\n\n"));
}

TEST_F(DebugLog, MessagesRaisedWhileWritingDoNotReenter)
{
    // A redaction that itself complains runs while the handler's log writes;
    // the nested message must neither recurse nor block the log's lock.
    const int hook = addDebugLogRedaction([](const QString &text) {
        // The nested text lacks the word "trigger", so the hook does not fire on its own
        // complaint.
        if (text.contains(QLatin1String("trigger")))
            qWarning("nested complaint");
        return text;
    });
    auto handler = std::make_unique<TorkQtMsgHandler>();
    installTorkQtMsgHandler(handler.get());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int n = 0; n < 50; ++n)
                qDebug("trigger %d.%d", t, n);
        });
    for (std::thread &th : threads)
        th.join();
    // The handler may go only after the join above, since the threads log through it until they
    // end.
    handler.reset();
    removeDebugLogRedaction(hook);

    const QStringList all = lines(QStringLiteral("main"));
    EXPECT_EQ(all.filter(QStringLiteral("trigger")).size(), 200);
    EXPECT_TRUE(all.filter(QStringLiteral("nested complaint")).isEmpty());
}

TEST_F(DebugLog, RedactionKeepsSecretsOut)
{
    const int secret = addDebugLogSecret(QStringLiteral("K3y-0042"));
    EXPECT_EQ(addDebugLogSecret(QString()), 0);
    TorkDebugLog log;
    log.open(QStringLiteral("redact"));
    log.write(QStringLiteral("access key K3y-0042 sent"));
    TorkMessage msg(TM_SETPROPERTY, TS_REQUEST, QStringLiteral("AccessKey=K3y-0042"));
    msg.setSource(QStringLiteral("GUI"));
    log.msgLogger(msg);
    // Text is masked while it is written, so removing the secret affects later lines only; those
    // already in the file stay masked.
    removeDebugLogRedaction(secret);
    log.write(QStringLiteral("K3y-0042 visible again"));
    log.close();

    const QStringList all = lines(QStringLiteral("redact"));
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[1], QStringLiteral("access key ****** sent"));
    // The copy differs from the logged message in its data alone, so the comparison also covers
    // how source, type and status are formatted.
    TorkMessage expected = msg;
    expected.data = QStringLiteral("AccessKey=******");
    EXPECT_EQ(all[2], expected.toString(4));
    EXPECT_TRUE(all[2].startsWith(QStringLiteral("GUI:")));
    EXPECT_EQ(all[3], QStringLiteral("K3y-0042 visible again"));
    EXPECT_FALSE(raw(QStringLiteral("redact")).contains("K3y-0042 sent"));
}

// The debug mode decides whether the program's own categories write debug
// lines; warnings pass at every mode.
TEST(TorkLogRules, DebugModeSwitchesDebugLinesNotWarnings)
{
    // The second row with mode 0 follows mode 3 and shows that debug lines can be switched off
    // again, not just that they start off.
    struct Row {
        int mode;
        bool debug;
    } rows[] = {{0, false}, {1, true}, {3, true}, {0, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        applyTorkLogRules(row.mode);
        EXPECT_EQ(lcCore().isDebugEnabled(), row.debug);
        EXPECT_EQ(lcCore().isInfoEnabled(), row.debug);
        EXPECT_TRUE(lcCore().isWarningEnabled());
        // Qt's own categories keep their defaults.
        EXPECT_TRUE(QLoggingCategory::defaultCategory()->isWarningEnabled());
    }
    // Filter rules apply to the whole process; the empty set drops the ones applied here before
    // other tests log.
    QLoggingCategory::setFilterRules(QString());
}
