// The kernel's termios2 record cannot share a file with <termios.h>.
#include "ptyspeed.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

unsigned terminalSpeed(const std::string &devicePath)
{
    const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct termios2 t {};
    const bool ok = ::ioctl(fd, TCGETS2, &t) == 0;
    ::close(fd);
    return ok ? t.c_ospeed : 0;
}
