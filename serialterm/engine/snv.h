#pragma once
// The automation object SNV: the only public entry into the serial-terminal
// engine, behind the interface ISnv (isnv.h).
//
// The engine state and the error state exist once per thread (apartment):
// the engine start-up runs at the thread's first object and every object of
// the thread shares both. An object remembers its thread; a call from any
// other thread answers RPC_E_WRONG_THREAD and touches nothing, since the
// engine is single-threaded.
//
// Failure behaviour: a user error is recorded in the error state (number
// 0x8004044C with its message) and the member answers S_OK with its neutral
// result. Internal errors of the engine (0x800403E8, source
// "Sernova.<module>") and any other exception are caught at the member's
// boundary and returned as a failing HRESULT with an error record of the
// thread; nothing is thrown across the interface.
//
// Each object has a 1 ms timer in its thread's event pump, so the engine
// steps between member calls only while the thread pumps (the waiting
// members do).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serialterm/engine/engineclock.h"
#include "serialterm/engine/isnv.h"
#include "serialterm/engine/snveventpump.h"

namespace snv {

class ClCommChannel;
class SnvEngine;
class SnvHost;
class SNV;

// The error state shared by the objects of one thread.
struct SnvErrorState {
    bool pending = false;
    int32_t number = 0;
    std::string description = "0";
};

// What the library gives a thread that has no host of its own when it makes
// its first object (the shared library installs its Qt-aware host here).
using SnvHostFactory = SnvHost *(*)();
void setApartmentHostFactory(SnvHostFactory factory);

class SnvApartment
{
public:
    // The calling thread's apartment, made (with the engine start-up) on
    // first use.
    static std::shared_ptr<SnvApartment> current();
    ~SnvApartment();

    std::thread::id thread() const { return m_thread; }
    SnvEngine &engine() { return *m_engine; }
    SnvErrorState error;

    // Objects whose last reference went on another thread: ended here at
    // the next call on this thread.
    void addOrphan(SNV *object);
    void endOrphans();
    // False once the thread has ended; its objects then never touch the
    // engine again.
    bool alive();
    void threadEnded();
    void attach(SNV *object);
    void detach(SNV *object);

private:
    SnvApartment();
    std::thread::id m_thread;
    SnvEngine *m_engine = nullptr;
    std::unique_ptr<SnvHost> m_host;
    std::mutex m_lock;
    bool m_alive = true;
    std::vector<SNV *> m_orphans;
    std::vector<SNV *> m_objects;
};

class SNV final : public ISnv
{
public:
    SNV();
    SNV(const SNV &) = delete;
    SNV &operator=(const SNV &) = delete;

    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetLastErrorRecord(SnvErrorRecord *record) override;

    HRESULT OpenProject(const char *filePathName) override;
    HRESULT StartCommunication() override;
    HRESULT StopCommunication() override;
    HRESULT Pause(int32_t milliSeconds) override;
    HRESULT PumpCommData() override;
    HRESULT StartLogging(const char *baseFilePath, VARIANT_BOOL appendData, const char *representations,
                         VARIANT_BOOL html, VARIANT_BOOL highspeed, VARIANT_BOOL noHeader) override;
    HRESULT StopLogging() override;
    HRESULT AddComment(const char *comment, VARIANT_BOOL timeStampAfterComment,
                       VARIANT_BOOL lineBreakAndPadding) override;
    HRESULT ClearCommWindows() override;
    HRESULT GetSernovaTimeStamp(DATE myDateTime, int16_t milliSeconds, VARIANT_BOOL trimmed, SnvBstr *result) override;
    HRESULT SetContentsFilter(int16_t newContentsFilter) override;
    HRESULT SetChannelSettings(const char *newSettings, int16_t channelNo, VARIANT_BOOL dontTest,
                               VARIANT_BOOL *result) override;
    HRESULT GetChannelSettings(int16_t channelNo, SnvBstr *result) override;
    HRESULT GetChannelStatus(int16_t channelNo, int16_t *result) override;
    HRESULT LoadProgramOptions(const char *filePathName) override;
    HRESULT SaveProgramOptions(const char *filePathName) override;
    HRESULT GetHandshakeSignals(int16_t *result) override;
    HRESULT SetHandshakeSignals(VARIANT_BOOL rts, VARIANT_BOOL dtr) override;
    HRESULT GetEnvironment(const char *varName, SnvBstr *result) override;
    HRESULT get_NoOfSendSequences(int16_t *result) override;
    HRESULT DirectSend(int16_t channelNo, const char *data, const char *representation, SnvVariant *result) override;
    HRESULT OpenSideChannel(const char *newSettings, int16_t channelNo, const char *rxChannelTag,
                            SnvVariant *result) override;
    HRESULT CloseSideChannel(int16_t channelNo) override;
    HRESULT SendSequence(const char *nameOrIndex, const char *parameters, const char *representation) override;
    HRESULT UploadFile(const char *filePathName, const char *representation) override;
    HRESULT PlaybackLogFile(const char *filePathName, const char *dataDirection, int32_t timeInterval) override;
    HRESULT get_NoOfReceiveSequences(int16_t *result) override;
    HRESULT WaitForSequence(const char *nameOrIndex, int32_t maxCounter, int32_t timeout, int32_t *result) override;
    HRESULT ResetReceiveCounter(const char *nameOrIndex) override;
    HRESULT GetReceiveCounter(const char *nameOrIndex, int32_t *result) override;
    HRESULT CalcChecksum(const char *checksumSpec, const char *dataStr, const char *representation, int32_t startPos,
                         int32_t endPos, SnvBstr *result) override;
    HRESULT ConvertSequenceData(const char *conversionType, const char *source, const char *representation,
                                VARIANT_BOOL bigEndian, SnvBstr *result) override;
    HRESULT GetCommWindowData(const char *representation, SnvBstr *result) override;
    HRESULT GetReceiveComments(SnvBstr *result) override;
    HRESULT SimulateReceiveData(int16_t channelNo, int16_t dYear, int16_t dMonth, int16_t dDay, int16_t dHour,
                                int16_t dMinute, int16_t dSeconds, int16_t dMilliSec, const char *dataStr,
                                const char *representation) override;
    HRESULT GetSernovaErrorNo(int32_t *result) override;
    HRESULT GetSernovaErrorDescription(SnvBstr *result) override;

