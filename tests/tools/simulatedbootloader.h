#pragma once
// A simulated adapter on the master side of a pseudo-terminal pair: it waits
// for the activation text, answers "!" with CR, then reads bootloader
// frames and answers each through a responder that the test chooses.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SimulatedBootloader
{
public:
    struct Frame {
        uint8_t sequence = 0;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> raw;
    };
    // Bytes sent back for one frame: the chunks go out one after the other
    // with pauseMs between them; hangUp closes the line afterwards.
    struct Answer {
        std::vector<std::vector<uint8_t>> chunks;
        int pauseMs = 0;
        bool hangUp = false;
    };
    using Responder = std::function<Answer(const Frame &)>;

    SimulatedBootloader();
    ~SimulatedBootloader();

    bool isValid() const { return m_master >= 0; }
    std::string slavePath() const { return m_slavePath; }

    // The "!" that is answered with CR, counted from 1; 0 never answers.
    void setAnsweringBang(int n) { m_answeringBang = n; }
    void setResponder(Responder r);
    void start();
    void stop();

    std::vector<uint8_t> received() const;
    std::vector<Frame> frames() const;
    int bangs() const { return m_bangs; }

    // A whole frame around a payload, with the given sequence number.
    static std::vector<uint8_t> frame(uint8_t sequence, const std::vector<uint8_t> &payload);
    // The usual confirmation: the command code and 0.
    static Answer confirm(const Frame &f);

private:
    enum class Mode { Application, Activating, Bootloader };
    void run();
    void take(const uint8_t *data, size_t n);
    void send(const std::vector<uint8_t> &bytes);

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answeringBang{1};
    std::atomic<int> m_bangs{0};

    mutable std::mutex m_mutex;
    Responder m_responder;
    std::vector<uint8_t> m_received;
    std::vector<Frame> m_frames;

    // Owned by the simulator thread.
    Mode m_mode = Mode::Application;
    std::vector<uint8_t> m_pending;
    uint8_t m_answerSequence = 0;
};
