/*
 * Scrambles bytes to hex text and back by XOR. Both directions start a fresh KeyWalk at position 0
 * and chain on the previous scrambled byte, so each reverses the other. One wrong byte therefore
 * spoils itself and the byte after it, while a lost one shifts the key for the rest.
 */
#include "project/config/configscrambler.h"

namespace {

constexpr char kKeyWord[] = "Zephyrquill";
constexpr int kKeyLength = 11;
static_assert(sizeof(kKeyWord) == kKeyLength + 1, "the key word has 11 letters");

// The key walk: position j moves to (i + K[j]) mod 11 before byte i (1-based).
class KeyWalk
{
public:
    unsigned char next(int i)
    {
        // The cast keeps the sum from going negative, and so the index within 0 to 10.
        m_pos = (i + static_cast<unsigned char>(kKeyWord[m_pos])) % kKeyLength;
        return static_cast<unsigned char>(kKeyWord[m_pos]);
    }

private:
    int m_pos = 0;
};

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

QByteArray configKeyWord()
{
    return QByteArray(kKeyWord, kKeyLength);
}

QString scrambleConfigBytes(const QByteArray &plain)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    // Two digits a byte plus line breaks: 33 bytes give 66 digits and 2 breaks, exactly the 68
    // reserved.
    out.reserve(plain.size() * 2 + plain.size() / 32 + 1);
    KeyWalk walk;
    unsigned char previous = 0;
    for (int i = 0; i < plain.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(plain[i]) ^ walk.next(i + 1) ^ previous;
        previous = c;
        out += QLatin1Char(digits[c >> 4]);
        out += QLatin1Char(digits[c & 0xf]);
        if ((i + 1) % 32 == 0)
            out += QLatin1Char('\n');
    }
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out;
}

QString descrambleConfigText(const QString &text)
{
    QString out;
    out.reserve(text.size() / 2);
    KeyWalk walk;
    unsigned char previous = 0;
    int high = -1;
    int index = 0;
    // Only Latin-1 code units can be hex digits; anything wider is skipped too.
    for (QChar qc : text) {
        const int v = hexValue(qc.unicode());
        if (v < 0)
            continue;
        // A negative value means no first digit is pending; an unpaired digit at the end is
        // dropped.
        if (high < 0) {
            high = v;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(high << 4 | v);
        high = -1;
        const unsigned char plain = c ^ walk.next(++index) ^ previous;
        previous = c;
        out += QChar::fromLatin1(char(plain));
    }
    return out;
}