    // Whether this object started the communication log that runs.
    bool apiLogging() const { return m_apiLogging; }

private:
    friend class SnvApartment;
    class Timer;
    ~SNV();
    // Runs a member on the object's thread with the error model around it.
    template <typename Fn>
    HRESULT run(bool clearFirst, Fn &&body);
    void endOnOwnThread();
    void detachTimer();

    // Internal operations.
    void clearError();
    void setError(const std::string &message);
    SnvEngine &engine();
    SnvErrorState &errorState();
    bool pending();
    bool ensureCommunicationStarted();
    int findSendSequence(const std::string &nameOrIndex);
    int findReceiveSequence(const std::string &nameOrIndex);
    bool checkInputFilePath(const std::string &path);
    bool isMonitoring();
    // Engine steps with the idle sleep until the send queue is empty or the
    // error state is pending (at least one step). A link error of the
    // channel, or a queue that stops moving, ends it with that error
    // recorded and the queue emptied.
    void drainSendQueue();

    // Members (13.102)
    void openProject(const std::string &path);
    void pause(int32_t ms);
    bool setChannelSettings(const std::string &newSettings, int channelNo, bool dontTest);
    std::string getChannelSettings(int channelNo);
    int16_t getChannelStatus(int channelNo);
    void loadProgramOptions(const std::string &path);
    void saveProgramOptions(const std::string &path);
    bool directSend(int channelNo, const std::string &data, const std::string &representation);
    bool openSideChannel(const std::string &settings, int channelNo, std::string tag);
    void simulateReceiveData(int channelNo, const int16_t stamp[7], const std::string &data,
                             const std::string &representation);
    // Members (13.103)
    void sendSequence(const std::string &nameOrIndex, const std::string &parameters, const std::string &representation);
    void sendSequenceByIndex(int index, const std::string &parameters, int representation);
    void fillSequenceParameters(int index, const std::string &parameters, int representation);
    int32_t waitForSequence(const std::string &nameOrIndex, int32_t maxCounter, int32_t timeout);
    void resetReceiveCounter(const std::string &nameOrIndex);
    int32_t getReceiveCounter(const std::string &nameOrIndex);
    void resetAllReceiveCounters();
    // Members (13.104)
    void startLogging(const std::string &basePath, bool append, const std::string &representations, bool html,
                      bool highSpeed, bool noHeader);
    void stopLogging();
    bool endFailedLog();
    void addComment(std::string comment, bool stampAfter, bool padding);
    void uploadFile(const std::string &path, const std::string &representation);
    void playbackLogFile(const std::string &path, const std::string &direction, int32_t interval);
    // Members (13.105)
    std::string calcChecksum(const std::string &spec, const std::string &data, const std::string &representation,
                             int32_t startPos, int32_t endPos);
    std::string convertSequenceData(const std::string &type, const std::string &source,
                                    const std::string &representation, bool bigEndian);
    std::string getSernovaTimeStamp(DATE date, int16_t ms, bool trimmed);
    std::string getEnvironment(const std::string &name);
    std::string getBuiltInVariable(const std::string &name);

    std::shared_ptr<SnvApartment> m_apartment;
    std::thread::id m_thread;
    std::atomic<uint32_t> m_refs{1};
    bool m_apiLogging = false;
    std::unique_ptr<Timer> m_timer;
    int m_timerId = 0;
};

// The day number and time of a stamp, for playback.
struct SnvStamp {
    EngineClock::Date date;
    int milliseconds = 0;
    bool isZero() const { return date.isZero() && milliseconds == 0; }
};

// Reads "[date blank] hh:mm:ss[.mm or .mmm]" at the end of text; false, with
// a zero stamp, when there is none. Milliseconds keep their previous value
// when the stamp has none.
bool parseLogTimeStamp(const std::string &text, SnvStamp &stamp);

// The built-in "like" pattern: ? * # [list] [!list].
bool likePattern(const std::string &text, const std::string &pattern);

} // namespace snv
