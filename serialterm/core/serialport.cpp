// Serial port functions: open, configure, read, write and close ports by
// number. Port n is COM<n+1> of the shared port map; the device is opened
// exclusively (flock) and always in raw mode.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/portmap.h"
#include "serialterm/core/svcorefn.h"

using namespace sio;

namespace {

int64_t monoMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct BaudCode {
    int baud;
    speed_t code;
};
const BaudCode kBauds[] = {
    { 50, B50 }, { 75, B75 }, { 110, B110 }, { 134, B134 }, { 150, B150 }, { 200, B200 },
    { 300, B300 }, { 600, B600 }, { 1200, B1200 }, { 1800, B1800 }, { 2400, B2400 },
    { 4800, B4800 }, { 9600, B9600 }, { 19200, B19200 }, { 38400, B38400 }, { 57600, B57600 },
    { 115200, B115200 }, { 230400, B230400 }, { 460800, B460800 }, { 500000, B500000 },
    { 576000, B576000 }, { 921600, B921600 }, { 1000000, B1000000 }, { 1152000, B1152000 },
    { 1500000, B1500000 }, { 2000000, B2000000 }, { 2500000, B2500000 }, { 3000000, B3000000 },
    { 3500000, B3500000 }, { 4000000, B4000000 },
};

bool speedCode(int baud, speed_t *code)
{
    for (const BaudCode &b : kBauds) {
        if (b.baud == baud) {
            *code = b.code;
            return true;
        }
    }
    return false;
}

int baudOf(speed_t code)
{
    for (const BaudCode &b : kBauds) {
        if (b.code == code)
            return b.baud;
    }
    return 0;
}

// No line discipline processing: bytes pass as they are, reads return at
// once with what has arrived.
void makeRaw(termios &t)
{
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC
                           | IMAXBEL);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// The kernel's own form of the terminal settings. glibc's tcsetattr reads
// the settings back and fails when a device dropped parity or character
// size, which a pseudo-terminal always does; here a device takes what it
// supports, as the serial drivers of the Windows world do.
struct KernelTermios {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
};

bool setTermios(int fd, const termios &t)
{
    KernelTermios k {};
    k.c_iflag = t.c_iflag;
    k.c_oflag = t.c_oflag;
    k.c_cflag = t.c_cflag;
    k.c_lflag = t.c_lflag;
    k.c_line = t.c_line;
    std::memcpy(k.c_cc, t.c_cc, sizeof k.c_cc);
    return ioctl(fd, TCSETS, &k) == 0;
}

void settingsFromTermios(const termios &t, LineSettings &s)
{
    s.baud = baudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        s.parity = 0;
    else if (t.c_cflag & CMSPAR)
        s.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        s.parity = (t.c_cflag & PARODD) ? 1 : 2;
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    s.parityCheck = (t.c_iflag & INPCK) != 0;
    s.ctsOutFlow = (t.c_cflag & CRTSCTS) != 0;
    s.xonXoffOut = (t.c_iflag & IXON) != 0;
    s.xonXoffIn = (t.c_iflag & IXOFF) != 0;
    s.xonChar = char(t.c_cc[VSTART]);
    s.xoffChar = char(t.c_cc[VSTOP]);
}

void setModemLine(int fd, int bit, bool on)
{
    int b = bit;
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &b); // a pseudo-terminal has no lines
}

