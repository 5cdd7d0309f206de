#pragma once
// A pseudo-terminal pair as the far end of a serial port: the code under
// test opens the slave (directly or through a COMn link), the test talks
// through the master.
#include <string>
#include <termios.h>

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0 && m_keeper >= 0; }
    int masterFd() const { return m_master; }
    const std::string &slavePath() const { return m_slavePath; }
    // The pair's own descriptor of the slave (for ioctls that look at it).
    int slaveFd() const { return m_keeper; }

    // Closes the master side, as when the device behind a port is
    // unplugged: the slave hangs up.
    void closeMaster();

    // Links the slave as dir/name (for example "COM3" in a temporary
    // $TORKWIN_SERIAL_DIR).
    bool linkAs(const std::string &dir, const std::string &name) const;

    // Writes all bytes to the master; false on failure.
    bool send(const std::string &bytes) const;
    // Reads from the master until count bytes came or timeoutMs passed.
    std::string receive(size_t count, int timeoutMs = 5000) const;
    // Whatever arrives within waitMs.
    std::string drain(int waitMs = 50) const;

    // The slave's terminal settings, read and written through a descriptor
    // of the pair's own.
    termios slaveSettings() const;
    bool setSlaveSettings(const termios &t) const;

private:
    int m_master = -1;
    int m_keeper = -1; // keeps the slave side alive between opens
    std::string m_slavePath;
};
