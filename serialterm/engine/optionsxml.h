#pragma once
// The small XML dialect of the options file: elements without attributes,
// found by name on the outermost level of a text, values without escaping.
#include <functional>
#include <string>

namespace snv {
namespace OptionsXml {

// The content of the first outermost element called name; false when there
// is none or an element before it (or it) has no end.
bool lookupElement(const std::string &text, const std::string &name, std::string &content);
// Calls fn with the name and content of every outermost element of text in
// order, up to the first that has no end.
void forEachElement(const std::string &text, const std::function<void(const std::string &, const std::string &)> &fn);
// Cuts the element called name (and one CR LF right after it) out of text
// and gives its content; the empty text when there is none.
std::string takeOutElement(std::string &text, const std::string &name);
// "<name>content</name>" and CR LF.
std::string element(const std::string &name, const std::string &content);

} // namespace OptionsXml
} // namespace snv