// Writes the entry's settings copy to the device. False with errno set when
// the device refuses them.
bool writeSettings(PortEntry &e)
{
    const LineSettings &s = e.settings;
    termios t;
    if (tcgetattr(e.fd, &t) != 0)
        return false;
    makeRaw(t);
    if (s.baud != 0) {
        speed_t code;
        if (!speedCode(s.baud, &code)) {
            errno = EINVAL;
            return false;
        }
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
    }
    if (s.dataBits < 5 || s.dataBits > 8 || s.parity < 0 || s.parity > 4 || s.stopBits < 0
        || s.stopBits > 2) {
        errno = EINVAL;
        return false;
    }
    static const tcflag_t sizes[] = { CS5, CS6, CS7, CS8 };
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | sizes[s.dataBits - 5];
    t.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // One and a half stop bits exist only with 5 data bits, where the UART
    // gives them for the two-stop-bit setting.
    if (s.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (s.ctsOutFlow || s.rtsControl == LineSettings::Handshake)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~tcflag_t(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    if (s.parityCheck && s.parity != 0)
        t.c_iflag |= INPCK;
    if (s.xonXoffOut)
        t.c_iflag |= IXON;
    if (s.xonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(s.xonChar);
    t.c_cc[VSTOP] = cc_t(s.xoffChar);
    if (!setTermios(e.fd, t))
        return false;
    if (s.dtrControl == LineSettings::Disable || s.dtrControl == LineSettings::Enable)
        setModemLine(e.fd, TIOCM_DTR, s.dtrControl == LineSettings::Enable);
    if (s.rtsControl == LineSettings::Disable || s.rtsControl == LineSettings::Enable)
        setModemLine(e.fd, TIOCM_RTS, s.rtsControl == LineSettings::Enable);
    return true;
}

// Parity-error character and flow control, applied to the settings copy.
void applyErrorCharAndFlow(LineSettings &s, int parityErrorChar, int flowControl)
{
    if (parityErrorChar >= 1 && parityErrorChar <= 127) {
        s.parityCheck = true;
        s.errorReplace = true;
        s.errorChar = char(parityErrorChar);
    } else {
        s.parityCheck = false;
        s.errorReplace = false;
    }
    switch (flowControl) {
    case 1:
        s.ctsOutFlow = true;
        s.rtsControl = LineSettings::Handshake;
        s.xonXoffIn = s.xonXoffOut = false;
        break;
    case 2:
        s.ctsOutFlow = false;
        s.rtsControl = LineSettings::Disable;
        s.xonXoffIn = s.xonXoffOut = true;
        break;
    case 3:
        s.ctsOutFlow = false;
        s.rtsControl = LineSettings::Toggle;
        s.xonXoffIn = s.xonXoffOut = false;
        break;
    default:
        s.ctsOutFlow = false;
        s.rtsControl = LineSettings::Disable;
        s.xonXoffIn = s.xonXoffOut = false;
        break;
    }
}

void storeError(int err)
{
    core().lastSystemError = err;
}

// Moves a write in progress on; ioLock held.
void progressWriteLocked(PortEntry &e)
{
    if (e.writeState != 2)
        return;
    while (e.pendingOffset < e.pendingWrite.size()) {
        const ssize_t n = ::write(e.fd, e.pendingWrite.data() + e.pendingOffset,
                                  e.pendingWrite.size() - e.pendingOffset);
        if (n > 0) {
            e.pendingOffset += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        e.writeState = -13;
        e.pendingWrite.clear();
        e.pendingOffset = 0;
        return;
    }
    e.writeState = 3;
    e.pendingWrite.clear();
    e.pendingOffset = 0;
}

int pendingBytesLocked(const PortEntry &e)
{
    return e.writeState == 2 ? int(e.pendingWrite.size() - e.pendingOffset) : 0;
}

// Starts a write of the bytes: 1 started, -100 previous write pending,
// -13 failed.
int startWrite(PortEntry &e, const char *bytes, int count)
{
    std::lock_guard<std::mutex> g(e.ioLock);
    progressWriteLocked(e);
    if (e.writeState == 2)
        return SIO_TIMEOUT;
    e.pendingWrite.assign(reinterpret_cast<const uint8_t *>(bytes),
                          reinterpret_cast<const uint8_t *>(bytes) + count);
    e.pendingOffset = 0;
    e.writeState = 2;
    progressWriteLocked(e);
    return e.writeState == -13 ? SIO_IO_ERROR : 1;
}

PortEntry *openEntry(int port, int *result)
{
    if (!validPort(port)) {
        *result = SIO_BAD_PORT;
        return nullptr;
    }
    PortEntry &e = core().ports[port];
    if (e.fd < 0) {
        *result = SIO_PORT_CLOSED;
        return nullptr;
    }
    return &e;
}

#define OPEN_ENTRY_OR_RETURN(port)                                                                  \
    int rc_ = 0;                                                                                    \
    PortEntry *ep_ = openEntry(port, &rc_);                                                         \
    if (!ep_)                                                                                       \
        return rc_;                                                                                 \
    PortEntry &e = *ep_;

int modemBit(int port, int bit)
{
    OPEN_ENTRY_OR_RETURN(port)
    const int status = e.watchModem ? e.modemStatus.load() : port::readModemStatus(e);
    return status & bit;
}

int modemCommand(int port, int cmd, int shadowBit, int line, bool dtr)
{
    OPEN_ENTRY_OR_RETURN(port)
    switch (cmd & 0xFF) {
    case 'S':
    case 'C': {
        const bool on = (cmd & 0xFF) == 'S';
        int &control = dtr ? e.settings.dtrControl : e.settings.rtsControl;
        control = on ? LineSettings::Enable : LineSettings::Disable;
        if (on)
            e.lineShadow |= shadowBit;
        else
            e.lineShadow &= ~shadowBit;
        int b = line;
        return ioctl(e.fd, on ? TIOCMBIS : TIOCMBIC, &b) == 0 ? 1 : 0;
    }
    case 'R':
        return e.lineShadow & shadowBit;
    default:
        return SIO_BAD_ARGUMENT;
    }
}

} // namespace

namespace sio::port {

bool errorQuery(PortEntry &e, int *errors)
{
    int err = e.injectedErrors.exchange(0);
    serial_icounter_struct ic {};
    std::lock_guard<std::mutex> g(e.ioLock);
    progressWriteLocked(e);
    int in = 0;
    if (ioctl(e.fd, TIOCINQ, &in) != 0)
        return false;
    int out = 0;
    if (ioctl(e.fd, TIOCOUTQ, &out) != 0)
        out = 0;
    e.inQueue = in;
    e.outQueue = out + pendingBytesLocked(e);
    // Serial drivers count line errors; the difference since the last query
    // is what happened in between.
    if (ioctl(e.fd, TIOCGICOUNT, &ic) == 0) {
        const int now[5] = { ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun };
        if (e.haveCounts) {
            if (now[0] != e.counts[0])
                err |= kFlagFraming;
            if (now[1] != e.counts[1])
                err |= kFlagOverrun;
            if (now[2] != e.counts[2])
                err |= kFlagParity;
            if (now[3] != e.counts[3])
                err |= kFlagBreak;
            if (now[4] != e.counts[4])
                err |= kFlagRxOverflow;
        }
        std::copy(now, now + 5, e.counts);
        e.haveCounts = true;
    }
    e.lastLineErrors = err;
    if (errors)
        *errors = err;
    return true;
}

int outputBytes(PortEntry &e)
{
    std::lock_guard<std::mutex> g(e.ioLock);
    progressWriteLocked(e);
    int out = 0;
    if (ioctl(e.fd, TIOCOUTQ, &out) != 0)
        out = 0;
    e.outQueue = out + pendingBytesLocked(e);
    return e.outQueue;
}

int readModemStatus(PortEntry &e)
{
    const int forced = e.modemOverride.load();
    if (forced >= 0)
        return forced & 0xF0;
    int lines = 0;
    if (ioctl(e.fd, TIOCMGET, &lines) != 0)
        return 0;
    int s = 0;
    if (lines & TIOCM_CTS)
        s |= 0x10;
    if (lines & TIOCM_DSR)
        s |= 0x20;
    if (lines & TIOCM_RNG)
        s |= 0x40;
    if (lines & TIOCM_CAR)
        s |= 0x80;
    return s;
}

int readSome(PortEntry &e, char *buf, int count)
{
    for (;;) {
        const ssize_t n = ::read(e.fd, buf, size_t(count));
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return SIO_IO_ERROR;
    }
}

void wake(PortEntry &e)
{
    std::lock_guard<std::mutex> g(e.ioLock);
    if (e.wakeFd >= 0) {
        const uint64_t one = 1;
        ssize_t r = ::write(e.wakeFd, &one, sizeof one);
        (void)r;
    }
}

} // namespace sio::port

extern "C" {

int SioResetExt(int port, int rxQueueSize, int txQueueSize, int baud, int parity, int stopBits,
                int dataBits, int parityErrorChar, int flowControl)
{
    rxQueueSize = std::min(rxQueueSize, 4096);
    txQueueSize = std::min(txQueueSize, 4096);
    if (!validPort(port))
        return SIO_BAD_PORT;
    CoreLibrary &lib = core();
    PortEntry &e = lib.ports[port];
    // The device is not shared: a second open fails and leaves the open
    // port as it was.
    if (e.fd >= 0) {
        storeError(EBUSY);
        return SIO_SYSTEM_ERROR;
    }
    const std::string path = comPortPath(port + 1);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(fd);
        storeError(err);
        return SIO_SYSTEM_ERROR;
    }
    e.fd = fd;
    e.dataMask = 0xFF;
    e.rxQueueSize = rxQueueSize;
    e.txQueueSize = txQueueSize;
    e.haveSaved = false;
    e.haveCounts = false;
    e.pushedBack = 0;
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        e.pendingWrite.clear();
        e.pendingOffset = 0;
        e.writeState = 3;
        e.inQueue = 0;
        e.outQueue = 0;
    }
    if (tcflush(fd, TCIOFLUSH) != 0) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        e.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (e.wakeFd < 0)
            return SIO_IO_ERROR;
    }
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    e.savedTermios = t;
    e.haveSaved = true;
    makeRaw(t);
    if (!setTermios(fd, t)) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    if (baud != 0) {
        LineSettings &s = e.settings;
        s = LineSettings();
        settingsFromTermios(t, s);
        s.binary = true;
        s.parityCheck = true;
        s.errorReplace = true;
        s.errorChar = '?';
        s.nullStrip = false;
        s.ctsOutFlow = false;
        s.dsrOutFlow = false;
        s.dsrSensitivity = false;
        s.xonXoffIn = s.xonXoffOut = false;
        s.txContinueOnXoff = true;
        s.abortOnError = false;
        s.xonChar = 17;
        s.xoffChar = 19;
        s.xonLimit = s.xoffLimit = rxQueueSize > 512 ? 128 : rxQueueSize / 4;
        s.baud = baud;
        s.parity = parity;
        s.stopBits = stopBits;
        s.dataBits = dataBits;
        e.dataMask = (dataBits >= 1 && dataBits <= 8) ? (1 << dataBits) - 1 : 0xFF;
        applyErrorCharAndFlow(s, parityErrorChar, flowControl);
        // Both lines off after opening, whatever the flow control.
        s.rtsControl = LineSettings::Disable;
        s.dtrControl = LineSettings::Disable;
        if (!writeSettings(e)) {
            storeError(errno);
            return SIO_SYSTEM_ERROR;
        }
        sleepMs(60);
    }
    port::errorQuery(e, nullptr);
    e.portNumber = port;
    return SIO_OK;
}

int SioParmsExt(int port, int parity, int stopBits, int dataBits, int parityErrorChar,
                int flowControl)
{
    OPEN_ENTRY_OR_RETURN(port)
    LineSettings &s = e.settings;
    s.parity = parity;
    s.stopBits = stopBits;
    s.dataBits = dataBits;
    e.dataMask = (dataBits >= 1 && dataBits <= 8) ? (1 << dataBits) - 1 : 0xFF;
    applyErrorCharAndFlow(s, parityErrorChar, flowControl);
    if (!writeSettings(e)) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    return SIO_OK;
}

int SioBaud(int port, int baud)
{
    OPEN_ENTRY_OR_RETURN(port)
    e.settings.baud = baud;
    return writeSettings(e) ? 1 : 0;
}

int SioDone(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    libInitQueueing(port, -1, 0, 0);
    tcflush(e.fd, TCIOFLUSH);
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        e.pendingWrite.clear();
        e.pendingOffset = 0;
        e.writeState = 3;
    }
    sleepMs(60);
    if (e.haveSaved)
        setTermios(e.fd, e.savedTermios);
    const int fd = e.fd.exchange(-1);
    e.watchModem = false;
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        if (e.wakeFd >= 0) {
            ::close(e.wakeFd);
            e.wakeFd = -1;
        }
    }
    return ::close(fd) == 0 ? 1 : 0;
}

