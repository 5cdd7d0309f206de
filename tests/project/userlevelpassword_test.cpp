/*
 * Checks the password hashing from the bottom up: first the key derivation against fixed results,
 * then the shape of the stored text, then the comparison of typed passwords with it. The salt
 * differs between calls, so stored texts are checked by pattern and by matching, not against a
 * fixed value.
 */
#include "project/config/userlevelpassword.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(UserLevelPassword, Pbkdf2KnownAnswers)
{
    struct Case {
        QByteArray password, salt;
        int iterations, length;
        const char *hex;
    };
    // One and two iterations show that rounds are chained correctly. The last case asks for 40
    // bytes, more than the 32 of one SHA-256 block, so a second block has to be derived and cut.
    const Case cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pbkdf2Sha256(c.password, c.salt, c.iterations, c.length).toHex(), QByteArray(c.hex));
}

TEST(UserLevelPassword, StoredFormFitsTheConfiguration)
{
    const QString stored = hashUserLevelPassword(QStringLiteral("Service"), 1000);
    // The 32 hex digits are a 16 byte salt, the 64 a 32 byte digest.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^pbkdf2-sha256\\$1000\\$[0-9a-f]{32}\\$[0-9a-f]{64}$"))
                    .match(stored)
                    .hasMatch())
        << stored.toStdString();
    EXPECT_FALSE(stored.contains(QLatin1Char(',')));
    EXPECT_FALSE(stored.contains(QStringLiteral("%%")));
    EXPECT_TRUE(isUserLevelPasswordHash(stored));
    EXPECT_NE(hashUserLevelPassword(QStringLiteral("Service"), 1000), stored) << "salted";
}

TEST(UserLevelPassword, MatchIgnoresCaseAndOuterBlanks)
{
    // Hashed with blanks around it, so trimming has to happen here as well as when matching.
    const QString stored = hashUserLevelPassword(QStringLiteral(" Service "), 1000);
    for (const char *ok : {"service", "SERVICE", "  Service\t"})
        EXPECT_TRUE(userLevelPasswordMatches(stored, QString::fromUtf8(ok))) << ok;
    // Blanks inside the password do count.
    for (const char *bad : {"servic", "service2", "", "ser vice"})
        EXPECT_FALSE(userLevelPasswordMatches(stored, QString::fromUtf8(bad))) << bad;

    // In turn: nothing, no fields, zero iterations, a salt that is not hex, and an empty digest.
    for (const char *notHash :
         {"", "service", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$10$zz$00", "pbkdf2-sha256$10$0011$"})
        EXPECT_FALSE(isUserLevelPasswordHash(QString::fromUtf8(notHash))) << notHash;
    // A field that is not a hash never matches, not even its own text; an
    // upper-case digest is not the stored form either.
    EXPECT_FALSE(userLevelPasswordMatches(QStringLiteral(" Plain "), QStringLiteral("PLAIN")));
    EXPECT_FALSE(userLevelPasswordMatches(QStringLiteral("plain"), QStringLiteral("plain")));
    // Position of the first digest digit, so that only the digest is changed to upper case.
    const int digest = stored.lastIndexOf(QLatin1Char('$')) + 1;
    EXPECT_FALSE(
        userLevelPasswordMatches(stored.left(digest) + stored.mid(digest).toUpper(), QStringLiteral("service")));
    // Blanks around the stored field do not count.
    EXPECT_TRUE(
        userLevelPasswordMatches(QStringLiteral("  ") + stored + QStringLiteral(" "), QStringLiteral("Service")));
}
