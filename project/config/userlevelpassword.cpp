/*
 * Creates and checks salted password hashes. hashUserLevelPassword() derives a key with
 * pbkdf2Sha256() and writes scheme, iterations, salt and key into one text.
 * userLevelPasswordMatches() parses that text, derives a key from the input with the stored
 * parameters and compares the two. Both sides pass the password through normalised(), so changing
 * that function would make stored hashes stop matching.
 */
#include "project/config/userlevelpassword.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int kBlock = 64;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// HMAC-SHA256 with the padded keys prepared once for all iterations.
class Hmac
{
public:
    explicit Hmac(QByteArray key)
    {
        // A longer key is replaced by its 32-byte digest, so the padding count below cannot be
        // negative.
        if (key.size() > kBlock)
            key = sha256(key);
        key.append(QByteArray(kBlock - key.size(), '\0'));
        m_inner = key;
        m_outer = key;
        for (int i = 0; i < kBlock; ++i) {
            m_inner[i] = static_cast<char>(m_inner[i] ^ 0x36);
            m_outer[i] = static_cast<char>(m_outer[i] ^ 0x5c);
        }
    }

    QByteArray operator()(const QByteArray &message) const { return sha256(m_outer + sha256(m_inner + message)); }

private:
    QByteArray m_inner;
    QByteArray m_outer;
};

QString normalised(const QString &password)
{
    return password.trimmed().toLower();
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the whole length with no early exit, so the time taken does
    // not tell where the first differing byte is.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parseHash(const QString &field, ParsedHash &out)
{
    // At most nine digits are taken for the iterations, so the number fits an int; the pairs of
    // hex digits make fromHex() yield whole bytes.
    static const QRegularExpression form(
        QStringLiteral("^pbkdf2-sha256\\$([1-9][0-9]{0,8})\\$((?:[0-9a-f]{2})+)\\$((?:[0-9a-f]{2})+)$"));
    const QRegularExpressionMatch m = form.match(field.trimmed());
    if (!m.hasMatch())
        return false;
    out.iterations = m.captured(1).toInt();
    out.salt = QByteArray::fromHex(m.captured(2).toLatin1());
    out.key = QByteArray::fromHex(m.captured(3).toLatin1());
    return out.iterations > 0 && !out.key.isEmpty();
}

} // namespace

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength)
{
    const Hmac hmac(password);
    QByteArray out;
    // Each block adds 32 bytes: a 40-byte key takes two blocks, and the 64 bytes are cut to 40 at
    // the end. The block number goes in big-endian, counted from 1.
    for (quint32 block = 1; out.size() < keyLength; ++block) {
        QByteArray counter(4, '\0');
        counter[0] = static_cast<char>(block >> 24);
        counter[1] = static_cast<char>(block >> 16);
        counter[2] = static_cast<char>(block >> 8);
        counter[3] = static_cast<char>(block);
        QByteArray u = hmac(salt + counter);
        QByteArray t = u;
        // Starts at 1 because the HMAC above is already the first iteration.
        for (int i = 1; i < iterations; ++i) {
            u = hmac(u);
            for (int k = 0; k < t.size(); ++k)
                t[k] = static_cast<char>(t[k] ^ u[k]);
        }
        out += t;
    }
    return out.left(keyLength);
}

QString hashUserLevelPassword(const QString &password, int iterations, const QByteArray &salt)
{
    QByteArray useSalt = salt;
    if (useSalt.isEmpty()) {
        // Four 32-bit words make the 16-byte salt.
        for (int i = 0; i < 4; ++i) {
            const quint32 word = QRandomGenerator::system()->generate();
            useSalt.append(reinterpret_cast<const char *>(&word), sizeof word);
        }
    }
    const QByteArray key = pbkdf2Sha256(normalised(password).toUtf8(), useSalt, iterations, 32);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(useSalt.toHex()))
        .arg(QString::fromLatin1(key.toHex()));
}

bool isUserLevelPasswordHash(const QString &field)
{
    ParsedHash parsed;
    return parseHash(field, parsed);
}

bool userLevelPasswordMatches(const QString &field, const QString &input)
{
    ParsedHash parsed;
    if (!parseHash(field, parsed))
        return false;
    // The stored key's own length is derived, so hashes with another key length can still be
    // checked.
    const QByteArray key = pbkdf2Sha256(normalised(input).toUtf8(), parsed.salt, parsed.iterations, parsed.key.size());
    return constantTimeEqual(key, parsed.key);
}
