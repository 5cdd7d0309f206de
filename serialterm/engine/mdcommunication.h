#pragma once
// The communication engine of one thread: it turns the project's
// communication settings into the settings of main channels A and B,
// starts and stops communication in send/receive or monitoring mode,
// supervises the open channels (error reports, the TCP proxy), sends the
// send queue on channel A with its function characters, drains the core
// library's receive queue, detects receive sequences with their actions,
// and writes everything sent, received, reported and commented in four
// representations to the communication windows and the logs.
//
// Directions: in send/receive mode 0 is data sent on A and 1 data received
// on A; in monitoring mode 0 is data received on A and 1 data received on
// B. Receive records carry the channel's queue id (A 1 and B 2 in
// monitoring mode, A 2 in send/receive mode, side channels 3 and 4).
//
// Failure behaviour: channel failures are reported in the output as
// "SERNOVA reports: " comments and never thrown; a failed start leaves the
// engine stopped with engineErrorText(). Inconsistent calls (a channel
// number outside 0..1) raise the internal error 1002.
//
// Single-threaded: the engine's thread only. The clock and the precise
// wait are injectable so that silence conditions and send delays can be
// tested without waiting for them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serialterm/engine/cllinebreakdetector.h"
#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/clsequencequeue.h"
#include "serialterm/engine/engineclock.h"

namespace snv {

class ClCommChannel;
class SnvEngine;
struct ReceiveSequenceRecord;

class MdCommunication
{
public:
    using Date = EngineClock::Date;

    enum Mode : int32_t { ModeSendReceive = 0, ModeMonitoring = 1 };

    static constexpr int kSendQueueSize = 1030;
    static constexpr int32_t kNoSendDelay = 100000000;
    static constexpr int32_t kUnsetTime = -86400000;
    static constexpr int kCommentRingSlots = 10001;
    static constexpr int32_t kMaxCounter = 999999999;
    static constexpr int kPendingValues = 4106;
    static constexpr int kWindowSize = 128000;
    static constexpr int kWindowRoom = 8000;
    static constexpr int kMaxTagLength = 40;
    // The largest record of the core library plus a side channel's tag
    // before and after its data ("<" tag ">" and "</" tag ">").
    static constexpr int kRecordBufferWords = 9 + 4096 + 1 + 2 * kMaxTagLength + 5;

    explicit MdCommunication(SnvEngine &engine);
    ~MdCommunication();
    MdCommunication(const MdCommunication &) = delete;
    MdCommunication &operator=(const MdCommunication &) = delete;

    // -- Channel setup, start and stop, supervision -------------------------

    // The settings string of main channel A (0) or B (1) from the project.
    std::string setupCommChannelObjects(int channel);
    // The project's serial parameter list, as in "9600,EVEN,8,1,OFF,63".
    std::string serialParameterText() const;
    static std::string numberText(int64_t value);
    static std::string parityName(int32_t index);
    static std::string dataBitsText(int32_t index);
    static std::string stopBitsText(int32_t index);

    // Starts communication when stopped; stopped() and engineErrorText()
    // tell whether and why not.
    void startComm();
    void stopComm();
    bool CommunicationPortInit(int channel, bool dontOpen);
    void CommunicationPortClose(int channel);
    bool isMonitoringDeviceMode() const;
    // Channel A for 1, B for anything else.
    ClCommChannel &mainChannelObject(int number) const;
    void superviseChannels();
    void superviseProxy();

    bool stopped() const { return m_stopped != 0; }
    // Link errors of the main channels (a device that reports I/O errors, a
    // channel that failed) since communication started: a count that waits
    // compare, and the last report's first line ("General I/O error on
    // COM9").
    int linkErrorCount() const { return m_linkErrors; }
    const std::string &linkErrorText() const { return m_linkErrorText; }
    // Sequences and packets handed to channel A since communication
    // started; a wait tells by it whether the send queue still moves.
    int64_t sendProgress() const { return m_sendProgress; }
    int32_t mode() const;
    const std::string &engineErrorText() const { return m_engineErrorText; }
    double characterTime() const { return m_characterTime; }
    bool proxyConnected() const { return m_proxyConnected; }
    const std::string &directionTag(int direction) const { return m_directionTag[size_t(direction & 1)]; }

    // -- Send queue and transmission ----------------------------------------

    // index >= 0 queues send sequence index (its prepared copy), a negative
    // index the given sequence.
    void queueSendSequence(int16_t index, const ClSequence &sequence = ClSequence());
    void processSendQueue();
    bool sendNextQueued();
    bool sendPlainSequence(ClSequence &sequence);
    bool sendFunctionSequence(ClSequence &sequence);
    void waitTxFifoDrained();
    void processPeriodicSends();
    void prepareSendSequences();
    void setHandshakeLines(bool rts, bool dtr);
    // Channel index 0 A, 1 B, 2 and 3 the side channels.
    bool transmitOnChannel(int channelIndex, const std::vector<int16_t> &words, int32_t start, int32_t end);
    ClSequenceQueue &sendQueue() { return m_sendQueue; }

    // -- Receive processing and detection -----------------------------------