int SioPutc(int port, int ch)
{
    OPEN_ENTRY_OR_RETURN(port)
    const char c = char(ch);
    const int r = startWrite(e, &c, 1);
    if (r != 1)
        return r;
    const int64_t deadline = monoMs() + 10000;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(e.ioLock);
            progressWriteLocked(e);
            if (e.writeState == 3)
                return 1;
            if (e.writeState != 2)
                return SIO_TIMEOUT;
        }
        const int64_t left = deadline - monoMs();
        if (left <= 0)
            return SIO_TIMEOUT;
        pollfd p { e.fd, POLLOUT, 0 };
        poll(&p, 1, int(std::min<int64_t>(left, 100)));
    }
}

int SioPuts(int port, const char *bytes, int count)
{
    OPEN_ENTRY_OR_RETURN(port)
    if (!bytes || count <= 0)
        return SIO_BAD_ARGUMENT;
    return startWrite(e, bytes, count);
}

int SioGetc(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    const int pb = e.pushedBack.exchange(0);
    if (pb != 0)
        return pb;
    port::errorQuery(e, nullptr);
    char c;
    const int n = port::readSome(e, &c, 1);
    if (n < 0)
        return n;
    if (n == 0)
        return SIO_TIMEOUT;
    return int(uint8_t(c)) & e.dataMask;
}

