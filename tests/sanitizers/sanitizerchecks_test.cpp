// The suppression files must hide nothing of ours. Two small programs plant
// a fault where a too-wide entry would hide it (a race in the copy
// constructor of a type sent through a queued signal; a leak in a script
// native function) and run under the project's own suppression files: the
// fault must be reported, naming our function, and the same program without
// the fault must run clean. Each check runs in the sanitizer tree it is
// about and is skipped elsewhere.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TORKWIN_TSAN_TREE 1
#endif
#if __has_feature(address_sanitizer)
#define TORKWIN_ASAN_TREE 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TORKWIN_TSAN_TREE 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TORKWIN_ASAN_TREE 1
#endif

namespace {

struct ProbeRun {
    int exitCode = -1;
    QString output;
};

[[maybe_unused]] ProbeRun runProbe(const char *program, const QString &mode, const QString &variable,
                                   const QString &options, const QStringList &more = {},
                                   const QString &asanOptions = QString())
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, options);
    if (!asanOptions.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QString::fromLocal8Bit(program), QStringList{mode} + more);
    ProbeRun run;
    if (!probe.waitForFinished(240000)) {
        probe.kill();
        probe.waitForFinished();
        run.output = QStringLiteral("probe did not finish");
        return run;
    }
    run.output = QString::fromLocal8Bit(probe.readAll());
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    return run;
}

[[maybe_unused]] QString suppressionFile(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR")) + QStringLiteral("/scripts/sanitizers/")
        + QLatin1String(name);
}

} // namespace

TEST(SanitizerSuppressions, ARaceInTheCopyOfAQueuedArgumentIsReported)
{
#if !defined(TORKWIN_TSAN_TREE)
    GTEST_SKIP() << "ThreadSanitizer tree only (./test.sh --tsan)";
#else
    const QString options =
        QStringLiteral("suppressions=%1:exitcode=66:halt_on_error=0:history_size=4").arg(suppressionFile("tsan.supp"));
    const ProbeRun planted =
        runProbe(TORKWIN_PLANTED_RACE_PROBE, QStringLiteral("plant"), QStringLiteral("TSAN_OPTIONS"), options);
    EXPECT_EQ(planted.exitCode, 66) << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QLatin1String("WARNING: ThreadSanitizer: data race")))
        << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QLatin1String("PlantedMessage::PlantedMessage(PlantedMessage const&)")))
        << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QLatin1String("QMetaType::create"))) << planted.output.toStdString();

    const ProbeRun clean =
        runProbe(TORKWIN_PLANTED_RACE_PROBE, QStringLiteral("clean"), QStringLiteral("TSAN_OPTIONS"), options);
    EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
    EXPECT_FALSE(clean.output.contains(QLatin1String("ThreadSanitizer"))) << clean.output.toStdString();
    EXPECT_TRUE(clean.output.contains(QLatin1String("delivered 100"))) << clean.output.toStdString();
#endif
}

TEST(SanitizerSuppressions, ALeakInAScriptNativeFunctionIsReported)
{
#if !defined(TORKWIN_ASAN_TREE)
    GTEST_SKIP() << "AddressSanitizer tree only (./test.sh --sanitize)";
#else
    const QString options = QStringLiteral("suppressions=%1:print_suppressions=0").arg(suppressionFile("lsan.supp"));
    const ProbeRun planted =
        runProbe(TORKWIN_PLANTED_LEAK_PROBE, QStringLiteral("plant"), QStringLiteral("LSAN_OPTIONS"), options);
    EXPECT_NE(planted.exitCode, 0) << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QLatin1String("ERROR: LeakSanitizer: detected memory leaks")))
        << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QLatin1String("plantedLeakNative"))) << planted.output.toStdString();

    const ProbeRun clean =
        runProbe(TORKWIN_PLANTED_LEAK_PROBE, QStringLiteral("clean"), QStringLiteral("LSAN_OPTIONS"), options);
    EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
    EXPECT_FALSE(clean.output.contains(QLatin1String("LeakSanitizer"))) << clean.output.toStdString();
    EXPECT_TRUE(clean.output.contains(QLatin1String("sum 10"))) << clean.output.toStdString();
#endif
}

