/*
 * Finds, cuts out and writes named elements in a text by position, without building a tree.
 * openingTag and closingTag together delimit one element, and the search functions step from the
 * end of one outermost element to the next, so a name nested deeper is never matched.
 */
#include "serialterm/engine/optionsxml.h"

namespace snv {
namespace OptionsXml {

namespace {

// Bounds the recursion of closingTag, and with it the stack used for a deeply nested text.
constexpr int kMaxNesting = 20;

struct Element {
    size_t begin = 0; // its "<"
    std::string name;
    size_t contentBegin = 0; // after the opening tag's ">"
    size_t contentEnd = 0; // the closing tag's "<"
    size_t end = 0; // after the closing tag's ">"
};

// Rule 1: the opening tag at or after from.
bool openingTag(const std::string &text, size_t from, Element &e)
{
    size_t lt = text.find('<', from);
    while (lt != std::string::npos) {
        // Closing tags are passed over; a "<" as the last character opens nothing.
        if (lt + 1 < text.size() && text[lt + 1] != '/')
            break;
        if (lt + 1 >= text.size())
            return false;
        lt = text.find('<', lt + 1);
    }
    if (lt == std::string::npos)
        return false;
    const size_t gt = text.find('>', lt + 1);
    if (gt == std::string::npos)
        return false;
    e.begin = lt;
    e.name = text.substr(lt + 1, gt - lt - 1);
    e.contentBegin = gt + 1;
    return true;
}

// Rule 2: the closing tag of e, skipping nested elements.
bool closingTag(const std::string &text, Element &e, int depth)
{
    if (depth > kMaxNesting)
        return false;
    const std::string closing = "</" + e.name + ">";
    size_t p = e.contentBegin;
    for (;;) {
        const size_t lt = text.find('<', p);
        if (lt == std::string::npos)
            return false;
        if (text.compare(lt, closing.size(), closing) == 0) {
            e.contentEnd = lt;
            e.end = lt + closing.size();
            return true;
        }
        // A "<" that is not the expected closing tag must open a nested element right there; a
        // stray closing tag fails the whole element. In "<a>1<b>2</b></a>" the nested b spans 4 to
        // 12, the search goes on at 12, and a gets contentEnd 12 and end 16.
        Element nested;
        if (!openingTag(text, lt, nested) || nested.begin != lt)
            return false;
        if (!closingTag(text, nested, depth + 1))
            return false;
        p = nested.end;
    }
}

bool find(const std::string &text, const std::string &name, Element &found)
{
    size_t pos = 0;
    for (;;) {
        Element e;
        if (!openingTag(text, pos, e) || !closingTag(text, e, 0))
            return false;
        if (e.name == name) {
            found = e;
            return true;
        }
        pos = e.end;
        if (text.compare(pos, 2, "\r\n") == 0)
            pos += 2;
    }
}

} // namespace

bool lookupElement(const std::string &text, const std::string &name, std::string &content)
{
    Element e;
    // content is left untouched when nothing is found.
    if (!find(text, name, e))
        return false;
    content = text.substr(e.contentBegin, e.contentEnd - e.contentBegin);
    return true;
}

void forEachElement(const std::string &text, const std::function<void(const std::string &, const std::string &)> &fn)
{
    size_t pos = 0;
    for (;;) {
        Element e;
        if (!openingTag(text, pos, e) || !closingTag(text, e, 0))
            return;
        // fn gets copies, but must not change text itself, as the search goes on from positions in
        // it.
        fn(e.name, text.substr(e.contentBegin, e.contentEnd - e.contentBegin));
        pos = e.end;
        if (text.compare(pos, 2, "\r\n") == 0)
            pos += 2;
    }
}

std::string takeOutElement(std::string &text, const std::string &name)
{
    Element e;
    if (!find(text, name, e))
        return std::string();
    std::string content = text.substr(e.contentBegin, e.contentEnd - e.contentBegin);
    size_t end = e.end;
    // Also taking the CR LF that element() appends means that cutting out and adding again leaves
    // no empty lines behind.
    if (text.compare(end, 2, "\r\n") == 0)
        end += 2;
    text.erase(e.begin, end - e.begin);
    return content;
}

std::string element(const std::string &name, const std::string &content)
{
    return "<" + name + ">" + content + "</" + name + ">\r\n";
}

} // namespace OptionsXml
} // namespace snv