    // One receive step; true when the queue was idle at the first read and
    // nothing overflowed.
    bool processReceiveQueue();
    // Feeds one character (or the time tick -38) of a direction to every
    // active receive sequence; true when at least one completed. time is in
    // 10-ms units of the day, -1 for "now".
    bool detectReceiveSequences(int16_t character, int16_t previous, int direction, int32_t time);
    std::string expandReceiveComment(int sequenceIndex, int direction);
    void prepareReceiveSequences();
    int32_t readReceiveRecord(std::vector<int16_t> &buffer);
    uint16_t lastRecordFlags() const { return m_lastFlags; }
    // The receive tag of side channel 3 or 4 (the first 40 characters).
    void setReceiveTag(int channelNumber, const std::string &tag);
    const std::string &receiveTag(int channelNumber) const;
    // The comments of completed receive sequences since the last call,
    // oldest first, each followed by a line break; empties the ring.
    std::string takeReceiveComments();
    int commentCount() const;

    // -- Display and log output ---------------------------------------------

    void printAndLogIntCommData(int direction, const std::vector<int16_t> &words, int32_t start, int32_t end);
    void flushPendingOutput(bool forceLineBreak);
    void printTimeStampHeader(int direction, bool force, const Date &date, int milliseconds);
    // With milliseconds >= 0 and a date other than the zero date that time,
    // otherwise the clock's; as the Stamp options select.
    std::string formatTimeStamp(const Date &date, int milliseconds);
    void printComment(const std::string &text, bool padded);
    // A padded comment: two line breaks, the time stamp, a blank,
    // "SERNOVA reports: " and the message.
    void printReport(const std::string &message);
    void requestTimeStamp() { m_forceStamp = true; }
    void writeOutputItem(int representation, int kind, std::string_view text);
    std::string takeCommWindowText(int representation);
    void initCommWindowBuffers();
    void resetOutputBuffers();
    void appendAsciiLineBreak();
    // Which representations receive data (logging and display options).
    void setActiveRepresentations(const std::array<bool, 4> &active) { m_active = active; }
    const std::array<bool, 4> &activeRepresentations() const { return m_active; }
    int32_t contentsFilter() const;
    void setContentsFilter(int32_t filter);

    // -- Injection ----------------------------------------------------------

    // The precise wait of the send step (delays, breaks, FIFO drain);
    // Common_Function::preciseWait unless replaced.
    using Wait = std::function<void(double ms)>;
    void setPreciseWait(Wait wait);

private:
    SnvEngine &m_engine;
    EngineClock &clock() const;
    ClCommChannel &channelA() const;
    ClCommChannel &channelB() const;

    // start
    void resetEngineState();
    void computeCharacterTime();
    void computeDirectionTags();

    // send
    void wait(double ms);
    void restoreTemporaryParity();
    bool waitTransmitBufferEmpty(ClCommChannel &a);

    // receive
    void processRecord(int32_t count);
    void writePendingComment();
    void feedTick();
    void matchActions(int index, int direction);
    // The "&" at or (for a tick) after the cursor: true when a tick
    // completes the pattern. now is read from the clock once per tick.
    bool silenceCondition(ReceiveSequenceRecord &entry, bool tick, int direction, int32_t &now);
    bool resynchronise(ClSequence &pattern, ClSequence &buffer, int direction, int16_t character);
    std::string channelNameOfDirection(int direction) const;

    // output
    void appendAscii(std::string_view text);
    void writePendingAsciiItem();

    void noteLinkError(const std::string &text);

    int32_t m_stopped = 1;
    std::string m_engineErrorText;
    int m_linkErrors = 0;
    std::string m_linkErrorText;
    int64_t m_sendProgress = 0;
    double m_characterTime = 0;
    std::array<bool, 2> m_rawReport{};
    bool m_proxyClientIsA = false;
    bool m_proxyClientIsB = false;
    bool m_proxyConnected = false;

    // send
    ClSequenceQueue m_sendQueue;
    int32_t m_sendDelayStart = kNoSendDelay;
    int32_t m_sendDelayLength = 0;
    bool m_temporaryParityPending = false;
    Wait m_wait;

    // receive
    std::vector<int16_t> m_record;
    uint16_t m_lastFlags = 0;
    bool m_breakMarkerWanted = false;
    bool m_modemMarkerWanted = false;
    std::string m_pendingComment;
    bool m_stampAfterCommentPending = false;
    bool m_stopRequested = false;
    std::vector<std::string> m_commentRing;
    int16_t m_commentWrite = 0;
    int16_t m_commentRead = 0;
    std::array<std::string, 2> m_receiveTag;
    Date m_recordDate;
    int m_recordMilliseconds = -1;

    // output
    std::array<bool, 4> m_active{true, true, true, false};
    std::vector<char> m_pendingAscii;
    size_t m_asciiFill = 0;
    std::array<std::vector<char>, 4> m_pendingCells; // HEX, Decimal, Binary at 1..3
    int m_pendingCount = 0;
    int m_pendingDirection = 0;
    std::array<std::vector<char>, 4> m_window;
    std::array<size_t, 4> m_windowFill{};
    std::array<std::string, 2> m_directionTag{"[TX] - ", "[RX] - "};
    int16_t m_lastStampedDirection = -1;
    int32_t m_lastStampTime = kUnsetTime;
    int32_t m_lastDataTime = kUnsetTime;
    bool m_forceStamp = false;
    ClLineBreakDetector m_lineBreak;
};

} // namespace snv
