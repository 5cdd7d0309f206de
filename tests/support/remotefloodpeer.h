#pragma once
// A fast peer of the remote-control server on threads of its own (plain
// blocking sockets, no event loop): one thread writes a block again and
// again as fast as the server takes it in, another reads everything the
// server sends and counts the blocks that hold a mark. Used by the flood
// tests and the flood benchmark, with the memory figures they watch.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// A memory figure of this process in kB from /proc/self/status ("VmRSS:"
// resident, "VmHWM:" its peak); 0 when it cannot be read.
long processStatusKb(const char *field);

class RemoteFloodPeer
{
public:
    // Connects to 127.0.0.1 at once; see connected().
    explicit RemoteFloodPeer(std::uint16_t port);
    ~RemoteFloodPeer();
    RemoteFloodPeer(const RemoteFloodPeer &) = delete;
    RemoteFloodPeer &operator=(const RemoteFloodPeer &) = delete;

    bool connected() const { return m_fd >= 0; }
    // Sends `block` (a message text; LF LF is added) `count` times and
    // counts the received blocks that contain `answerMark`.
    void start(const std::string &block, int count, const std::string &answerMark);
    // Closes the connection and ends both threads.
    void stop();

    int written() const { return m_written.load(); }
    int answers() const { return m_answers.load(); }
    long long bytesReceived() const { return m_bytesReceived.load(); }
    bool allAnswered() const { return m_answers.load() >= m_count; }
    // From the first write to the last counted answer, in seconds.
    double seconds() const;

private:
    void writeLoop(std::string block, int count);
    void readLoop(std::string mark);

    int m_fd = -1;
    int m_count = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_written{0};
    std::atomic<int> m_answers{0};
    std::atomic<long long> m_bytesReceived{0};
    std::atomic<long long> m_lastAnswerNs{0};
    std::chrono::steady_clock::time_point m_started;
    std::thread m_writer;
    std::thread m_reader;
};
