// Serial port functions: open, configure, read, write and close ports by
// number. Port n is COM<n+1> of the shared port map; the device is opened
// exclusively (flock and TIOCEXCL) and always in raw mode. A write the
// device cannot take at once goes on in the background; a device that
// hangs up (unplugged) makes reads fail instead of reading as idle.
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
#include <unistd.h>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/linespeed.h"
#include "serialterm/core/portmap.h"
#include "serialterm/core/svcorefn.h"

using namespace sio;

namespace {

// No line discipline processing: bytes pass as they are, reads return at
// once with what has arrived.
void makeRaw(termios &t)
{
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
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
    KernelTermios k{};
    k.c_iflag = t.c_iflag;
    k.c_oflag = t.c_oflag;
    k.c_cflag = t.c_cflag;
    k.c_lflag = t.c_lflag;
    k.c_line = t.c_line;
    std::memcpy(k.c_cc, t.c_cc, sizeof k.c_cc);
    return ioctl(fd, TCSETS, &k) == 0;
}

void settingsFromTermios(int fd, const termios &t, LineSettings &s)
{
    s.baud = int(lineSpeed(fd));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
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

void seamLog(PortEntry &e, const std::string &what)
{
    if (!e.logIo)
        return;
    std::lock_guard<std::mutex> g(e.ioLogLock);
    e.ioLog.push_back(what);
}

bool setModemLine(PortEntry &e, int bit, bool on)
{
    int b = bit;
    const bool ok = ioctl(e.fd, on ? TIOCMBIS : TIOCMBIC, &b) == 0; // a pseudo-terminal has no lines
    seamLog(e, std::string(bit == TIOCM_RTS ? "RTS " : "DTR ") + (on ? "1" : "0"));
    return ok;
}

// The device's output has left the line: nothing queued in the driver and,
// where the UART tells, its shift register empty. ioLock held.
bool outputDrainedLocked(PortEntry &e)
{
    int out = 0;
    if (ioctl(e.fd, TIOCOUTQ, &out) == 0 && out > 0)
        return false;
    int lsr = 0;
    if (ioctl(e.fd, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT))
        return false;
    return true;
}

// RTS toggle on or off. The kernel's RS-485 mode raises RTS for sending
// where the driver offers it; elsewhere the library raises RTS before each
// write and the flusher drops it once the output has drained. ioLock held.
void applyRtsToggleLocked(PortEntry &e, bool toggle)
{
    if (!toggle) {
        if (e.rs485Active)
            ioctl(e.fd, TIOCSRS485, &e.savedRs485);
        e.rs485Active = false;
        e.softToggle = false;
        e.rtsRaised = false;
        return;
    }
    if (!e.rs485Active && !e.softToggle) {
        serial_rs485 found{};
        if (ioctl(e.fd, TIOCGRS485, &found) == 0) {
            serial_rs485 conf = found;
            conf.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            conf.flags &= ~uint32_t(SER_RS485_RTS_AFTER_SEND);
            conf.delay_rts_before_send = 0;
            conf.delay_rts_after_send = 0;
            if (ioctl(e.fd, TIOCSRS485, &conf) == 0) {
                e.savedRs485 = found;
                e.rs485Active = true;
            }
        }
        e.softToggle = !e.rs485Active;
    }
    if (e.softToggle && !e.rtsRaised)
        setModemLine(e, TIOCM_RTS, false);
}

// The device's side of a speed change; the test seam stands for a device
// that cannot make rates above its limit.
bool applySpeed(PortEntry &e, int baud)
{
    const unsigned limit = e.speedLimit;
    if (baud <= 0 || (limit != 0 && unsigned(baud) > limit)) {
        errno = EINVAL;
        return false;
    }
    return setLineSpeed(e.fd, unsigned(baud));
}

// Writes the entry's settings copy to the device. False with errno set when
// the device refuses them; the device's previous settings are then back in
// force (the caller restores the copy).
bool writeSettings(PortEntry &e)
{
    const LineSettings &s = e.settings;
    if (s.dataBits < 5 || s.dataBits > 8 || s.parity < 0 || s.parity > 4 || s.stopBits < 0 || s.stopBits > 2
        || s.baud < 0) {
        errno = EINVAL;
        return false;
    }
    termios before;
    if (tcgetattr(e.fd, &before) != 0)
        return false;
    const unsigned speedBefore = lineSpeed(e.fd);
    termios t = before;
    makeRaw(t);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | sizes[s.dataBits - 5];
    t.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.parity) {
    case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t.c_cflag |= PARENB;
        break;
    case 3:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // One and a half stop bits exist only with 5 data bits, where the UART
    // gives them for the two-stop-bit setting.
    if (s.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (s.ctsOutFlow || s.rtsControl == LineSettings::Handshake)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~tcflag_t(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    // With parity checking the line discipline marks a byte with a parity
    // error as FFh 00h byte (and a real FFh as FFh FFh), so that the read
    // can put the error character in its place. A break would come marked
    // the same way; it is left out of the data and still reported by the
    // driver's break count.
    const bool mark = s.parityCheck && s.parity != 0;
    if (mark)
        t.c_iflag |= INPCK | PARMRK | IGNBRK;
    if (s.xonXoffOut)
        t.c_iflag |= IXON;
    if (s.xonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(s.xonChar);
    t.c_cc[VSTOP] = cc_t(s.xoffChar);
    if (!setTermios(e.fd, t))
        return false;
    if (s.baud != 0 && !applySpeed(e, s.baud)) {
        const int err = errno;
        setTermios(e.fd, before);
        if (speedBefore != 0)
            setLineSpeed(e.fd, speedBefore);
        errno = err;
        return false;
    }
    e.markChar = s.errorReplace ? int(uint8_t(s.errorChar)) : -1;
    e.markErrors = mark;
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        applyRtsToggleLocked(e, s.rtsControl == LineSettings::Toggle);
    }
    if (s.dtrControl == LineSettings::Disable || s.dtrControl == LineSettings::Enable)
        setModemLine(e, TIOCM_DTR, s.dtrControl == LineSettings::Enable);
    if (s.rtsControl == LineSettings::Disable || s.rtsControl == LineSettings::Enable)
        setModemLine(e, TIOCM_RTS, s.rtsControl == LineSettings::Enable);
    return true;
}

// Writes a changed settings copy; a refused change leaves the copy (and
// the data mask derived from it) as it was, so later writes keep working.
bool writeChangedSettings(PortEntry &e, const LineSettings &changed)
{
    const LineSettings before = e.settings;
    e.settings = changed;
    if (writeSettings(e)) {
        const int bits = changed.dataBits;
        e.dataMask = (bits >= 1 && bits <= 8) ? (1 << bits) - 1 : 0xFF;
        return true;
    }
    e.settings = before;
    return false;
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
        const ssize_t n =
            ::write(e.fd, e.pendingWrite.data() + e.pendingOffset, e.pendingWrite.size() - e.pendingOffset);
        if (n > 0) {
            e.pendingOffset += size_t(n);
            if (e.logIo)
                seamLog(e, "write " + std::to_string(n));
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

// The flusher: keeps a pending write moving while nobody calls the
// library, and ends the RTS of a toggled write once it has drained. Every
// wait is bounded; a hung-up device fails the write instead of waking the
// loop for ever.
void flusherLoop(PortEntry &e)
{
    while (!e.flusher.stopFlag) {
        short events = 0;
        int waitMs = 500;
        int wakeFd = -1;
        {
            std::lock_guard<std::mutex> g(e.ioLock);
            progressWriteLocked(e);
            if (e.writeState == 2) {
                events = POLLOUT;
                waitMs = 100;
            } else if (e.rtsRaised) {
                if (outputDrainedLocked(e)) {
                    setModemLine(e, TIOCM_RTS, false);
                    e.rtsRaised = false;
                } else {
                    waitMs = 1;
                }
            }
            wakeFd = e.flushFd;
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {e.fd, events, 0}};
        const int r = poll(fds, events ? 2 : 1, waitMs);
        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint64_t v;
            ssize_t n = ::read(wakeFd, &v, sizeof v);
            (void)n;
        }
    }
}

// Starts the flusher or wakes it; ioLock held.
void kickFlusherLocked(PortEntry &e)
{
    if (!e.flusher.running()) {
        e.flusher.stopFlag = false;
        PortEntry *ep = &e;
        if (e.flusher.start([ep] { flusherLoop(*ep); }, 0))
            return;
    }
    if (e.flushFd >= 0) {
        const uint64_t one = 1;
        ssize_t r = ::write(e.flushFd, &one, sizeof one);
        (void)r;
    }
}

// Starts a write of the bytes: 1 started, -100 previous write pending,
// -13 failed.
int startWrite(PortEntry &e, const char *bytes, int count)
{
    std::lock_guard<std::mutex> g(e.ioLock);
    progressWriteLocked(e);
    if (e.writeState == 2)
        return SIO_TIMEOUT;
    e.pendingWrite.assign(reinterpret_cast<const uint8_t *>(bytes), reinterpret_cast<const uint8_t *>(bytes) + count);
    e.pendingOffset = 0;
    e.writeState = 2;
    if (e.softToggle && !e.rtsRaised) {
        setModemLine(e, TIOCM_RTS, true);
        e.rtsRaised = true;
    }
    progressWriteLocked(e);
    if (e.writeState == 2 || e.rtsRaised)
        kickFlusherLocked(e);
    return e.writeState == -13 ? SIO_IO_ERROR : 1;
}

// Parity-error marks decoded from raw into out (room bytes at most): FFh
// FFh is one real FFh, FFh 00h X a byte X with a parity or framing error,
// which becomes the error character. A byte that does not fit is carried
// to the next read. Returns the bytes written to out.
int decodeMarks(PortEntry &e, const char *raw, int n, char *out, int room)
{
    int produced = 0;
    auto emit = [&](int c) {
        if (produced < room)
            out[produced++] = char(c);
        else
            e.markCarry = c & 0xFF;
    };
    if (!e.markErrors) {
        e.markState = 0;
        for (int i = 0; i < n; ++i)
            emit(uint8_t(raw[i]));
        return produced;
    }
    const int replacement = e.markChar;
    for (int i = 0; i < n; ++i) {
        const int c = uint8_t(raw[i]);
        switch (e.markState) {
        case 0:
            if (c == 0xFF)
                e.markState = 1;
            else
                emit(c);
            break;
        case 1:
            e.markState = 0;
            if (c == 0x00) {
                e.markState = 2;
            } else {
                // FFh FFh; anything else came before marking was switched on.
                emit(0xFF);
                if (c != 0xFF)
                    emit(c);
            }
            break;
        default:
            e.markState = 0;
            emit(replacement >= 0 ? replacement : c);
            break;
        }
    }
    return produced;
}

// Raw bytes from the device, or first from the test seam's input.
ssize_t readRaw(PortEntry &e, char *raw, size_t size)
{
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        if (!e.injectedInput.empty()) {
            const size_t n = std::min(size, e.injectedInput.size());
            std::memcpy(raw, e.injectedInput.data(), n);
            e.injectedInput.erase(0, n);
            return ssize_t(n);
        }
    }
    return ::read(e.fd, raw, size);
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

#define OPEN_ENTRY_OR_RETURN(port)                                                                                     \
    int rc_ = 0;                                                                                                       \
    PortEntry *ep_ = openEntry(port, &rc_);                                                                            \
    if (!ep_)                                                                                                          \
        return rc_;                                                                                                    \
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
        if (!dtr) {
            // Setting RTS by hand ends RTS toggle.
            std::lock_guard<std::mutex> g(e.ioLock);
            applyRtsToggleLocked(e, false);
        }
        return setModemLine(e, line, on) ? 1 : 0;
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
    serial_icounter_struct ic{};
    std::lock_guard<std::mutex> g(e.ioLock);
    progressWriteLocked(e);
    int in = 0;
    if (ioctl(e.fd, TIOCINQ, &in) != 0)
        return false;
    int out = 0;
    if (ioctl(e.fd, TIOCOUTQ, &out) != 0)
        out = 0;
    e.inQueue = in + int(e.injectedInput.size());
    e.outQueue = out + pendingBytesLocked(e);
    // Serial drivers count line errors; the difference since the last query
    // is what happened in between.
    if (ioctl(e.fd, TIOCGICOUNT, &ic) == 0) {
        const int now[5] = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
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
    if (count <= 0)
        return 0;
    int got = 0;
    if (e.markCarry >= 0) {
        buf[got++] = char(e.markCarry);
        e.markCarry = -1;
    }
    char raw[4096];
    int emptyReadable = 0;
    while (got < count) {
        const ssize_t n = readRaw(e, raw, std::min(sizeof raw, size_t(count - got)));
        if (n > 0) {
            got += decodeMarks(e, raw, int(n), buf + got, count - got);
            if (got > 0)
                return got;
            continue; // only marks so far: their byte follows at once
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return got;
            return got > 0 ? got : SIO_IO_ERROR;
        }
        // End of file. Without data a terminal in raw mode reads as empty
        // (EAGAIN, or 0 on older kernels); end of file on a line that polls
        // readable, or a hang-up, means the device is gone.
        if (got > 0)
            return got;
        pollfd p{e.fd, POLLIN, 0};
        if (poll(&p, 1, 0) < 0)
            return 0;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return SIO_IO_ERROR;
        if (!(p.revents & POLLIN))
            return 0;
        if (++emptyReadable >= 2)
            return SIO_IO_ERROR;
    }
    return got;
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

void stopFlusher(PortEntry &e)
{
    e.flusher.stop(
        [&e] {
            std::lock_guard<std::mutex> g(e.ioLock);
            if (e.flushFd >= 0) {
                const uint64_t one = 1;
                ssize_t r = ::write(e.flushFd, &one, sizeof one);
                (void)r;
            }
        },
        nullptr);
}

} // namespace sio::port

extern "C" {

int SioResetExt(int port, int rxQueueSize, int txQueueSize, int baud, int parity, int stopBits, int dataBits,
                int parityErrorChar, int flowControl)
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
    // The lock binds programs that ask for it; TIOCEXCL also keeps out
    // those that do not (only a privileged process still gets in).
    ioctl(fd, TIOCEXCL);
    e.fd = fd;
    e.dataMask = 0xFF;
    e.rxQueueSize = rxQueueSize;
    e.txQueueSize = txQueueSize;
    e.haveSaved = false;
    e.haveCounts = false;
    e.pushedBack = 0;
    e.markErrors = false;
    e.markState = 0;
    e.markCarry = -1;
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        e.pendingWrite.clear();
        e.pendingOffset = 0;
        e.writeState = 3;
        e.inQueue = 0;
        e.outQueue = 0;
        e.injectedInput.clear();
        e.rs485Active = false;
        e.softToggle = false;
        e.rtsRaised = false;
    }
    if (tcflush(fd, TCIOFLUSH) != 0) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        e.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        e.flushFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (e.wakeFd < 0 || e.flushFd < 0)
            return SIO_IO_ERROR;
    }
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    e.savedTermios = t;
    e.savedSpeed = lineSpeed(fd);
    e.haveSaved = true;
    makeRaw(t);
    if (!setTermios(fd, t)) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    // The copy starts as the device is; a refused open leaves it so.
    LineSettings found;
    settingsFromTermios(fd, t, found);
    e.settings = found;
    if (baud != 0) {
        LineSettings s = found;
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
        applyErrorCharAndFlow(s, parityErrorChar, flowControl);
        // Both lines off after opening, whatever the flow control.
        s.rtsControl = LineSettings::Disable;
        s.dtrControl = LineSettings::Disable;
        if (!writeChangedSettings(e, s)) {
            storeError(errno);
            return SIO_SYSTEM_ERROR;
        }
        sleepMs(60);
    }
    port::errorQuery(e, nullptr);
    e.portNumber = port;
    return SIO_OK;
}

int SioParmsExt(int port, int parity, int stopBits, int dataBits, int parityErrorChar, int flowControl)
{
    OPEN_ENTRY_OR_RETURN(port)
    LineSettings s = e.settings;
    s.parity = parity;
    s.stopBits = stopBits;
    s.dataBits = dataBits;
    applyErrorCharAndFlow(s, parityErrorChar, flowControl);
    if (!writeChangedSettings(e, s)) {
        storeError(errno);
        return SIO_SYSTEM_ERROR;
    }
    return SIO_OK;
}

int SioBaud(int port, int baud)
{
    OPEN_ENTRY_OR_RETURN(port)
    if (baud <= 0)
        return 0; // 0 would hang the line up
    LineSettings s = e.settings;
    s.baud = baud;
    return writeChangedSettings(e, s) ? 1 : 0;
}

int SioDone(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    libInitQueueing(port, -1, 0, 0);
    port::stopFlusher(e);
    tcflush(e.fd, TCIOFLUSH);
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        e.pendingWrite.clear();
        e.pendingOffset = 0;
        e.writeState = 3;
        if (e.rtsRaised)
            setModemLine(e, TIOCM_RTS, false);
        applyRtsToggleLocked(e, false);
    }
    sleepMs(60);
    if (e.haveSaved) {
        setTermios(e.fd, e.savedTermios);
        if (e.savedSpeed != 0)
            setLineSpeed(e.fd, e.savedSpeed);
    }
    ioctl(e.fd, TIOCNXCL);
    const int fd = e.fd.exchange(-1);
    e.watchModem = false;
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        for (int *efd : {&e.wakeFd, &e.flushFd}) {
            if (*efd >= 0) {
                ::close(*efd);
                *efd = -1;
            }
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
    const int64_t deadline = monotonicMs() + 10000;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(e.ioLock);
            progressWriteLocked(e);
            if (e.writeState == 3)
                return 1;
            if (e.writeState != 2)
                return SIO_TIMEOUT;
        }
        const int64_t left = deadline - monotonicMs();
        if (left <= 0)
            return SIO_TIMEOUT;
        pollfd p{e.fd, POLLOUT, 0};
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

int SioCTS(int port)
{
    return modemBit(port, 0x10);
}
int SioDSR(int port)
{
    return modemBit(port, 0x20);
}
int SioRI(int port)
{
    return modemBit(port, 0x40);
}
int SioDCD(int port)
{
    return modemBit(port, 0x80);
}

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
    if (e.rtsRaised)
        kickFlusherLocked(e); // drops RTS
    return 0;
}

int SioRxClear(int port)
{
    OPEN_ENTRY_OR_RETURN(port)
    tcflush(e.fd, TCIFLUSH);
    e.pushedBack = 0;
    e.markState = 0;
    e.markCarry = -1;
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
