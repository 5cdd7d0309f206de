/*
 * Cuts a property key out of a label, and tests whether a key can serve as an XML tag name. The
 * test goes through the UTF-16 text by code points and holds the first one to a narrower set than
 * the rest.
 */
#include "project/model/propertykey.h"

namespace {

// XML 1.0 (fifth edition) NameStartChar, without ':'.
bool isNameStart(uint c)
{
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6)
        || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
        || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
        || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F)
        || (c >= 0x203F && c <= 0x2040);
}

} // namespace

QString propertyKeyOfLabel(const QString &label)
{
    // A label that begins with a space gives an empty key, which isValidPropertyKey refuses.
    return label.section(QLatin1Char(' '), 0, 0).trimmed();
}

bool isValidPropertyKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    bool first = true;
    for (int i = 0; i < key.size(); ++i) {
        uint c = key.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= key.size() || !key.at(i + 1).isLowSurrogate())
                return false; // an unpaired surrogate cannot be written
            // Characters from U+10000 up take two QChars. The pair is joined to one code point for
            // the range tests, and its second half is skipped.
            c = QChar::surrogateToUcs4(key.at(i), key.at(i + 1));
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
        // "a1" passes, while "1a" and "-a" fail, because digits and the hyphen are accepted only
        // after the first character. A colon fails in either place.
        if (first ? !isNameStart(c) : !isNameChar(c))
            return false;
        first = false;
    }
    return true;
}
