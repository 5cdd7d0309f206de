/*
 * Finds out which COM numbers from 1 to 256 have a port behind them and describes them as text. A
 * number is served by its entry in the port folder or, when there is no such entry, by the UART
 * ttyS of the number minus one as sysfs reports it. The list made this way is parsed back into a
 * table with one slot per number, which puts it in numeric order. The sysfs root is shared under a
 * lock and can be replaced.
 */
#include "serialterm/engine/modportenumeration.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "serialterm/core/portmap.h"
#include "serialterm/engine/common_function.h"

namespace snv {
namespace modPortEnumeration {

namespace {

std::mutex g_rootLock;
std::string g_sysfsRoot;

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// lstat looks at the link itself, so a dangling link counts here but not in exists().
bool entryExists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string firstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::string();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::string realPath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::string();
    return buffer;
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without a port folder the path is empty, which the callers take as no entry for any number.
std::string linkPath(int n)
{
    const std::string folder = sio::serialPortFolder();
    return folder.empty() ? std::string() : folder + "/COM" + std::to_string(n);
}

// A UART answers behind ttyS<index> (the serial driver reports its type;
// 0 means no port at that address).
bool uartPresent(int index)
{
    const std::string type = firstLine(sysfsRoot() + "/class/tty/ttyS" + std::to_string(index) + "/type");
    double v = 0;
    return Common_Function::wholeNumber(type, v) && v != 0;
}

// Product (else maker) of the USB device a tty belongs to; empty for other
// devices.
std::string usbDescription(const std::string &ttyName)
{
    const std::string root = sysfsRoot();
    std::string dir = root + "/class/tty/" + ttyName + "/device";
    const std::string resolved = realPath(dir);
    if (!resolved.empty())
        dir = resolved;
    // The device path was resolved through its links, so the root it is measured against is
    // resolved as well.
    const std::string stop = realPath(root).empty() ? root : realPath(root);
    // The device node sits below its interface, which sits below the USB
    // device that carries the product and maker texts.
    for (int level = 0; level < 6 && dir.size() > stop.size(); ++level) {
        const std::string product = firstLine(dir + "/product");
        if (!product.empty())
            return product;
        const std::string maker = firstLine(dir + "/manufacturer");
        if (!maker.empty())
            return maker;
        // Going up one folder at a time, a path ending in "1-2/1-2:1.0/ttyUSB0" reaches the USB
        // device "1-2" on the third round.
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        dir.erase(slash);
    }
    return std::string();
}

std::string linkDescription(const std::string &link)
{
    const std::string target = realPath(link);
    std::string device = target;
    // "/dev/pts/3" is shown as "pts/3", while the USB lookup below uses the last part only.
    if (device.compare(0, 5, "/dev/") == 0)
        device.erase(0, 5);
    else
        device = baseName(device);
    const std::string usb = usbDescription(baseName(target));
    return usb.empty() ? device : device + " - " + usb;
}

} // namespace

void setSysfsRoot(const std::string &root)
{
    std::lock_guard<std::mutex> g(g_rootLock);
    g_sysfsRoot = root;
}

std::string sysfsRoot()
{
    std::lock_guard<std::mutex> g(g_rootLock);
    return g_sysfsRoot.empty() ? std::string("/sys") : g_sysfsRoot;
}

bool isPortAvailable(int portNumber)
{
    if (portNumber < 1 || portNumber > 256)
        return false;
    const std::string link = linkPath(portNumber);
    // The port map takes an entry of the port folder even when it dangles.
    if (!link.empty() && entryExists(link))
        return exists(link);
    // Reached only without an entry in the port folder: a dangling COM1 makes port 1 unavailable
    // even if ttyS0 has a UART.
    return uartPresent(portNumber - 1);
}

std::string enumeratePorts()
{
    std::string list;
    // Mapped ports come first and bare UARTs second. The two conditions exclude each other, so no
    // number is listed twice, and a dangling entry appears in neither pass.
    for (int n = 1; n <= 256; ++n) {
        const std::string link = linkPath(n);
        if (!link.empty() && entryExists(link) && exists(link))
            list += "COM" + std::to_string(n) + "  (" + linkDescription(link) + ")\r\n";
    }
    for (int n = 1; n <= 256; ++n) {
        const std::string link = linkPath(n);
        if ((link.empty() || !entryExists(link)) && uartPresent(n - 1))
            list += "COM" + std::to_string(n) + "  (ttyS" + std::to_string(n - 1) + ")\r\n";
    }
    return list;
}

void portListToTable(const std::string &portList, PortTable &table)
{
    for (std::string &slot : table)
        slot.clear();
    size_t begin = 0;
    while (begin <= portList.size()) {
        size_t end = portList.find("\r\n", begin);
        if (end == std::string::npos)
            end = portList.size();
        std::string line = portList.substr(begin, end - begin);
        // Without a closing line break this goes past the end of the list and finishes the loop.
        // After a closing one, a last empty line is read and skipped for lack of "COM".
        begin = end + 2;
        for (size_t p = 0; (p = line.find("(Standard ", p)) != std::string::npos; ++p)
            line.replace(p, 10, "(");
        const size_t com = line.find("COM");
        if (com == std::string::npos)
            continue;
        // The search starts one character after "COM", so at least one character stands for the
        // number. In "COM12  (ttyS11)" the blank is at 5 and the number is the two characters from
        // 3.
        const size_t blank = line.find(' ', com + 4);
        if (blank == std::string::npos)
            continue;
        double v = 0;
        if (!Common_Function::wholeNumber(line.substr(com + 3, blank - com - 3), v) || v < 1 || v > 256)
            continue;
        // COM256 goes to slot 255. A later line with the same number replaces the earlier one.
        table[size_t(v) - 1] = line;
    }
}

std::string portListText()
{
    PortTable table;
    portListToTable(enumeratePorts(), table);
    std::string text;
    for (const std::string &slot : table)
        if (!slot.empty())
            text += slot + "\r\n";
    return text;
}

} // namespace modPortEnumeration
} // namespace snv
