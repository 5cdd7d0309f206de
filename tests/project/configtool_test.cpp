// The configuration tool as the build runs it.
#include "project/config/configscrambler.h"
#include "project/config/configvariables.h"
#include "project/config/userlevelpassword.h"

#include "probe.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves just this helper, not the calling test, and needs the void return type.
void writeBytes(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
}

ProbeResult tool(const QStringList &args)
{
    return runProgram(QStringLiteral(TORKWIN_CONFIG_TOOL), args);
}

} // namespace

TEST(ConfigTool, ScramblesAndHashesPasswords)
{
    QTemporaryDir dir;
    // Made beforehand, so that the last field can be compared character for character after the
    // tool has run.
    const QString existingHash = hashUserLevelPassword(QStringLiteral("kept"), 1000);
    // The password list has four fields: two empty ones, a plain password with blanks around it,
    // and a finished hash. The ø is two bytes in this UTF-8 file but still fits Latin-1, which the
    // tool requires.
    writeBytes(dir.filePath(QStringLiteral("c.xml")),
               QStringLiteral("<?xml version=\"1.0\"?>\n<C>\n <Setting name=\"AppTitle\">Tørkwin</Setting>\n"
                              " <Setting name=\"UserLevelPasswords\">,,Service , %1</Setting>\n</C>\n")
                   .arg(existingHash)
                   .toUtf8());
    const QString out = dir.filePath(QStringLiteral("c.enc"));
    ASSERT_EQ(tool({QStringLiteral("scramble"), dir.filePath(QStringLiteral("c.xml")), out}).exitCode, 0);

    QString text;
    {
        // The inner scope closes the file before loadConfigResource() opens it again.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        text = QString::fromLatin1(f.readAll());
    }
    EXPECT_FALSE(text.contains(QStringLiteral("Setting")));
    QMap<QString, QString> map;
    ASSERT_TRUE(loadConfigResource(out, map));
    EXPECT_EQ(map.value(QStringLiteral("AppTitle")), QStringLiteral("Tørkwin"));
    const QStringList fields = map.value(QStringLiteral("UserLevelPasswords")).split(QLatin1Char(','));
    // The count must hold before the fields are indexed. It also shows that the two empty fields
    // kept their places and that a hash contains no comma.
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], QString());
    EXPECT_EQ(fields[1], QString());
    EXPECT_TRUE(isUserLevelPasswordHash(fields[2]));
    // The file says "Service" with blanks around it, yet lower case without blanks matches:
    // neither counts in a password.
    EXPECT_TRUE(userLevelPasswordMatches(fields[2], QStringLiteral("service")));
    EXPECT_EQ(fields[3], existingHash) << "a hash is not hashed again";

    const ProbeResult plain = tool({QStringLiteral("descramble"), out});
    EXPECT_TRUE(plain.output.contains(QStringLiteral("<Setting name=\"AppTitle\">")));
}

// Each refused input must give a nonzero exit code and leave no output behind. The four share one
// output path, so a file left by an earlier case would also fail the later ones.
TEST(ConfigTool, RefusesTextOutsideLatin1AndBrokenXml)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.enc"));
    writeBytes(dir.filePath(QStringLiteral("euro.xml")),
               QStringLiteral("<C>\n<Setting name=\"Price\">10 €</Setting></C>").toUtf8());
    // The Setting element is not closed before the end tag of C.
    writeBytes(dir.filePath(QStringLiteral("broken.xml")), "<C><Setting name=\"A\">1</C>");
    // A password field of blanks would silently mean "no password".
    writeBytes(dir.filePath(QStringLiteral("blanks.xml")),
               "<C><Setting name=\"UserLevelPasswords\">,x, \t,y</Setting></C>");
    for (const char *name : {"euro.xml", "broken.xml", "blanks.xml", "missing.xml"}) {
        EXPECT_NE(tool({QStringLiteral("scramble"), dir.filePath(QString::fromLatin1(name)), out}).exitCode, 0) << name;
        EXPECT_FALSE(QFileInfo::exists(out)) << name;
    }
    EXPECT_NE(tool({QStringLiteral("bogus")}).exitCode, 0);
    // A password of blanks is refused here too, as in the blanks.xml case.
    EXPECT_NE(tool({QStringLiteral("hash"), QStringLiteral("   ")}).exitCode, 0);
    const ProbeResult hashed = tool({QStringLiteral("hash"), QStringLiteral(" Secret ")});
    EXPECT_EQ(hashed.exitCode, 0);
    // The output is trimmed because it may end in a line break, which is not part of the hash.
    EXPECT_TRUE(userLevelPasswordMatches(hashed.output.trimmed(), QStringLiteral("secret")));
}
