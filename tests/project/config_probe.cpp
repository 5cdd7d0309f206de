// Test program run from temporary program folders (its own folder is the
// program folder, as for Torkwin itself).
//   probe load [--program-folder DIR] [--twice] [--exists RES]... [--image RES]... NAME...
//   probe sfx ARCHIVE TARGET MODULE CONFIG
//   probe archiver
#include "project/config/appresources.h"
#include "project/config/configvariables.h"
#include "project/files/archiver.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <cstdio>

namespace {

// Backslashes are doubled before line breaks are replaced; in the other order the backslash of
// each new \n would be doubled too. A value of a, line break, b prints as a\nb, while a real
// backslash followed by n prints as \\n, so a reader can tell the two apart.
void print(const QString &key, const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    printf("%s=%s\n", qPrintable(key), v.toUtf8().constData());
}

int load(QStringList args)
{
    bool twice = false;
    QStringList exists, images, names;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // An option given last, without its value, fails the isEmpty test and ends up among the
        // names.
        if (a == QLatin1String("--program-folder") && !args.isEmpty())
            TorkConfigInternal::setProgramFolder(args.takeFirst());
        else if (a == QLatin1String("--twice"))
            twice = true;
        else if (a == QLatin1String("--exists") && !args.isEmpty())
            exists << args.takeFirst();
        else if (a == QLatin1String("--image") && !args.isEmpty())
            images << args.takeFirst();
        else
            names << a;
    }
    // Loading waits until the arguments are used up, so --program-folder takes effect at whatever
    // position it stands.
    const bool loaded = loadApplicationResources();
    print(QStringLiteral("loaded"), QString::number(loaded));
    if (twice) {
        // This has to be a copy, because configVariables() hands out the live map that the second
        // load may change.
        const QMap<QString, QString> before = configVariables();
        print(QStringLiteral("second"), QString::number(loadApplicationResources()));
        print(QStringLiteral("changed"), QString::number(before != configVariables()));
    }
    for (const QString &r : exists)
        print(QStringLiteral("exists:") + r, QString::number(QFile::exists(r)));
    for (const QString &r : images)
        print(QStringLiteral("image:") + r, QString::number(!QImage(r).isNull()));
    // The marker sets a missing name apart from one whose value is empty.
    for (const QString &n : names)
        print(n, configVariables().contains(n) ? configValue(n) : QStringLiteral("<absent>"));
    // A failed load still exits with 0; the caller reads the outcome from the "loaded" line.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("load"))
        return load(args);
    if (command == QLatin1String("archiver")) {
        print(QStringLiteral("archiver"), archiverProgram());
        return 0;
    }
    // A wrong argument count falls through to the usage text and exit code 2, so 1 means that the
    // executable could not be built.
    if (command == QLatin1String("sfx") && args.size() == 4)
        return buildRuntimeExecutable(args[0], args[1], args[2], args[3]) ? 0 : 1;
    fprintf(stderr, "usage: probe load ... | probe sfx ARCHIVE TARGET MODULE CONFIG\n");
    return 2;
}
