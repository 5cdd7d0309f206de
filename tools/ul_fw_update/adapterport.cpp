/*
 * Builds a descriptive text for a serial port from sysfs and decides by known words in it whether
 * an adapter is behind the port. A caller first turns the device path into the class folder's
 * name, then collects the text for that name, then tests it. Paths that do not resolve give empty
 * texts, which the test answers with false.
 */
#include "tools/ul_fw_update/adapterport.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace ulfwupdate {

namespace {

std::string realPath(const std::string &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// First line of a small attribute file, empty when there is none.
std::string attribute(const std::string &dir, const char *name)
{
    std::ifstream in(dir + "/" + name);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line.size() > 256 ? line.substr(0, 256) : line;
}

} // namespace

std::string ttyClassName(const std::string &devicePath)
{
    std::string path = realPath(devicePath);
    if (path.empty())
        return {};
    if (path.compare(0, 5, "/dev/") == 0)
        path.erase(0, 5);
    for (char &c : path) {
        if (c == '/')
            c = '!';
    }
    return path;
}

std::string ttyFriendlyName(const std::string &sysfsRoot, const std::string &name)
{
    const std::string device = realPath(sysfsRoot + "/class/tty/" + name + "/device");
    if (device.empty())
        return {};

    std::string text;
    // Skips a part the text already contains: after the product "Zomvar X", the maker "Zomvar"
    // adds nothing.
    auto add = [&text](const std::string &part) {
        if (part.empty() || text.find(part) != std::string::npos)
            return;
        if (!text.empty())
            text += ' ';
        text += part;
    };
    if (baseName(realPath(device + "/subsystem")) == "usb-serial")
        add("USB Serial Port (" + name + ")");
    // The interface and the USB device sit a few folders above the port.
    const std::string root = realPath(sysfsRoot);
    std::string dir = device;
    // Climbs from the port's folder, for example 1-1/1-1:1.0/ttyUSB0, through the interface folder
    // 1-1:1.0 to the device folder 1-1. It looks at four folders at most and stops at the sysfs
    // root.
    for (int level = 0; level < 4 && dir.size() > root.size(); ++level) {
        add(attribute(dir, "interface"));
        add(attribute(dir, "product"));
        add(attribute(dir, "manufacturer"));
        dir = dir.substr(0, dir.rfind('/'));
    }
    return text;
}

bool isAdapterFriendlyName(const std::string &friendlyName)
{
    for (const char *known : {"USB Serial Port", "Zomvar", "Ulvex CAN Channel"}) {
        if (friendlyName.find(known) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace ulfwupdate
