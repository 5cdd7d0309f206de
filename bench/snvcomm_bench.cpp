// The serial-terminal communication engine with the shipped core library:
// receiving and sending 8 MB over a pseudo-terminal with every byte
// checked, the receive step with 50 receive sequences, and the accuracy of
// "&" delays as a peer sees them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvengine.h"
#include "support/ptypair.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
// 8u << 20 is 8,388,608 bytes, the amount each of the two transfer benchmarks moves in an
// iteration.
constexpr size_t kTotal = 8u << 20;

// The same seed gives the same bytes on every run. Each byte is the low 8 bits of one generator
// draw, so control characters and zero occur too.
std::string randomBytes(size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(count, '\0');
    for (char &c : out)
        c = char(gen() & 0xFF);
    return out;
}

// A temporary port folder with the pty linked as COM1, an empty per-user
// store, and an engine on the calling thread bound from the program folder.
class Bench
{
public:
    // pty and engine are already constructed when this body runs, so the two environment variables
    // reach only what is read after this point.
    Bench()
    {
        char dir[] = "/tmp/snvcomm-bench-XXXXXX";
        m_dir = mkdtemp(dir) ? dir : "/tmp";
        setenv("TORKWIN_SERIAL_DIR", m_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        pty.linkAs(m_dir, "COM1");
        snv::setCoreLibraryFolder(TORKWIN_BIN_DIR);
        engine.initLibrary();
        snv::ProgramSettings &o = engine.options;
        o.StampDate = false;
        o.CommDisplayModeEnabled = {true, true, true, true};
        o.CommType = 0;
        o.CommChannelA = "COM1";
        o.CommSpeed = 3000000;
        // Called after the fields above are filled in, so that it works on the finished settings.
        o.applyCommunicationSettings();
    }
    // Communication ends before the log is closed, and the log, which lies in m_dir, is closed
    // before the folder goes. The members are destroyed after this body.
    ~Bench()
    {
        engine.comm.stopComm();
        engine.log.stopLogging(true);
        const std::string rm = "rm -rf '" + m_dir + "'";
        if (std::system(rm.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", m_dir.c_str());
    }
    // False when a requested log cannot be started, in which case communication is not started
    // either, or when communication is still stopped after startComm().
    bool start(bool logging)
    {
        if (logging && !engine.log.startLogging(m_dir + "/log", false, "AHDB", false, false, false))
            return false;
        engine.comm.startComm();
        return !engine.comm.stopped();
    }
    // Every window's text; the HEX text is returned.
    std::string takeWindows()
    {
        // Window 1 is the HEX one. The other three texts are fetched and dropped, so the cost of
        // taking them is part of what the callers measure.
        std::string hex;
        for (int r = 0; r < 4; ++r) {
            std::string t = engine.comm.takeCommWindowText(r);
            if (r == 1)
                hex = std::move(t);
        }
        return hex;
    }

    // Declared before engine, so it is constructed first and destroyed last: the pty outlives the
    // engine that uses it.
    PtyPair pty;
    snv::SnvEngine engine;

private:
    std::string m_dir;
};

// Reads the data cells of HEX window text, skipping the headers
// ("\r\n" ... "] - "); anything else is an error.
class HexDecoder
{
public:
    explicit HexDecoder(const std::string &expected) : m_expected(expected) {}
    // The state is kept between calls, so a header or a cell may be split over two texts: "4" at
    // the end of one and "1 " at the start of the next still give 0x41.
    void feed(const std::string &text)
    {
        for (char c : text) {
            if (m_inHeader) {
                // Digits, blanks and the line feed of a header are swallowed here until its last
                // four characters are "] - ", so they cannot be taken for data.
                m_header += c;
                if (m_header.size() >= 4 && m_header.compare(m_header.size() - 4, 4, "] - ") == 0)
                    m_inHeader = false;
                continue;
            }
            // A raw carriage return can only start a header, because a received byte 0x0D appears
            // in the text as the digits "0D".
            if (c == '\r') {
                m_inHeader = true;
                m_header.clear();
                ++headers;
                continue;
            }
            // A blank closes a cell. For "41 " the value grows from 4 to 4 * 16 + 1 = 65 and is
            // compared with the expected byte at position.
            if (c == ' ') {
                if (m_digits == 2) {
                    if (position >= m_expected.size() || uint8_t(m_expected[position]) != m_value)
                        ++wrong;
                    // Moves on after a wrong value too, so one altered byte counts once, while a
                    // lost byte shifts all later comparisons. A cell without exactly two digits
                    // counts as wrong and leaves position where it is.
                    ++position;
                } else {
                    ++wrong;
                }
                m_digits = 0;
                m_value = 0;
                continue;
            }
            // Only upper-case hex digits are accepted; -1 marks anything else.
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0 || m_digits >= 2) {
                ++wrong;
                continue;
            }
            m_value = uint8_t(m_value * 16 + v);
            ++m_digits;
        }
    }
    // Number of complete cells read, right or wrong. The receive benchmark also uses it as the
    // peer's confirmation of what has arrived.
    size_t position = 0;
    size_t wrong = 0;
    size_t headers = 0;

private:
    // Held by reference: the expected string must outlive the decoder, so no temporary may be
    // passed.
    const std::string &m_expected;
    bool m_inHeader = false;
    std::string m_header;
    int m_digits = 0;
    uint8_t m_value = 0;
};

} // namespace

// The peer sends 8 MB of pseudo-random bytes; the engine receives them in
// send/receive mode with all four representations active and the windows
// taken every step, and the HEX window is decoded and compared byte for
// byte. The peer keeps at most 32 KB on the way, so neither the receive
// queue nor the HEX window can overflow.
static void BM_ReceiveOverPty(benchmark::State &state)
{
    const bool logging = state.range(0) != 0;
    const std::string data = randomBytes(kTotal, 11);
    double seconds = 0, wrong = 0, received = 0, headers = 0;
    for (auto _ : state) {
        Bench b;
        if (!b.start(logging)) {
            state.SkipWithError("cannot start");
            return;
        }
        // Flow control between two threads: the engine's thread raises confirmed, and the writer
        // compares it with its own count of sent bytes.
        std::atomic<size_t> confirmed{0};
        std::atomic<bool> stop{false};
        const auto t0 = SteadyClock::now();
        std::thread writer([&] {
            size_t sent = 0;
            while (sent < data.size() && !stop) {
                // Checked before each block of at most 4096 bytes. With 28,672 bytes on the way
                // one more block fits and makes exactly 32,768; then the writer sleeps until more
                // is confirmed.
                if (sent - confirmed >= 32 * 1024) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
                const size_t n = std::min<size_t>(4096, data.size() - sent);
                if (!b.pty.send(data.substr(sent, n)))
                    break;
                sent += n;
            }
        });
        HexDecoder decoder(data);
        const auto deadline = t0 + std::chrono::seconds(120);
        // The deadline ends a run in which bytes were lost or the writer gave up; bytes_checked
        // then stays below 8,388,608.
        while (decoder.position < data.size() && SteadyClock::now() < deadline) {
            b.engine.pumpEngine(true);
            decoder.feed(b.takeWindows());
            confirmed = decoder.position;
        }
        // Timed separately because the benchmark's own time also includes setting up and taking
        // down the Bench.
        seconds += std::chrono::duration<double>(SteadyClock::now() - t0).count();
        // Set before the join: after a missed deadline the writer may still be waiting for
        // confirmation that will not come, and the join would not return.
        stop = true;
        writer.join();
        wrong += double(decoder.wrong);
        received += double(decoder.position);
        headers += double(decoder.headers);
    }
    // Decimal megabytes: 8,388,608 bytes in 2 seconds give about 4.19.
    state.counters["MB_per_s"] = received / seconds / 1e6;
    state.counters["bytes_checked"] = received;
    state.counters["bytes_wrong"] = wrong;
    state.counters["headers"] = headers;
}
BENCHMARK(BM_ReceiveOverPty)
    ->ArgName("logging")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 8 MB through the send queue in sequences of the given length, the queue
// kept topped up; the peer reads and checks every byte. The engine is
// pumped as the waiting members pump it (idle steps sleep 1 ms).
static void BM_SendOverPty(benchmark::State &state)
{
    const bool logging = state.range(0) != 0;
    const int length = int(state.range(1));
    const std::string data = randomBytes(kTotal, 13);
    double seconds = 0, wrong = 0, got = 0;
    for (auto _ : state) {
        Bench b;
        if (!b.start(logging)) {
            state.SkipWithError("cannot start");
            return;
        }
        std::atomic<size_t> read{0};
        std::atomic<size_t> mismatches{0};
        std::atomic<bool> stop{false};
        // The descriptor is copied, the rest is captured by reference, so the thread must be
        // joined before b and the counters go out of scope.
        std::thread reader([&, fd = b.pty.masterFd()] {
            char buffer[65536];
            size_t at = 0;
            while (at < data.size() && !stop) {
                pollfd p{fd, POLLIN, 0};
                // The 10 ms limit lets the loop look at stop again when nothing arrives.
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                // A failed read gives -1 and the loop body does not run. Bytes beyond the expected
                // amount count as mismatches, and testing at first keeps the index within data.
                for (ssize_t i = 0; i < n; ++i, ++at)
                    if (at >= data.size() || buffer[i] != data[at])
                        ++mismatches;
                read = at;
            }
        });
        const auto t0 = SteadyClock::now();
        const auto deadline = t0 + std::chrono::seconds(120);
        size_t queued = 0;
        while (read < data.size() && SteadyClock::now() < deadline) {
            // Keeps up to 64 sequences waiting, 65,536 bytes at length 1024 and 262,144 at 4096,
            // so the engine does not run dry between two pumps.
            while (queued < data.size() && b.engine.comm.sendQueue().count() < 64) {
                const size_t n = std::min<size_t>(size_t(length), data.size() - queued);
                snv::ClSequence s;
                // Without the cast a byte such as 0xFF could become -1 where char is signed, and
                // negative values stand for special elements rather than data.
                for (size_t i = 0; i < n; ++i)
                    s.appendCharacter(uint8_t(data[queued + i]));
                b.engine.comm.queueSendSequence(-1, s);
                queued += n;
            }
            b.engine.pumpEngine(true);
            b.takeWindows();
        }
        seconds += std::chrono::duration<double>(SteadyClock::now() - t0).count();
        stop = true;
        reader.join();
        wrong += double(mismatches);
        got += double(read);
    }
    state.counters["MB_per_s"] = got / seconds / 1e6;
    state.counters["bytes_checked"] = got;
    state.counters["bytes_wrong"] = wrong;
}
BENCHMARK(BM_SendOverPty)
    ->ArgNames({"logging", "sequence"})
    ->Args({0, 1024})
    ->Args({1, 1024})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The receive step over injected records of 4096 bytes with 50 active
// receive sequences, half of them with wildcards.
static void BM_ReceiveStep50Sequences(benchmark::State &state)
{
    Bench b;
    std::mt19937 gen(17);
    snv::modSequenceManagement &lists = b.engine.lists;
    for (int i = 0; i < 50; ++i) {
        // Comes before receiveEntry(i), so that the entry exists when the reference to it is
        // taken.
        lists.receiveSeq_ensureIndex(i);
        snv::ReceiveSequenceRecord &r = lists.receiveEntry(i);
        r.name = "S" + std::to_string(i);
        r.sequence.appendCharacter(int(gen() & 0xFF));
        r.sequence.appendCharacter(int(gen() & 0xFF));
        // Even entries are three fixed bytes, odd ones six elements. Three random bytes fit a
        // given position once in 16,777,216 cases, so the step measured is mostly the search
        // without a match.
        if (i % 2) {
            r.sequence.appendCharacter(snv::SpecWildcard);
            r.sequence.appendCharacter(int(gen() & 0xFF));
            r.sequence.appendCharacter(snv::SpecOptional);
        }
        r.sequence.appendCharacter(int(gen() & 0xFF));
        r.comment = "seen %_N";
    }
    if (!b.start(false)) {
        state.SkipWithError("cannot start");
        return;
    }
    const std::string data = randomBytes(4096 * 8, 19);
    std::vector<std::vector<int16_t>> records;
    for (size_t off = 0; off < data.size(); off += 4096) {
        // A record is eight words of time, one word per byte and a closing -1, 4105 words in all;
        // the count passed with it below is the 4096 data words.
        std::vector<int16_t> w = {2015, 3, 26, 12, 0, 0, 0, 0};
        // Going through uint8_t keeps 0xFF at 255; as -1 it would look like the closing word.
        for (size_t i = 0; i < 4096; ++i)
            w.push_back(int16_t(uint8_t(data[off + i])));
        w.push_back(-1);
        records.push_back(std::move(w));
    }
    const snv::SvCoreFunctions &f = b.engine.core.fn();
    for (auto _ : state) {
        // Filling the queue is not timed. Draining it and taking the windows and comments is, and
        // this also leaves nothing over for the next iteration.
        state.PauseTiming();
        for (auto &w : records)
            f.libRXQueueWriteWordsAndTime(w.data(), 4096, 2);
        state.ResumeTiming();
        while (f.libRXQueueStatus() != 0)
            b.engine.comm.processReceiveQueue();
        b.takeWindows();
        b.engine.comm.takeReceiveComments();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    // Summed over the whole run and not divided by the iterations, so it depends on how many were
    // made.
    int64_t matches = 0;
    for (int i = 0; i < 50; ++i)
        matches += lists.receiveEntry(i).counter;
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_ReceiveStep50Sequences)->Unit(benchmark::kMillisecond);

// "&" delays of 30 to 200 ms between two bytes, as the peer receives them:
// the median and the worst error of the gap.
static void BM_DelayAccuracy(benchmark::State &state)
{
    std::vector<double> errors;
    for (auto _ : state) {
        Bench b;
        if (!b.start(false)) {
            state.SkipWithError("cannot start");
            return;
        }
        std::mutex lock;
        std::vector<SteadyClock::time_point> arrivals;
        std::atomic<bool> stop{false};
        std::thread reader([&, fd = b.pty.masterFd()] {
            char buffer[64];
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 1) <= 0)
                    continue;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                // Taken before the lock, so waiting for the mutex does not count as delay. Bytes
                // that come in one read share a time and give a gap of 0.
                const auto now = SteadyClock::now();
                std::lock_guard<std::mutex> g(lock);
                for (ssize_t i = 0; i < n; ++i)
                    arrivals.push_back(now);
            }
        });
        for (int round = 0; round < 3; ++round) {
            // p counts steps of 10 ms, 3 for 30 ms up to 20 for 200 ms: 18 delays in each of 3
            // rounds, 54 in all.
            for (int p = 3; p <= 20; ++p) {
                {
                    std::lock_guard<std::mutex> g(lock);
                    arrivals.clear();
                }
                snv::ClSequence s;
                s.appendCharacter('a');
                s.appendCharacter(snv::SpecFunctionAmp);
                s.appendCharacter(p);
                s.appendCharacter('b');
                b.engine.comm.queueSendSequence(-1, s);
                const auto end = SteadyClock::now() + std::chrono::seconds(2);
                for (;;) {
                    b.engine.pumpEngine(true);
                    b.takeWindows();
                    // Locked only after the pump, and released at the end of each turn, so the
                    // reader can store arrivals while the engine works.
                    std::lock_guard<std::mutex> g(lock);
                    if (arrivals.size() >= 2 || SteadyClock::now() > end)
                        break;
                }
                std::lock_guard<std::mutex> g(lock);
                // The error keeps its sign: for p = 5 a gap of 51.3 ms gives +1.3, and an early
                // byte gives a negative value. A try that timed out adds nothing, so "delays"
                // falls below 54.
                if (arrivals.size() >= 2)
                    errors.push_back(std::chrono::duration<double, std::milli>(arrivals[1] - arrivals[0]).count()
                                     - p * 10.0);
            }
        }
        stop = true;
        reader.join();
    }
    // Ordered by size without the sign, so the last entry is the worst error with its sign kept;
    // the median needs the signed order of the copy. For 0.4, -3 and 1 the worst is -3 and the
    // median 0.4.
    std::sort(errors.begin(), errors.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    state.counters["delays"] = double(errors.size());
    state.counters["median_error_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    state.counters["worst_error_ms"] = errors.empty() ? 0 : errors.back();
}
BENCHMARK(BM_DelayAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
