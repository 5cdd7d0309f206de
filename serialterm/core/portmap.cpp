/*
 * Turns port and pipe names of the Windows world into local paths, reading the environment anew on
 * each call, so a changed variable or link takes effect at the next lookup. Port text is parsed to
 * a number, which goes through the port folder and then the ttyS fallback. Pipe names lose their
 * prefix and are placed in the pipe folder. Nothing is opened or created here.
 */
#include "serialterm/core/portmap.h"

#include <cctype>
#include <cstdlib>
#include <sys/stat.h>

namespace sio {

namespace {
std::string envValue(const char *name)
{
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The digits after "COM", or 0 when the text is not a COM name.
int comNumberOf(const std::string &name)
{
    // One to five digits may follow "COM", so the number stays at or below 99999 and cannot
    // overflow; the three index reads below are in range too.
    if (name.size() < 4 || name.size() > 8)
        return 0;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C'
        || std::toupper(static_cast<unsigned char>(name[1])) != 'O'
        || std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}
} // namespace

std::string serialPortFolder()
{
    std::string dir = envValue("TORKWIN_SERIAL_DIR");
    if (!dir.empty())
        return dir;
    std::string config = envValue("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = envValue("HOME");
        if (home.empty())
            return std::string();
        config = home + "/.config";
    }
    return config + "/Torkwin/ports";
}

std::string comPortPath(int comNumber)
{
    if (comNumber < 1)
        return std::string();
    const std::string folder = serialPortFolder();
    if (!folder.empty()) {
        const std::string link = folder + "/COM" + std::to_string(comNumber);
        struct stat st;
        // lstat looks at the link itself, so a link whose device is unplugged still wins over the
        // ttyS fallback.
        if (::lstat(link.c_str(), &st) == 0)
            return link;
    }
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

std::string serialPortPath(const std::string &name)
{
    // "COM0" also yields 0 and so comes back unchanged, as a path.
    const int n = comNumberOf(name);
    if (n > 0)
        return comPortPath(n);
    return name;
}

std::string pipeFolder()
{
    std::string dir = envValue("TORKWIN_PIPE_DIR");
    if (dir.empty())
        dir = envValue("XDG_RUNTIME_DIR");
    if (dir.empty())
        dir = "/tmp";
    return dir;
}

std::string pipeSocketPath(const std::string &pipeName)
{
    static const char kPrefix[] = "\\\\.\\pipe\\";
    const size_t prefixLen = sizeof kPrefix - 1;
    std::string name = pipeName;
    if (name.size() >= prefixLen) {
        bool match = true;
        for (size_t i = 0; i < prefixLen && match; ++i) {
            // Slashes count as backslashes, so "//./PIPE/abc" matches as well and gives "abc" in
            // the pipe folder. That is why this test precedes the one for absolute paths.
            const char a = name[i] == '/' ? '\\' : name[i];
            match = std::tolower(static_cast<unsigned char>(a)) == kPrefix[i];
        }
        if (match)
            return pipeFolder() + "/" + name.substr(prefixLen);
    }
    if (!name.empty() && name[0] == '/')
        return name;
    return pipeFolder() + "/" + name;
}

} // namespace sio
