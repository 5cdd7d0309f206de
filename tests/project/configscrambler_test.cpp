/*
 * Checks that scrambling configuration bytes to hex text and back loses nothing, and that the
 * scrambled form stays the same from build to build. Fixed byte and hex pairs pin the format in
 * both directions, while the round trips cover byte values and lengths that the pairs leave out.
 * The scrambler breaks its output into lines, so comparisons with fixed hex first go through
 * stripped().
 */
#include "project/config/configscrambler.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The size is passed on so that a zero byte does not end the text early.
QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QString stripped(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace

TEST(ConfigScrambler, KeyWordIsElevenLetters)
{
    const QByteArray key = configKeyWord();
    ASSERT_EQ(key.size(), 11);
    for (char c : key)
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

TEST(ConfigScrambler, KnownAnswer)
{
    struct Case {
        QByteArray plain;
        const char *hex;
    };
    // Each byte gives two hex digits, so the four bytes E9 41 00 FF become the eight digits
    // 81b5d956. That case needs its explicit length, as the zero byte would otherwise cut it to
    // two bytes.
    const Case cases[] = {
        {QByteArray("<Setting name=\"AppTitle\">Torkwin</Setting>"),
         "54727b7f7e676573363d2c2939683a0e0e12373b2a363b6c3e1a000205030f04480f292024253c3e2873"},
        {QByteArray("\xE9\x41\x00\xFF", 4), "81b5d956"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stripped(scrambleConfigBytes(c.plain)), QString::fromLatin1(c.hex));
        EXPECT_EQ(descrambleConfigText(QString::fromLatin1(c.hex)), latin1(c.plain));
    }
}

TEST(ConfigScrambler, RoundTrip)
{
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(static_cast<char>(i));
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("x"),
        allBytes,
        QByteArray(5000, 'A'),
        QStringLiteral("<Setting name=\"Café\">Straße ©</Setting>").toLatin1(),
    };
    for (const QByteArray &plain : cases) {
        const QString scrambled = scrambleConfigBytes(plain);
        EXPECT_EQ(descrambleConfigText(scrambled), latin1(plain));
        // Short inputs are left out: the empty one would fail, since an empty string is contained
        // in any text.
        if (plain.size() > 8) {
            EXPECT_FALSE(scrambled.contains(latin1(plain.left(8)))) << "not left readable";
        }
    }
}

TEST(ConfigScrambler, LineBreaksBlanksAndLetterCaseDoNotMatter)
{
    const QByteArray plain("<Configuration><Setting name=\"AllowCmdLineArgs\">1</Setting></Configuration>");
    const QString hex = stripped(scrambleConfigBytes(plain));
    QString broken;
    // Seven digits are three and a half bytes, so breaks also fall between the two digits of one
    // byte. The offsets 0, 7, 14 alternate between even and odd, which mixes blank and tab with CR
    // LF.
    for (int i = 0; i < hex.size(); i += 7)
        broken += hex.mid(i, 7) + (i % 2 ? QStringLiteral("\r\n") : QStringLiteral(" \t"));
    EXPECT_EQ(descrambleConfigText(broken), latin1(plain));
    EXPECT_EQ(descrambleConfigText(hex.toUpper()), latin1(plain));
    EXPECT_TRUE(scrambleConfigBytes(plain).contains(QLatin1Char('\n')));
}
