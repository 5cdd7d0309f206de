#include "serialterm/core/linespeed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace sio {

namespace {

struct SpeedCode {
    unsigned baud;
    unsigned code;
};
const SpeedCode kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

unsigned speedCode(unsigned baud)
{
    for (const SpeedCode &s : kSpeedCodes) {
        if (s.baud == baud)
            return s.code;
    }
    return BOTHER;
}

// A UART still understands a peer whose rate differs by a few per cent;
// beyond that the driver has chosen something else than was asked for.
bool closeEnough(unsigned actual, unsigned wanted)
{
    const unsigned long long diff = actual > wanted ? actual - wanted : wanted - actual;
    return diff * 100 <= static_cast<unsigned long long>(wanted) * 3;
}

} // namespace

bool setLineSpeed(int fd, unsigned baud)
{
    if (baud == 0) {
        errno = EINVAL;
        return false;
    }
    struct termios2 before;
    if (ioctl(fd, TCGETS2, &before) != 0)
        return false;
    struct termios2 t = before;
    const unsigned code = speedCode(baud);
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return false;
    // Drivers do not refuse a rate, they pick the nearest they can make
    // (or fall back to a default) and report it.
    struct termios2 now;
    if (ioctl(fd, TCGETS2, &now) != 0)
        return false;
    if (!closeEnough(now.c_ospeed, baud)) {
        ioctl(fd, TCSETS2, &before);
        errno = EINVAL;
        return false;
    }
    return true;
}

unsigned lineSpeed(int fd)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

} // namespace sio
