#pragma once
// Shared by the fuzz targets and by their replay in the test suite: the
// entry point's declaration, the input as text, a check that stops the run
// with a finding, and the application object that item models need.
#include <QGuiApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace TorkwinFuzz {

// Texts reach the program as UTF-8 (files, sockets, scripts); malformed
// sequences become replacement characters exactly as they would there.
inline QString utf8(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
}

[[noreturn]] inline void checkFailed(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// Models, icons and pixmaps need a GUI application object. The test
// suite's main has made one already; a fuzz executable makes its own, on
// the offscreen platform, once for the whole run.
inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings about odd input (images, XML) would drown the
    // fuzzer's statistics; qFatal still aborts and so still counts.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
            std::abort();
        }
    });
    static int argc = 1;
    static char name[] = "torkwin-fuzz";
    static char *argv[] = {name, nullptr};
    // Lives as long as the process, as the application object of a program does.
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
}

} // namespace TorkwinFuzz

// An invariant of the code under test: when it does not hold, the input is a
// finding (abort), in the fuzzer and in the replay test alike.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            TorkwinFuzz::checkFailed(#cond, __FILE__, __LINE__);                                                       \
    } while (0)