int SioGets(int port, char *buffer, int count)
{
    OPEN_ENTRY_OR_RETURN(port)
    if (!buffer || count <= 0)
        return SIO_BAD_ARGUMENT;
    const int pb = e.pushedBack.exchange(0);
    if (pb != 0) {
        buffer[0] = char(pb);
        return 1;
    }
    port::errorQuery(e, nullptr);
    return port::readSome(e, buffer, count);
}

int SioUnGetc(int port, int ch)
{
    OPEN_ENTRY_OR_RETURN(port)
    e.pushedBack = ch & 0xFF;
    return 0;
}

int SioDTR(int port, int cmd)
{
    return modemCommand(port, cmd, 1, TIOCM_DTR, true);
}

int SioRTS(int port, int cmd)
{
    return modemCommand(port, cmd, 2, TIOCM_RTS, false);
}

int SioCTS(int port) { return modemBit(port, 0x10); }
int SioDSR(int port) { return modemBit(port, 0x20); }
int SioRI(int port) { return modemBit(port, 0x40); }
int SioDCD(int port) { return modemBit(port, 0x80); }

int SioBrkSig(int port, int cmd)
{
    OPEN_ENTRY_OR_RETURN(port)
    switch (cmd & 0xFF) {
    case 'A':
        return ioctl(e.fd, TIOCSBRK) == 0 ? 1 : 0;
    case 'C':
        return ioctl(e.fd, TIOCCBRK) == 0 ? 1 : 0;
    case 'D': {
        int errors = 0;
        port::errorQuery(e, &errors);
        return errors & kFlagBreak;
    }
    default:
        return SIO_BAD_ARGUMENT;
    }
}

