/*
 * Takes a control command apart by plain comma searches and finds the program a start command
 * means. The work runs in two lines: splitAppControlCommand trims and expands the arguments, which
 * the field helpers or parseStartProcessArguments then cut up, while the raw helpers search the
 * untouched command text again. The path from parseStartProcessArguments is in the form
 * resolveStartProgram takes. No function keeps state between calls.
 */
#include "app/appcontroltext.h"

#include "project/config/configvariables.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool isRunnableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

AppControlCommand splitAppControlCommand(const QString &text)
{
    AppControlCommand c;
    const int comma = text.indexOf(QLatin1Char(','));
    c.word = (comma < 0 ? text : text.left(comma)).trimmed().toLower();
    // Trimming comes before expansion, so spaces inside a variable's value survive, and a comma in
    // such a value later counts as a field separator.
    if (comma >= 0)
        c.arguments = expandConfigVariables(text.mid(comma + 1).trimmed());
    return c;
}

QString appControlField(const QString &arguments, int n)
{
    return arguments.section(QLatin1Char(','), n, n);
}

QString appControlFieldsFrom(const QString &arguments, int n)
{
    return arguments.section(QLatin1Char(','), n);
}

QString rawTextAfterFirstComma(const QString &commandText)
{
    const int comma = commandText.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : commandText.mid(comma + 1);
}

QString rawTextAfterFirstLineFeed(const QString &commandText)
{
    const int comma = commandText.indexOf(QLatin1Char(','));
    if (comma < 0)
        return QString();
    const int lf = commandText.indexOf(QLatin1Char('\n'), comma + 1);
    return lf < 0 ? QString() : commandText.mid(lf + 1);
}

StartProcessCall parseStartProcessArguments(const QString &arguments)
{
    StartProcessCall call;
    if (arguments.startsWith(QLatin1Char('"'))) {
        const int close = arguments.indexOf(QLatin1Char('"'), 1);
        // For "a,b",x the closing quote is at index 4, so the path is the 3 characters a,b.
        // Without a closing quote all the rest is the path and there are no arguments.
        call.programPath = close < 0 ? arguments.mid(1) : arguments.mid(1, close - 1);
        const QString rest = close < 0 ? QString() : arguments.mid(close + 1);
        const int comma = rest.indexOf(QLatin1Char(','));
        // Text between the closing quote and the next comma is dropped.
        if (comma >= 0)
            call.arguments = rest.mid(comma + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    } else {
        QStringList fields = arguments.split(QLatin1Char(','));
        // The first field is the program even when it is empty: ",x" gives an empty path and the
        // argument x.
        call.programPath = fields.isEmpty() ? QString() : fields.takeFirst();
        for (const QString &f : fields)
            if (!f.isEmpty())
                call.arguments << f;
    }
    return call;
}

ResolvedProgram resolveStartProgram(const QString &programPath, const QString &programFolder)
{
    ResolvedProgram r;
    if (programPath.isEmpty())
        return r;
    const int slash = programPath.lastIndexOf(QLatin1Char('/'));
    const QString name = programPath.mid(slash + 1);
    // "/tool" needs the root spelled out, because an empty folder stands for the current folder in
    // the next step.
    const QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : programPath.left(slash);
    r.workingDirectory = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    if (name.isEmpty())
        return r;
    if (slash >= 0) {
        const QString candidate = QDir(r.workingDirectory).absoluteFilePath(name);
        if (isRunnableFile(candidate))
            r.program = candidate;
        // A path with a folder is not searched for elsewhere; the program stays empty when that
        // one file does not fit.
        return r;
    }
    // Where the Windows call looks first: the program's own folder, then the
    // current folder, then the search path.
    for (const QString &dir : {programFolder, QDir::currentPath()}) {
        if (dir.isEmpty())
            continue;
        const QString candidate = QDir(dir).absoluteFilePath(name);
        if (isRunnableFile(candidate)) {
            r.program = candidate;
            return r;
        }
    }
    r.program = QStandardPaths::findExecutable(name);
    return r;
}
