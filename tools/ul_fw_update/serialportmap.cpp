/*
 * Turns a port name into a device path by trying a link in the port folder first, then the COM
 * numbering, then the name itself. It does not open the device.
 */
#include "tools/ul_fw_update/serialportmap.h"

#include <cctype>
#include <cstdlib>
#include <sys/stat.h>

namespace ulfwupdate {

namespace {

std::string envText(const char *name)
{
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// "COM" and a port number from 1 on, the number itself; 0 for other names.
unsigned long comPortNumber(const std::string &name)
{
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0)
        return 0;
    unsigned long n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        // Checking n before the multiplication keeps it from overflowing: 100000 may still take
        // one more digit, anything larger gives 0.
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > 100000)
            return 0;
        n = n * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return n;
}

} // namespace

std::string serialPortFolder()
{
    std::string dir = envText("TORKWIN_SERIAL_DIR");
    if (!dir.empty())
        return dir;
    std::string config = envText("XDG_CONFIG_HOME");
    if (config.empty())
        config = envText("HOME") + "/.config";
    return config + "/Torkwin/ports";
}

std::string serialPortDevicePath(const std::string &port)
{
    std::string name = port;
    if (name.compare(0, 4, "\\\\.\\") == 0)
        name.erase(0, 4);
    if (name.empty() || name.find('/') != std::string::npos)
        return name;

    const std::string link = serialPortFolder() + "/" + name;
    struct stat st;
    // lstat looks at the link itself, so a link whose device is unplugged is still chosen rather
    // than falling through to a ttyS port.
    if (lstat(link.c_str(), &st) == 0)
        return link;
    // COM3 gives /dev/ttyS2; COM0 yields 0 and is returned unchanged.
    if (unsigned long n = comPortNumber(name))
        return "/dev/ttyS" + std::to_string(n - 1);
    return name;
}

} // namespace ulfwupdate