int SioTxClear(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    std::lock_guard<std::mutex> g(e.ioLock);
    tcflush(e.fd, TCOFLUSH);
    e.pendingWrite.clear();
    e.pendingOffset = 0;
    e.writeState = 3;
    return 0;
}

int SioRxClear(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    tcflush(e.fd, TCIFLUSH);
    e.pushedBack = 0;
    return 0;
}

int SioTxQue(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    if (!port::errorQuery(e, nullptr))
        return 0;
    return e.outQueue;
}

int SioRxQue(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    if (!port::errorQuery(e, nullptr))
        return 0;
    std::lock_guard<std::mutex> g(e.ioLock);
    return e.inQueue;
}

int SioStatus(int port, int mask)
{
    OPEN_ENTRY_OR_RETURN(port)
    int errors = 0;
    if (!port::errorQuery(e, &errors))
        return -1;
    return errors & mask;
}

int SioWinError(char *buffer, int size)
{
    const int err = core().lastSystemError;
    std::string text;
    if (err == ENOENT)
        text = "The system cannot find the port specified.\r\n";
    else
        text = std::string(strerror(err)) + ".\r\n";
    if (size > 0 && buffer) {
        const size_t n = std::min(text.size(), size_t(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    } else if (size == 0) {
        // No message box from a library without a user interface: the text
        // goes to the error stream.
        std::fprintf(stderr, "SioWinError: %s", text.c_str());
    }
    return err;
}

} // extern "C"
