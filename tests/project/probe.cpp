/*
 * Puts the probe program into a folder and runs programs to their end, turning their output into
 * an exit code and key/value pairs.
 */
#include "probe.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

QString installProbe(const QString &programFolder)
{
    const QString target = programFolder + QStringLiteral("/torkwin_config_probe");
    // QFile::copy() does not overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(QStringLiteral(TORKWIN_CONFIG_PROBE), target));
    return target;
}

ProbeResult runProgram(const QString &program, const QStringList &arguments)
{
    ProbeResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // On a timeout the result keeps its default exit code of -1. The wait after kill() collects
    // the process before its QProcess is destroyed.
    if (!process.waitForStarted(60000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "program did not run: " << program.toStdString();
        return result;
    }
    // The exit code has no meaning after a crash.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString &line : result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c". Lines without
        // one or with an empty key are skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            result.values.insert(line.left(eq), line.mid(eq + 1));
    }
    return result;
}
