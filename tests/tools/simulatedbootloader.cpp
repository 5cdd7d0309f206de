/*
 * Plays the device end of a serial line on its own thread, so that an updater can talk to a
 * pseudo-terminal as to a port. run() polls the master and hands the bytes to take(), a state
 * machine that moves from application through activation to bootloader and sends the answers. The
 * mutex guards the received bytes, the frames and the responder, which the test thread also uses;
 * the mode and the pending bytes belong to the simulator thread. stop() must join that thread
 * before the descriptors are closed.
 */
#include "simulatedbootloader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

SimulatedBootloader::SimulatedBootloader()
{
    termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B115200);
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // The slave stays open for the object's lifetime, so the master sees no hang-up when an
    // updater closes the port between runs.
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = name;
    m_responder = confirm;
}

SimulatedBootloader::~SimulatedBootloader()
{
    stop();
    if (m_master >= 0)
        close(m_master);
    if (m_slave >= 0)
        close(m_slave);
}

void SimulatedBootloader::setResponder(Responder r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(r);
}

void SimulatedBootloader::start()
{
    // Cleared before the thread exists, so that a start after a stop does not end at once. Call
    // stop() before starting again: assigning to a joinable std::thread terminates the program.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void SimulatedBootloader::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<uint8_t> SimulatedBootloader::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<SimulatedBootloader::Frame> SimulatedBootloader::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

// The last byte is the XOR of all bytes before it. Sequence 1 with payload 01 00 gives 1B 01 00 02
// 0E 01 00 17. The length field has 16 bits, so a payload may hold at most 65535 bytes.
std::vector<uint8_t> SimulatedBootloader::frame(uint8_t sequence, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 6);
    f.push_back(0x1B);
    f.push_back(sequence);
    f.push_back(uint8_t(payload.size() >> 8));
    f.push_back(uint8_t(payload.size()));
    f.push_back(0x0E);
    for (uint8_t b : payload)
        f.push_back(b);
    uint8_t x = 0;
    for (uint8_t b : f)
        x ^= b;
    f.push_back(x);
    return f;
}

SimulatedBootloader::Answer SimulatedBootloader::confirm(const Frame &f)
{
    Answer a;
    a.chunks.push_back(frame(f.sequence, {f.payload.empty() ? uint8_t(0) : f.payload[0], 0x00}));
    return a;
}

void SimulatedBootloader::run()
{
    uint8_t buf[512];
    while (!m_stop && m_master >= 0) {
        pollfd p{m_master, POLLIN, 0};
        // The 5 ms timeout bounds how long an idle line delays the check of m_stop, and so the
        // join in stop().
        if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN))
            continue;
        const ssize_t n = read(m_master, buf, sizeof buf);
        if (n > 0)
            take(buf, static_cast<size_t>(n));
    }
}

void SimulatedBootloader::send(const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size() && m_master >= 0) {
        // A write may take just part of the bytes; the loop continues from the first unsent one.
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void SimulatedBootloader::take(const uint8_t *data, size_t n)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.insert(m_received.end(), data, data + n);
    }
    m_pending.insert(m_pending.end(), data, data + n);

    for (;;) {
        if (m_mode == Mode::Application) {
            static const uint8_t activation[] = {'V', 'A', 'K', 'Q', 'G', '\r'};
            // Searching all pending bytes finds the text even when it arrives split over several
            // reads.
            auto it = std::search(m_pending.begin(), m_pending.end(), std::begin(activation), std::end(activation));
            if (it == m_pending.end())
                return;
            m_pending.erase(m_pending.begin(), it + sizeof activation);
            m_mode = Mode::Activating;
            continue;
        }
        if (m_mode == Mode::Activating) {
            if (m_pending.empty())
                return;
            const uint8_t b = m_pending.front();
            m_pending.erase(m_pending.begin());
            if (b == '!') {
                const int count = ++m_bangs;
                // The count runs on over later activations. With m_answeringBang 3 the third "!"
                // is answered, and after a new activation the very next one is.
                if (m_answeringBang > 0 && count >= m_answeringBang) {
                    send({'\r'});
                    m_mode = Mode::Bootloader;
                }
            }
            continue;
        }
        // Bootloader: whole frames only. A new activation text (an updater
        // that gave up and started again) restarts the activation; other
        // stray bytes before a frame start are dropped.
        static const uint8_t again[] = {'V', 'A', 'K', 'Q', 'G', '\r'};
        if (!m_pending.empty() && m_pending.front() == 'V') {
            const size_t n = std::min(m_pending.size(), sizeof again);
            // A matching but incomplete text waits for more bytes; on a mismatch just the "V" is
            // dropped and the rest is examined again.
            if (!std::equal(m_pending.begin(), m_pending.begin() + long(n), again))
                m_pending.erase(m_pending.begin());
            else if (n < sizeof again)
                return;
            else {
                m_pending.erase(m_pending.begin(), m_pending.begin() + long(n));
                m_mode = Mode::Activating;
            }
            continue;
        }
        while (!m_pending.empty() && m_pending.front() != 0x1B && m_pending.front() != 'V')
            m_pending.erase(m_pending.begin());
        if (!m_pending.empty() && m_pending.front() == 'V')
            continue;
        if (m_pending.size() < 6)
            return;
        // High byte first: 01 02 means 258 payload bytes, so the frame is complete at 264, with
        // five header bytes and the checksum.
        const size_t length = (size_t(m_pending[2]) << 8) | m_pending[3];
        if (m_pending.size() < length + 6)
            return;
        Frame f;
        f.sequence = m_pending[1];
        f.raw.assign(m_pending.begin(), m_pending.begin() + long(length + 6));
        f.payload.assign(m_pending.begin() + 5, m_pending.begin() + long(length + 5));
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(length + 6));
        Responder responder;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(f);
            // Copied so that it runs without the lock; a responder that calls frames() or
            // received() would otherwise deadlock.
            responder = m_responder;
        }
        if (!f.payload.empty() && f.payload[0] == 0x08) {
            // Leaving the bootloader: no answer, back to the application.
            m_mode = Mode::Application;
            continue;
        }
        const Answer a = responder(f);
        for (size_t i = 0; i < a.chunks.size(); ++i) {
            if (i > 0 && a.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(a.pauseMs));
            send(a.chunks[i]);
        }
        if (a.hangUp) {
            close(m_master);
            // The -1 ends the loop in run() and keeps the destructor from closing the descriptor a
            // second time.
            m_master = -1;
            return;
        }
    }
}
