/*
 * Reads joystick positions from the Linux joystick device nodes without blocking. getPos opens the
 * node when needed, keeps it open between calls, and applies the queued events to a cached state
 * that it copies out. Events report single changes, so the cache has to outlive the call. Another
 * joystick number or a read error closes the node, and the next open starts with a fresh state.
 */
#include "modules/joystickreader.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One event of the Linux joystick API (struct js_event).
struct JsEvent {
    uint32_t time;
    int16_t value;
    uint8_t type;
    uint8_t number;
};
// Events are copied as raw bytes from the device, so the layout must match exactly.
static_assert(sizeof(JsEvent) == 8, "joystick events are 8 bytes");
constexpr uint8_t kEventButton = 0x01;
constexpr uint8_t kEventAxis = 0x02;
constexpr uint8_t kEventInit = 0x80;
constexpr int kMaxJoysticks = 16;
} // namespace

TorkJoystickReader::~TorkJoystickReader()
{
    closeDevice();
}

QString TorkJoystickReader::deviceFolder()
{
    const QString folder = qEnvironmentVariable("TORKWIN_JOYSTICK_DIR");
    return folder.isEmpty() ? QStringLiteral("/dev/input") : folder;
}

// Maps -32767..32767 to 0..65535: 0 gives 32767 and 32767 gives 65535. -32768 would give -1 and is
// limited to 0. The product can exceed 32 bits, hence long long.
unsigned TorkJoystickReader::axisToPosition(int value)
{
    const long long scaled = (static_cast<long long>(value) + 32767) * 65535 / 65534;
    return static_cast<unsigned>(qBound(0LL, scaled, 65535LL));
}

void TorkJoystickReader::closeDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_number = -1;
    m_pending.clear();
}

int TorkJoystickReader::getPos(int number, JoystickPosition &pos)
{
    if (number < 0 || number >= kMaxJoysticks)
        return InvalidParameters;
    if (m_fd >= 0 && m_number != number)
        closeDevice();
    if (m_fd < 0) {
        const QString folder = deviceFolder();
        if (!QFileInfo(folder).isDir())
            return NoDriver;
        m_path = QDir(folder).filePath(QStringLiteral("js%1").arg(number));
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case ENOENT:
            case ENODEV:
            case ENXIO:
                return Unplugged;
            case EACCES:
            case EPERM:
            case EBUSY:
                return CannotCapture;
            default:
                return Unexpected;
            }
        }
        m_fd = fd;
        m_number = number;
        m_state = JoystickPosition();
    }

    char chunk[sizeof(JsEvent) * 64];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            // Saved first, because closing the device may change errno.
            const int error = errno;
            closeDevice();
            return error == ENODEV ? Unplugged : Unexpected;
        }
        if (n == 0)
            break;
        // An incomplete event stays for the next read: of 20 bytes, 16 are used and 4 kept.
        m_pending.append(chunk, static_cast<int>(n));
        int used = 0;
        while (m_pending.size() - used >= static_cast<int>(sizeof(JsEvent))) {
            JsEvent e;
            std::memcpy(&e, m_pending.constData() + used, sizeof e);
            used += sizeof e;
            // After opening, the driver reports the initial state as events with the init flag;
            // without the flag they count like normal changes.
            const uint8_t type = e.type & ~kEventInit;
            // The limit keeps the shift within the 32-bit mask.
            if (type == kEventButton && e.number < 32) {
                if (e.value)
                    m_state.buttons |= 1u << e.number;
                else
                    m_state.buttons &= ~(1u << e.number);
            } else if (type == kEventAxis) {
                const unsigned p = axisToPosition(e.value);
                if (e.number == 0)
                    m_state.x = p;
                else if (e.number == 1)
                    m_state.y = p;
                else if (e.number == 2)
                    m_state.z = p;
            }
        }
        m_pending.remove(0, used);
        // A short read means that the queue is drained.
        if (n < static_cast<ssize_t>(sizeof chunk))
            break;
    }
    // The device node goes away when the joystick is unplugged.
    struct stat st;
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        closeDevice();
        return Unplugged;
    }
    pos = m_state;
    return Ok;
}
