#pragma once
// One serial device opened exclusively in raw mode, with read time-outs in
// the manner of the adapter tools: a read call returns when its buffer is
// full, when the gap after a received byte exceeds the interval, or when
// the whole call has lasted its total time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <termios.h>

namespace ulfwupdate {

class SerialLine
{
public:
    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // Opens for reading and writing and takes an exclusive flock; a device
    // another process holds fails with EWOULDBLOCK. errno tells the reason.
    bool open(const std::string &devicePath);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Read time-outs in ms; the descriptor is switched to non-blocking so
    // that no call waits longer than they allow.
    bool setTimeouts(int readIntervalMs, int readTotalMs);

    bool lineSettings(termios &t) const;
    // Applies raw 8-bit settings from t with the given speed, CTS output
    // flow control off and RTS asserted.
    bool applyLineSettings(const termios &t, unsigned baud);
    unsigned baud() const { return m_baud; }

    // Lets what was written leave the line, then drops what came in.
    bool purge();

    // One write call: the number of bytes the driver took (0 when it takes
    // none right now), -1 on failure with errno set.
    long writeSome(const uint8_t *data, size_t size);
    // One read call within the time-outs: the number of bytes read, 0 when
    // none came, -1 on failure with errno set.
    long readSome(uint8_t *data, size_t size);

    // Test seams: the most bytes one write call hands to the driver, and a
    // tap that sees every write with the speed it went out at.
    void setMaxBytesPerWrite(size_t n) { m_maxWrite = n; }
    using WriteTap = std::function<void(unsigned baud, const uint8_t *data, size_t size)>;
    void setWriteTap(WriteTap tap) { m_tap = std::move(tap); }

private:
    int m_fd = -1;
    unsigned m_baud = 0;
    int m_intervalMs = 0;
    int m_totalMs = 0;
    size_t m_maxWrite = 0;
    WriteTap m_tap;
};

} // namespace ulfwupdate
