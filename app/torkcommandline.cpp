/*
 * Derives the start options from configuration values and command-line arguments. parse() fills in
 * the configured values first, stops there when arguments are not allowed, and otherwise lets each
 * recognised argument override its option. resolveAgainstStartFolder() is a separate step on that
 * result. Nothing is kept between calls.
 */
#include "app/torkcommandline.h"

#include <QDir>

namespace {

bool endsWithAny(const QString &text, std::initializer_list<const char *> suffixes)
{
    for (const char *s : suffixes)
        if (text.endsWith(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    return false;
}

// The part between the first and the second "=", trimmed, as a decimal
// integer; text that is no number gives 0.
int optionValue(const QString &text)
{
    return text.section(QLatin1Char('='), 1, 1).trimmed().toInt();
}

} // namespace

bool TorkCommandLine::configFlag(const QString &text)
{
    return text.trimmed().toInt() > 0;
}

QStringList TorkCommandLine::userLevelNames(const QString &text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// section() counts empty fields too, so the level is the plain field index: in ",,x" only level 2
// has a password. A level past the end has none.
bool TorkCommandLine::levelHasPassword(const QString &passwords, int level)
{
    return !passwords.section(QLatin1Char(','), level, level).trimmed().isEmpty();
}

TorkStartOptions TorkCommandLine::parse(const TorkStartConfig &config, const QStringList &arguments)
{
    TorkStartOptions o;
    // Text that is no number gives 0, the same mode that a value outside 0 to 5 falls back to.
    o.guiMode = config.defaultUiMode.toInt();
    if (o.guiMode < 0 || o.guiMode > 5)
        o.guiMode = 0;
    const QStringList names = userLevelNames(config.userLevelNames);
    // Levels count from 0, so three names give a highest level of 2.
    o.maxUserLevel = names.isEmpty() ? 0 : names.size() - 1;
    o.userLevel = 1;
    o.debugMode = 0;

    if (!config.allowCmdLineArgs)
        return o;

    bool expectTarget = false;
    bool expectResource = false;
    for (const QString &arg : arguments) {
        QString t = arg.trimmed();
        // The size test keeps a single quote mark from counting as both the opening and the
        // closing one.
        if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
            t = t.mid(1, t.size() - 2);

        if (endsWithAny(t, {".torkpro", ".torkzip", ".torktpl"}))
            o.projectPath = t;
        if (t.startsWith(QLatin1String("/uimode="), Qt::CaseInsensitive) && config.allowDifferentUiMode) {
            const int mode = optionValue(t);
            // A mode out of range is ignored, not clamped: "/uimode=7" leaves the mode as it was.
            if (mode >= 0 && mode <= 5)
                o.guiMode = mode;
        }
        if (t.startsWith(QLatin1String("/userlevel="), Qt::CaseInsensitive)) {
            int level = optionValue(t);
            if (level < 0)
                level = 0;
            // Clamped before the password test: with a highest level of 2, "/userlevel=9" becomes
            // 2, and it is the password of level 2 that decides.
            if (level > o.maxUserLevel)
                level = o.maxUserLevel;
            // A level guarded by a password cannot be chosen from outside:
            // that would bypass the password question.
            if (levelHasPassword(config.userLevelPasswords, level)) {
                o.notes << QStringLiteral("Command line user level %1 needs a password; keeping the start level")
                               .arg(level);
            } else {
                o.userLevel = level;
            }
        }
        if (t.startsWith(QLatin1String("/debugmode="), Qt::CaseInsensitive))
            o.debugMode = optionValue(t);
        if (t.startsWith(QLatin1String("/minimized"), Qt::CaseInsensitive))
            o.startMinimized = true;
        // This only arms the search. The next argument ending in .exe becomes the target and
        // disarms it, so a later .exe does not replace it; -rcc works alike for .rcc.
        if (t.startsWith(QLatin1String("-rt"), Qt::CaseInsensitive))
            expectTarget = true;
        if (t.startsWith(QLatin1String("-rcc"), Qt::CaseInsensitive))
            expectResource = true;
        if (expectTarget && t.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
            o.runtimeTarget = t;
            expectTarget = false;
        }
        if (expectResource && t.endsWith(QLatin1String(".rcc"), Qt::CaseInsensitive)) {
            o.runtimeResource = t;
            expectResource = false;
        }
    }
    return o;
}

void resolveAgainstStartFolder(TorkStartOptions &options, const QString &startFolder)
{
    const QDir start(startFolder);
    // An empty path stays empty, or an option that was not given would turn into the start folder.
    // With C:/work as start folder, "../p.torkpro" becomes C:/p.torkpro.
    auto resolve = [&](QString &path) {
        if (!path.isEmpty() && QDir::isRelativePath(path))
            path = QDir::cleanPath(start.absoluteFilePath(path));
    };
    resolve(options.projectPath);
    resolve(options.runtimeTarget);
    if (options.runtimeResource.contains(QLatin1Char('/')))
        resolve(options.runtimeResource);
}