// The same for a widget's paint event under the offscreen platform: every
// planted block is reported, none hidden by the entries for the platform's
// own blocks. (The suites that run the embedded Python use full stacks and
// their own file; the next check covers them.)
TEST(SanitizerSuppressions, LeaksInPaintEventsAreReported)
{
#if !defined(TORKWIN_ASAN_TREE)
    GTEST_SKIP() << "AddressSanitizer tree only (./test.sh --sanitize)";
#else
    const QString options = QStringLiteral("suppressions=%1:print_suppressions=0").arg(suppressionFile("lsan.supp"));
    const QStringList place{QStringLiteral("paint")};
    const ProbeRun planted =
        runProbe(TORKWIN_PLANTED_LEAK_PROBE, QStringLiteral("plant"), QStringLiteral("LSAN_OPTIONS"), options, place);
    EXPECT_NE(planted.exitCode, 0) << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QLatin1String("ERROR: LeakSanitizer: detected memory leaks")))
        << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QLatin1String("allocateForPaint"))) << planted.output.toStdString();
    // Every planted block, not only some.
    const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("planted (\\d+)")).match(planted.output);
    ASSERT_TRUE(count.hasMatch()) << planted.output.toStdString();
    EXPECT_TRUE(planted.output.contains(QStringLiteral(" leaked in %1 allocation(s)").arg(count.captured(1))))
        << planted.output.toStdString();

    const ProbeRun clean =
        runProbe(TORKWIN_PLANTED_LEAK_PROBE, QStringLiteral("clean"), QStringLiteral("LSAN_OPTIONS"), options, place);
    EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
    EXPECT_FALSE(clean.output.contains(QLatin1String("LeakSanitizer"))) << clean.output.toStdString();
    EXPECT_TRUE(clean.output.contains(QLatin1String("painted 1"))) << clean.output.toStdString();
#endif
}

// The suites that run the embedded Python unwind their stacks in full under
// lsan-fullstack.supp (tests/CMakeLists.txt): a leak in a native function of
// an embedded module, and one in a paint event, are reported there block by
// block, while the interpreter's own start-up and imports run clean.
TEST(SanitizerSuppressions, LeaksUnderPythonAndPaintEventsWithFullStacksAreReported)
{
#if !defined(TORKWIN_ASAN_TREE)
    GTEST_SKIP() << "AddressSanitizer tree only (./test.sh --sanitize)";
#else
    const QString options =
        QStringLiteral("suppressions=%1:print_suppressions=0").arg(suppressionFile("lsan-fullstack.supp"));
    const QString fullStacks = QString::fromLocal8Bit(qgetenv("ASAN_OPTIONS"))
        + QStringLiteral(":fast_unwind_on_malloc=0:malloc_context_size=64");
    const struct {
        const char *place;
        const char *function;
        const char *cleanLine;
    } cases[] = {
        {"python", "allocateForPython", "sum 10"},
        {"paint", "allocateForPaint", "painted 1"},
    };
    for (const auto &c : cases) {
        const QStringList place{QLatin1String(c.place)};
        const ProbeRun planted = runProbe(TORKWIN_PLANTED_LEAK_PROBE, QStringLiteral("plant"),
                                          QStringLiteral("LSAN_OPTIONS"), options, place, fullStacks);
        EXPECT_NE(planted.exitCode, 0) << c.place << planted.output.toStdString();
        EXPECT_TRUE(planted.output.contains(QLatin1String(c.function))) << c.place << planted.output.toStdString();
        const QRegularExpressionMatch count =
            QRegularExpression(QStringLiteral("planted (\\d+)")).match(planted.output);
        ASSERT_TRUE(count.hasMatch()) << c.place << planted.output.toStdString();
        EXPECT_TRUE(planted.output.contains(QStringLiteral(" leaked in %1 allocation(s)").arg(count.captured(1))))
            << c.place << planted.output.toStdString();

        const ProbeRun clean = runProbe(TORKWIN_PLANTED_LEAK_PROBE, QStringLiteral("clean"),
                                        QStringLiteral("LSAN_OPTIONS"), options, place, fullStacks);
        EXPECT_EQ(clean.exitCode, 0) << c.place << clean.output.toStdString();
        EXPECT_FALSE(clean.output.contains(QLatin1String("LeakSanitizer"))) << c.place << clean.output.toStdString();
        EXPECT_TRUE(clean.output.contains(QLatin1String(c.cleanLine))) << c.place << clean.output.toStdString();
    }
#endif
}
