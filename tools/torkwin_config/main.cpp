// torkwin_config: prepares the configuration documents that ship in the
// program's resource files.
//
//   torkwin_config scramble <plain.xml> <out.enc>
//       Checks that the document is well-formed XML in Latin-1 (no character
//       above U+00FF), replaces each plain password of UserLevelPasswords by
//       its salted hash and writes the scrambled hex text.
//   torkwin_config descramble <in.enc>
//       Prints the plain document (Latin-1).
//   torkwin_config hash <password>
//       Prints the stored form of one user-level password.
#include "project/config/configscrambler.h"
#include "project/config/userlevelpassword.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    fprintf(stderr, "torkwin_config: %s\n", qPrintable(message));
    return 1;
}

int firstNonLatin1(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() > 0xff)
            return i;
    }
    return -1;
}

int lineOf(const QString &text, int index)
{
    return text.left(index).count(QLatin1Char('\n')) + 1;
}

// Hashes every field of UserLevelPasswords that is not yet a hash; empty
// fields stay empty ("no password"). A field of blanks only is refused: the
// program reads it as "no password", which is hardly what its author meant.
bool hashedPasswordList(const QString &list, QString &hashed, QString &error)
{
    QStringList fields = list.split(QLatin1Char(','));
    for (int i = 0; i < fields.size(); ++i) {
        QString &field = fields[i];
        const QString trimmed = field.trimmed();
        if (trimmed.isEmpty() && !field.isEmpty()) {
            error =
                QStringLiteral("UserLevelPasswords field %1 holds only blanks; leave it empty for no password").arg(i);
            return false;
        }
        if (trimmed.isEmpty())
            field.clear();
        else if (!isUserLevelPasswordHash(trimmed))
            field = hashUserLevelPassword(trimmed);
        else
            field = trimmed;
    }
    hashed = fields.join(QLatin1Char(','));
    return true;
}

int scramble(const QString &inPath, const QString &outPath)
{
    QString text;
    if (!readTextFile(inPath, text))
        return fail(QStringLiteral("cannot read '%1'").arg(inPath));
    const int bad = firstNonLatin1(text);
    if (bad >= 0)
        return fail(QStringLiteral("'%1' line %2: character U+%3 is outside Latin-1")
                        .arg(inPath)
                        .arg(lineOf(text, bad))
                        .arg(text.at(bad).unicode(), 4, 16, QLatin1Char('0')));

    QDomDocument document;
    QString error;
    if (!parseOutsideXml(document, text, false, &error))
        return fail(QStringLiteral("'%1': %2").arg(inPath, error));

    const QDomNodeList settings = document.elementsByTagName(QStringLiteral("Setting"));
    bool changed = false;
    for (int i = 0; i < settings.size(); ++i) {
        QDomElement setting = settings.at(i).toElement();
        if (setting.attribute(QStringLiteral("name")) != QLatin1String("UserLevelPasswords"))
            continue;
        QString hashed;
        if (!hashedPasswordList(setting.text(), hashed, error))
            return fail(QStringLiteral("'%1': %2").arg(inPath, error));
        if (hashed == setting.text())
            continue;
        while (setting.hasChildNodes())
            setting.removeChild(setting.firstChild());
        setting.appendChild(document.createTextNode(hashed));
        changed = true;
    }
    if (changed)
        text = document.toString(1);

    QSaveFile out(outPath);
    const QByteArray bytes = scrambleConfigBytes(text.toLatin1()).toLatin1();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(QStringLiteral("cannot write '%1'").arg(outPath));
    return 0;
}

int descramble(const QString &inPath)
{
    QString text;
    if (!readTextFile(inPath, text))
        return fail(QStringLiteral("cannot read '%1'").arg(inPath));
    const QByteArray plain = descrambleConfigText(text).toLatin1();
    fwrite(plain.constData(), 1, static_cast<size_t>(plain.size()), stdout);
    return 0;
}

int usage()
{
    fprintf(stderr,
            "usage: torkwin_config scramble <plain.xml> <out.enc>\n"
            "       torkwin_config descramble <in.enc>\n"
            "       torkwin_config hash <password>\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("scramble"))
        return scramble(args[1], args[2]);
    if (args.size() == 2 && args[0] == QLatin1String("descramble"))
        return descramble(args[1]);
    if (args.size() == 2 && args[0] == QLatin1String("hash")) {
        if (args[1].trimmed().isEmpty())
            return fail(QStringLiteral("a password of blanks only cannot be entered"));
        printf("%s\n", qPrintable(hashUserLevelPassword(args[1])));
        return 0;
    }
    return usage();
}
