/*
 * Keeps string settings in one INI-style text file per application, addressed by section and key
 * without regard to ASCII case. Nothing is cached: a read parses the whole file again, and a save
 * parses it, changes or appends one entry, and writes the whole text back. Both hold one
 * process-wide mutex while they touch the file, so threads of this process take turns; other
 * processes are not held off.
 */
#include "serialterm/engine/snvusersettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "serialterm/engine/cloutputfile.h"
#include "serialterm/engine/snverror.h"

namespace snv {

namespace {

// Apartments of one process share the store files: one at a time reads or
// rewrites them.
std::mutex &storeMutex()
{
    // Created on first use and shared by all SnvUserSettings objects. It is not recursive, so code
    // holding it must call load() directly, as save() does, and not read().
    static std::mutex m;
    return m;
}

struct Entry {
    std::string section;
    std::string key;
    std::string value;
};

// Folds only a-z, byte by byte, so the result does not depend on the locale; bytes outside ASCII
// must match exactly.
bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Values may hold any byte; line ends and the escape itself are escaped.
std::string escape(const std::string &v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string &v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash before any other character is dropped and that character kept; a lone one at
        // the end of the value stays.
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char n = v[++i];
            out += n == 'r' ? '\r' : n == 'n' ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// A file that cannot be opened yields no entries, the same as an empty one.
std::vector<Entry> load(const std::string &path)
{
    std::vector<Entry> entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        // Accepts CRLF files. A value's own trailing CR survives because escape() stored it as
        // text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty())
            continue;
        entries.push_back({section, line.substr(0, eq), unescape(line.substr(eq + 1))});
    }
    return entries;
}

void makeFolders(const std::string &folder)
{
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
    for (size_t p = 1; p <= folder.size(); ++p) {
        if (p == folder.size() || folder[p] == '/') {
            const std::string part = folder.substr(0, p);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                throw SnvFileError("Cannot create '" + part + "': " + std::strerror(errno));
        }
    }
}

} // namespace

SnvUserSettings::SnvUserSettings(std::string folder) : m_folder(std::move(folder)) {}

std::string SnvUserSettings::filePath(const std::string &application) const
{
    std::string folder = m_folder;
    if (folder.empty()) {
        const char *xdg = getenv("XDG_CONFIG_HOME");
        const char *home = getenv("HOME");
        // An empty XDG_CONFIG_HOME counts as unset.
        folder = (xdg && *xdg) ? std::string(xdg) : std::string(home ? home : ".") + "/.config";
    }
    return folder + "/" + application + "/" + application + ".ini";
}

std::string SnvUserSettings::read(const std::string &application, const std::string &section, const std::string &key,
                                  const std::string &defaultValue) const
{
    std::lock_guard<std::mutex> lock(storeMutex());
    // The first match wins, and a stored empty value is returned as such, not replaced by the
    // default.
    for (const Entry &e : load(filePath(application)))
        if (sameName(e.section, section) && sameName(e.key, key))
            return e.value;
    return defaultValue;
}

void SnvUserSettings::save(const std::string &application, const std::string &section, const std::string &key,
                           const std::string &value) const
{
    const std::string path = filePath(application);
    // Held from load to close, so two saves in this process cannot overwrite each other's change.
    std::lock_guard<std::mutex> lock(storeMutex());
    std::vector<Entry> entries = load(path);
    bool found = false;
    for (Entry &e : entries) {
        if (sameName(e.section, section) && sameName(e.key, key)) {
            e.value = value;
            found = true;
        }
    }
    if (!found)
        entries.push_back({section, key, value});
    makeFolders(path.substr(0, path.rfind('/')));
    // Grouped by section, in the order sections first appear.
    std::vector<std::string> sections;
    for (const Entry &e : entries) {
        bool known = false;
        for (const std::string &s : sections)
            known = known || sameName(s, e.section);
        if (!known)
            sections.push_back(e.section);
    }
    std::string text;
    for (const std::string &s : sections) {
        // Sections differing only in case merge under the first spelling.
        text += "[" + s + "]\n";
        for (const Entry &e : entries)
            if (sameName(e.section, s))
                text += e.key + "=" + escape(e.value) + "\n";
    }
    ClOutputFile out;
    out.OpenFile(path, 3);
    out.WriteInFile(text);
    out.CloseFile();
}

} // namespace snv
