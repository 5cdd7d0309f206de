/*
 * Turns a project document into bytes whose attribute order does not depend on the DOM's own
 * hashing. The document is first written as XML text, then scanned once from left to right: text,
 * comments and the like are copied, and start tags are rebuilt with sorted attributes. The work is
 * done on raw bytes, so escapes and quotes inside values stay exactly as they were written.
 */
#include "project/projectxml.h"

#include <QDomDocument>
#include <QList>
#include <QPair>

#include <algorithm>

namespace {

// Unlisted names share rank 3 and are then ordered by name, so x="1" type="a" label="b" comes out
// as label, type, x.
int rankOf(const QByteArray &name)
{
    static const QByteArray first[] = {"label", "type", "description"};
    for (int i = 0; i < 3; ++i) {
        if (name == first[i])
            return i;
    }
    return 3;
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (c & 0x80);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Rewrites one start tag beginning at xml[pos] == '<'; returns the index
// after it, or -1 when the text is not a start tag of the expected form
// (then it is copied unchanged).
int rewriteStartTag(const QByteArray &xml, int pos, QByteArray &out)
{
    int i = pos + 1;
    while (i < xml.size() && !isBlank(xml.at(i)) && xml.at(i) != '>' && xml.at(i) != '/')
        ++i;
    const QByteArray tag = xml.mid(pos, i - pos);
    QList<QPair<QByteArray, QByteArray>> attributes;
    for (;;) {
        while (i < xml.size() && isBlank(xml.at(i)))
            ++i;
        if (i >= xml.size())
            return -1;
        if (xml.at(i) == '>' || xml.at(i) == '/')
            break;
        const int nameStart = i;
        while (i < xml.size() && xml.at(i) != '=' && !isBlank(xml.at(i)))
            ++i;
        const QByteArray name = xml.mid(nameStart, i - nameStart);
        if (i + 1 >= xml.size() || xml.at(i) != '=' || (xml.at(i + 1) != '"' && xml.at(i + 1) != '\''))
            return -1;
        const char quote = xml.at(i + 1);
        // Jumping to the matching quote lets a value contain '>', '/' or the other kind of quote
        // without ending the tag early.
        const int end = xml.indexOf(quote, i + 2);
        if (end < 0)
            return -1;
        attributes.append({name, xml.mid(nameStart, end + 1 - nameStart)});
        i = end + 1;
    }
    std::stable_sort(attributes.begin(), attributes.end(), [](const auto &a, const auto &b) {
        const int ra = rankOf(a.first), rb = rankOf(b.first);
        return ra != rb ? ra < rb : a.first < b.first;
    });
    // Nothing is appended to out before the whole tag has been read, so a return of -1 leaves it
    // untouched and the caller can copy the text instead.
    out += tag;
    for (const auto &a : qAsConst(attributes))
        out += ' ' + a.second;
    // The index is that of the closing '>' or '/', which the caller's loop then copies as ordinary
    // text.
    return i;
}

} // namespace

QByteArray withStableAttributeOrder(const QByteArray &xml)
{
    QByteArray out;
    out.reserve(xml.size());
    int pos = 0;
    while (pos < xml.size()) {
        const int lt = xml.indexOf('<', pos);
        if (lt < 0) {
            out += xml.mid(pos);
            break;
        }
        out += xml.mid(pos, lt - pos);
        // Comments, CDATA, processing instructions and declarations are
        // copied as they stand up to their own end.
        const struct {
            // The order matters: "<!" is also the start of the first two forms, and tried earlier
            // it would end a comment at its first '>'.
            const char *open, *close;
        } skips[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
        bool skipped = false;
        for (const auto &s : skips) {
            if (xml.mid(lt, int(qstrlen(s.open))) == s.open) {
                const int end = xml.indexOf(s.close, lt + int(qstrlen(s.open)));
                const int stop = end < 0 ? xml.size() : end + int(qstrlen(s.close));
                out += xml.mid(lt, stop - lt);
                pos = stop;
                skipped = true;
                break;
            }
        }
        if (skipped)
            continue;
        if (lt + 1 < xml.size() && isNameStart(xml.at(lt + 1))) {
            const int next = rewriteStartTag(xml, lt, out);
            if (next >= 0) {
                pos = next;
                continue;
            }
        }
        // End tags and tags that could not be rewritten land here; only the '<' is copied, and the
        // scan resumes right behind it.
        out += '<';
        pos = lt + 1;
    }
    return out;
}

QByteArray stableProjectXml(const QDomDocument &document)
{
    return withStableAttributeOrder(document.toByteArray(1));
}
