/*
 * Exposes the serial-terminal engine as a reference-counted, COM-style object whose members take C
 * strings and return an HRESULT. Objects created on one thread share that thread's SnvApartment,
 * and through it one engine and one error state. Most members are thin wrappers: they convert
 * arguments and pass a lambda to run, which checks the thread, deals with orphaned objects and
 * turns exceptions into failing HRESULTs. Failures take two paths: an exception gives a failing
 * HRESULT plus a thread-local record, while setError leaves the call at S_OK and the caller must
 * ask for the error. The last Release may come from a foreign thread; the object then waits for
 * its own thread to end it.
 */
#include "serialterm/engine/snv.h"

#include <chrono>
#include <new>
#include <sys/stat.h>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvengine.h"
#include "serialterm/engine/snverror.h"
#include "serialterm/engine/snvhost.h"

namespace snv {

namespace {

// Null means that no host is made here. The factory is consulted only when a thread enters
// SnvApartment::current() with neither an engine nor a host, so a later change does not reach
// threads that are already set up.
SnvHostFactory g_hostFactory = nullptr;

// The record of the last failing call of this thread; kept apart from the
// apartment so that a call from a foreign thread leaves the object's
// apartment untouched.
struct ErrorRecord {
    // Zero stands for no failure so far on this thread. Successful calls do not reset it, so the
    // record outlives them until the next failure overwrites it.
    HRESULT number = 0;
    std::string source;
    std::string description;
};
thread_local ErrorRecord t_record;

// Hands the number back so that a caller can record and return in one statement. It touches
// thread-local data only, which makes it usable before the thread check in run has passed.
HRESULT fail(HRESULT number, const std::string &source, const std::string &description)
{
    t_record.number = number;
    t_record.source = source;
    t_record.description = description;
    return number;
}

const char *const kLibrarySource = "SernovaAutomation";

// A member called without the place for its result: failed, with a
// record that says so like every other failure.
HRESULT missingResult()
{
    return fail(E_POINTER, kLibrarySource, "Invalid pointer");
}

// A null pointer from the client counts as empty text, so the operations behind the interface work
// with strings and never see null.
std::string textOf(const char *text)
{
    return text ? std::string(text) : std::string();
}

// VARIANT_TRUE is -1, but clients also pass 1; comparing with VARIANT_FALSE accepts every nonzero
// value as true.
bool isTrue(VARIANT_BOOL value)
{
    return value != VARIANT_FALSE;
}

// Throws instead of returning null, so that run reports E_OUTOFMEMORY rather than S_OK with no
// text.
SnvBstr allocText(const std::string &text)
{
    SnvBstr out = snvAllocText(text.data(), uint32_t(text.size()));
    if (!out)
        throw std::bad_alloc();
    return out;
}

// Owns the calling thread's apartment; ends it before the engine goes at
// thread exit (constructed after the engine, so destroyed before it).
struct ApartmentHolder {
    std::shared_ptr<SnvApartment> apartment;
    ~ApartmentHolder()
    {
        if (apartment)
            apartment->threadEnded();
    }
};

} // namespace

void setApartmentHostFactory(SnvHostFactory factory)
{
    g_hostFactory = factory;
}

// ---------------------------------------------------------------------------
// Apartment

std::shared_ptr<SnvApartment> SnvApartment::current()
{
    // Thread-local rather than a plain local: if the engine start-up below throws, the host stays
    // alive and installed, and the next call on this thread moves it into the apartment.
    static thread_local std::unique_ptr<SnvHost> newHost;
    if (!SnvEngine::hasCurrent() && !hasCurrentHost() && g_hostFactory) {
        // The host comes first: the engine start-up already reads settings.
        newHost.reset(g_hostFactory());
        setCurrentHost(newHost.get());
    }
    SnvEngine::current();
    static thread_local ApartmentHolder holder;
    if (!holder.apartment) {
        // The apartment is shared, not owned by the thread alone: each SNV holds a reference too,
        // so it can outlive the thread while a client still has an object.
        holder.apartment.reset(new SnvApartment());
        holder.apartment->m_host = std::move(newHost);
    }
    return holder.apartment;
}

// The engine is kept as a plain pointer and belongs to the thread, not to the apartment. It must
// not be used once the thread has ended, even though the apartment may still exist.
SnvApartment::SnvApartment() : m_thread(std::this_thread::get_id()), m_engine(&SnvEngine::current()) {}

SnvApartment::~SnvApartment() = default;

void SnvApartment::addOrphan(SNV *object)
{
    {
        // The test of m_alive and the push happen under one lock, so the thread cannot be marked
        // as ended between them.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_alive) {
            m_orphans.push_back(object);
            return;
        }
    }
    // The thread is gone and its engine with it: nothing left to end.
    delete object;
}

// Runs on the apartment's own thread, from run and at thread end, because ending an object uses
// the engine.
void SnvApartment::endOrphans()
{
    std::vector<SNV *> orphans;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The list is taken over under the lock and worked off outside it. Stopping communication
        // can take time, and a foreign thread in addOrphan should not have to wait for it.
        orphans.swap(m_orphans);
    }
    for (SNV *o : orphans) {
        o->endOnOwnThread();
        delete o;
    }
}

bool SnvApartment::alive()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_alive;
}

void SnvApartment::threadEnded()
{
    // Comes first, while the engine still exists; orphans need it to stop communication and
    // logging.
    endOrphans();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_alive = false;
    }
    // These objects are still referenced by clients, so they are not deleted here, only taken out
    // of the engine's pump. Their last Release from another thread then finds m_alive false and
    // deletes them at once. detachTimer leaves m_objects alone, so the loop stays valid.
    for (SNV *o : m_objects)
        o->detachTimer();
    m_objects.clear();
    // Only the apartment's own host is uninstalled; one that was set from elsewhere stays current.
    if (m_host && &currentHost() == m_host.get())
        setCurrentHost(nullptr);
}

void SnvApartment::attach(SNV *object)
{
    m_objects.push_back(object);
}

void SnvApartment::detach(SNV *object)
{
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
        if (*it == object) {
            m_objects.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The object's timer: one engine step per millisecond of pumping.

class SNV::Timer : public EventPump::Source
{
public:
    explicit Timer(SnvEngine &engine) : m_engine(engine) {}
    void dispatch(short) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(1))
            return;
        // Set before the step, so the millisecond counts from start to start, and a step that
        // throws or pumps events again does not run a second time within the same millisecond.
        m_last = now;
        try {
            m_engine.engineStep();
        } catch (const SnvError &e) {
            // No member is there to return it: it stays as the thread's
            // record (the report has gone out already).
            fail(HRESULT(e.number()), e.source(), e.description());
        } catch (const std::exception &e) {
            fail(E_UNEXPECTED, kLibrarySource, e.what());
        }
    }

private:
    SnvEngine &m_engine;
    std::chrono::steady_clock::time_point m_last{};
};

// ---------------------------------------------------------------------------
// Life of an object

SNV::SNV() : m_apartment(SnvApartment::current()), m_thread(std::this_thread::get_id())
{
    SnvEngine &e = engine();
    clearError();
    e.comm.initCommWindowBuffers();
    resetAllReceiveCounters();
    m_apiLogging = false;
    m_timer = std::make_unique<Timer>(e);
    m_timerId = e.pump.add(m_timer.get());
    m_apartment->attach(this);
    // Comes after clearError, which would wipe it. Construction still succeeds: the client learns
    // of the failure from GetSernovaErrorNo, provided it asks before calling a member that clears
    // the error state.
    if (!e.core.coreLibraryOk()) {
        SnvErrorState &s = errorState();
        s.pending = true;
        s.number = int32_t(SNV_E_CORELIBRARY);
        s.description = e.core.coreLibraryErrorText()
            + " Please make sure your main application .exe folder or your working directory contains a "
              "copy of the correct DLL helper file version.";
    }
}

// Defined here, where Timer is a complete type, as unique_ptr needs to delete it. It does no
// engine work, because after thread end the object may be deleted by a foreign thread; that work
// belongs in endOnOwnThread.
SNV::~SNV() = default;

void SNV::detachTimer()
{
    // Zero means not registered, which makes a second call harmless.
    if (m_timerId) {
        engine().pump.remove(m_timerId);
        m_timerId = 0;
    }
}

// The part of the object's end that needs the engine; must run on the owning thread before the
// delete. As the engine is shared, communication and logging stop for the thread's other objects
// as well.
void SNV::endOnOwnThread()
{
    detachTimer();
    m_apartment->detach(this);
    SnvEngine &e = engine();
    // Two separate try blocks: a failure while stopping communication must not keep the log from
    // being closed. Errors are dropped because Release has no way to return them.
    try {
        e.comm.stopComm();
    } catch (...) {
    }
    try {
        e.log.stopLogging(true);
    } catch (...) {
    }
}

uint32_t SNV::AddRef()
{
    return ++m_refs;
}

uint32_t SNV::Release()
{
    // Only the local copy is used from here on. If it is not zero, another thread may release the
    // last reference at any moment, and the members would be gone.
    const uint32_t n = --m_refs;
    if (n)
        return n;
    if (std::this_thread::get_id() == m_thread) {
        endOnOwnThread();
        delete this;
    } else {
        m_apartment->addOrphan(this);
    }
    return 0;
}

// Bypasses run, so it works from any thread and reports that thread's own last failure. A null
// argument is returned as E_POINTER without being recorded, which leaves the earlier record
// readable.
HRESULT SNV::GetLastErrorRecord(SnvErrorRecord *record)
{
    if (!record)
        return E_POINTER;
    record->number = t_record.number;
    record->source = nullptr;
    record->description = nullptr;
    if (t_record.number != 0) {
        record->source = snvAllocText(t_record.source.data(), uint32_t(t_record.source.size()));
        record->description = snvAllocText(t_record.description.data(), uint32_t(t_record.description.size()));
    }
    return S_OK;
}

// The common frame of the interface members. S_OK means only that body did not throw; an error set
// through setError is not visible in the return value. clearFirst is false for members that must
// leave the error state of the previous call intact.
template <typename Fn>
HRESULT SNV::run(bool clearFirst, Fn &&body)
{
    // Checked before anything else, since the apartment, its engine and its error state may be
    // used by the owning thread at this moment.
    if (std::this_thread::get_id() != m_thread)
        return fail(RPC_E_WRONG_THREAD, kLibrarySource,
                    "The application called an interface that was marshalled for a different thread.");
    try {
        m_apartment->endOrphans();
        if (clearFirst)
            clearError();
        body();
        return S_OK;
    } catch (const SnvError &e) {
        // The handlers go from specific to general: bad_alloc is a std::exception and would
        // otherwise come back as E_UNEXPECTED. Nothing may leave this function as an exception, as
        // the caller expects an HRESULT.
        return fail(HRESULT(e.number()), e.source(), e.description());
    } catch (const std::bad_alloc &) {
        return fail(E_OUTOFMEMORY, kLibrarySource, "Out of memory");
    } catch (const std::exception &e) {
        return fail(E_UNEXPECTED, kLibrarySource, e.what());
    } catch (...) {
        return fail(E_UNEXPECTED, kLibrarySource, "Unexpected failure");
    }
}

// ---------------------------------------------------------------------------
// Internal operations

SnvEngine &SNV::engine()
{
    return m_apartment->engine();
}

// One state per apartment, hence common to all objects of the thread.
SnvErrorState &SNV::errorState()
{
    return m_apartment->error;
}

bool SNV::pending()
{
    return errorState().pending;
}

void SNV::clearError()
{
    SnvErrorState &s = errorState();
    s.pending = false;
    s.number = 0;
    // The text that a client reads while no error is pending is "0", not an empty string.
    s.description = "0";
}

// Replaces an earlier error, so the last message wins. The number is the same for every message;
// only the text tells them apart.
void SNV::setError(const std::string &message)
{
    SnvErrorState &s = errorState();
    s.pending = true;
    s.number = int32_t(SNV_E_USER);
    s.description = message;
}

bool SNV::ensureCommunicationStarted()
{
    MdCommunication &c = engine().comm;
    if (!c.stopped())
        return true;
    c.startComm();
    // A failed start shows in the engine still being stopped, so the state is asked again after
    // startComm. The reason goes to the error state, and StartCommunication therefore still
    // returns S_OK.
    if (c.stopped()) {
        setError(c.engineErrorText());
        return false;
    }
    return true;
}

namespace {

std::string lowerTrimmed(const std::string &text)
{
    std::string t = Common_Function::trimBlanks(text);
    for (char &ch : t) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Covers ASCII and the Latin-1 capitals, whose small letters lie 32 higher: 0xC4 becomes
        // 0xE4. 0xD7 is the multiplication sign and has no small form. Working on bytes keeps the
        // result independent of the locale.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            ch = char(c + 32);
    }
    return t;
}

// Names go before numbers: with a sequence named "2" in the list, "2" finds that one and not the
// entry at index 2. Among equal names the first wins. An index counts from 0 and must be below
// count; otherwise the result is -1.
template <typename List>
int findSequence(const List &list, int count, const std::string &nameOrIndex)
{
    const std::string wanted = lowerTrimmed(nameOrIndex);
    for (int i = 0; i < count; ++i)
        if (lowerTrimmed(list[size_t(i)].name) == wanted)
            return i;
    const int index = Common_Function::parseIndex(nameOrIndex);
    return index >= 0 && index < count ? index : -1;
}

} // namespace

int SNV::findSendSequence(const std::string &nameOrIndex)
{
    modSequenceManagement &l = engine().lists;
    return findSequence(l.sendList(), l.sendCount(), nameOrIndex);
}

int SNV::findReceiveSequence(const std::string &nameOrIndex)
{
    modSequenceManagement &l = engine().lists;
    return findSequence(l.receiveList(), l.receiveCount(), nameOrIndex);
}

// An empty path is taken as a cancelled choice and gets its own message. True means that something
// other than a directory exists there; opening it can still fail, for example for lack of read
// permission.
bool SNV::checkInputFilePath(const std::string &path)
{
    if (path.empty()) {
        setError("User aborted");
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        setError("Could not open file \"" + path + "\"");
        return false;
    }
    return true;
}

bool SNV::isMonitoring()
{
    return engine().comm.mode() == MdCommunication::ModeMonitoring;
}

// Blocks until the queue is empty, pumping the engine meanwhile. It returns nothing: callers must
// look at pending() to tell success from failure.
void SNV::drainSendQueue()
{
    using Clock = std::chrono::steady_clock;
    SnvEngine &e = engine();
    MdCommunication &c = e.comm;
    // A port that vanished keeps the queue full for ever: the wait ends at
    // the channel's first link error, or when nothing was handed to the
    // channel for longer than a whole record could take at the line's speed
    // (flow control may hold a live line that long).
    const int linkErrors = c.linkErrorCount();
    // Starts from 30 seconds and grows with the character time, so a slow line gets a longer
    // limit. It bounds the time without progress, not the whole transfer.
    const auto stallLimit =
        std::chrono::milliseconds(30000 + int64_t(2.0 * 11.0 * c.characterTime() * SIO_RX_RECORD_MAX_WORDS));
    int64_t progress = c.sendProgress();
    auto lastMove = Clock::now();
    do {
        e.pumpEngine(true);
        // Looked at first, so a queue that has just emptied counts as success even if a link error
        // came in the same step. An error already pending is left as it is.
        if (c.sendQueue().queueEmpty() || pending() || c.stopped())
            return;
        std::string failure;
        if (c.linkErrorCount() != linkErrors) {
            failure = c.linkErrorText();
        } else if (c.sendProgress() != progress) {
            // Any movement restarts the wait, so a long transfer never times out while data keeps
            // flowing.
            progress = c.sendProgress();
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove > stallLimit) {
            failure = "Transmit time-out on " + c.mainChannelObject(1).channelName();
        }
        if (!failure.empty()) {
            // What is still queued would go out at some later step, long
            // after the caller was told the transfer failed.
            c.sendQueue().reset();
            setError(failure);
            return;
        }
    } while (true);
}

// ---------------------------------------------------------------------------
// The interface: arguments in, results out, the error model around.

HRESULT SNV::OpenProject(const char *filePathName)
{
    return run(true, [&] { openProject(textOf(filePathName)); });
}

HRESULT SNV::StartCommunication()
{
    return run(true, [&] { ensureCommunicationStarted(); });
}

HRESULT SNV::StopCommunication()
{
    return run(true, [&] {
        if (!engine().comm.stopped())
            engine().comm.stopComm();
    });
}

HRESULT SNV::Pause(int32_t milliSeconds)
{
    return run(true, [&] { pause(milliSeconds); });
}

HRESULT SNV::PumpCommData()
{
    return run(true, [&] { engine().pumpEngine(false); });
}

HRESULT SNV::StartLogging(const char *baseFilePath, VARIANT_BOOL appendData, const char *representations,
                          VARIANT_BOOL html, VARIANT_BOOL highspeed, VARIANT_BOOL noHeader)
{
    return run(true, [&] {
        startLogging(textOf(baseFilePath), isTrue(appendData), textOf(representations), isTrue(html), isTrue(highspeed),
                     isTrue(noHeader));
    });
}

HRESULT SNV::StopLogging()
{
    return run(true, [&] { stopLogging(); });
}

HRESULT SNV::AddComment(const char *comment, VARIANT_BOOL timeStampAfterComment, VARIANT_BOOL lineBreakAndPadding)
{
    return run(true, [&] { addComment(textOf(comment), isTrue(timeStampAfterComment), isTrue(lineBreakAndPadding)); });
}

HRESULT SNV::ClearCommWindows()
{
    return run(true, [] {});
}

// Pattern of the members with a result: the pointer is checked and the result preset before run,
// so the client finds a defined value even after a wrong-thread call or an exception.
HRESULT SNV::GetSernovaTimeStamp(DATE myDateTime, int16_t milliSeconds, VARIANT_BOOL trimmed, SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(true, [&] { *result = allocText(getSernovaTimeStamp(myDateTime, milliSeconds, isTrue(trimmed))); });
}

HRESULT SNV::SetContentsFilter(int16_t newContentsFilter)
{
    return run(true, [&] {
        // A value such as 4 leaves the filter unchanged and the call returns S_OK; the refusal is
        // found in the error state.
        if (newContentsFilter >= 0 && newContentsFilter <= 3)
            engine().comm.setContentsFilter(newContentsFilter);
        else
            setError("Illegal value for <newContentsFilter>. Valid range is from 0 to 3.");
    });
}

HRESULT SNV::SetChannelSettings(const char *newSettings, int16_t channelNo, VARIANT_BOOL dontTest, VARIANT_BOOL *result)
{
    if (!result)
        return missingResult();
    *result = VARIANT_FALSE;
    return run(true, [&] {
        *result = setChannelSettings(textOf(newSettings), channelNo, isTrue(dontTest)) ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

HRESULT SNV::GetChannelSettings(int16_t channelNo, SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(true, [&] { *result = allocText(getChannelSettings(channelNo)); });
}

HRESULT SNV::GetChannelStatus(int16_t channelNo, int16_t *result)
{
    if (!result)
        return missingResult();
    *result = 0;
    return run(true, [&] { *result = getChannelStatus(channelNo); });
}

HRESULT SNV::LoadProgramOptions(const char *filePathName)
{
    return run(true, [&] { loadProgramOptions(textOf(filePathName)); });
}

HRESULT SNV::SaveProgramOptions(const char *filePathName)
{
    return run(true, [&] { saveProgramOptions(textOf(filePathName)); });
}

HRESULT SNV::GetHandshakeSignals(int16_t *result)
{
    if (!result)
        return missingResult();
    *result = 0;
    // The mask keeps bits 9 to 14 and the division by 512 moves them down to bits 0 to 5, giving 0
    // to 63. Flags of 0x0600, for example, give 3.
    return run(true, [&] { *result = int16_t((engine().comm.lastRecordFlags() & 0x7E00) / 512); });
}

HRESULT SNV::SetHandshakeSignals(VARIANT_BOOL rts, VARIANT_BOOL dtr)
{
    return run(true, [&] {
        SnvEngine &e = engine();
        // In any other mode the lines stay untouched and the client gets an error text, with S_OK
        // as the return value.
        if (isMonitoring() || e.options.CommFlowControl != 1) {
            setError("Only allowed in Send/Receive and Flow Control = Manual mode.");
            return;
        }
        e.comm.setHandshakeLines(isTrue(rts), isTrue(dtr));
    });
}

HRESULT SNV::GetEnvironment(const char *varName, SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(true, [&] { *result = allocText(getEnvironment(textOf(varName))); });
}

HRESULT SNV::get_NoOfSendSequences(int16_t *result)
{
    if (!result)
        return missingResult();
    *result = 0;
    // Does not clear first: reading a property must not wipe the error left by the call before it.
    return run(false, [&] { *result = engine().lists.sendCount(); });
}

HRESULT SNV::DirectSend(int16_t channelNo, const char *data, const char *representation, SnvVariant *result)
{
    if (!result)
        return missingResult();
    // The type is set together with the value before run, so a failing call still leaves a
    // well-formed Boolean false in the variant.
    result->vt = SnvVariant::VT_BOOL;
    result->boolVal = VARIANT_FALSE;
    return run(true, [&] {
        result->boolVal = directSend(channelNo, textOf(data), textOf(representation)) ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

HRESULT SNV::OpenSideChannel(const char *newSettings, int16_t channelNo, const char *rxChannelTag, SnvVariant *result)
{
    if (!result)
        return missingResult();
    result->vt = SnvVariant::VT_BOOL;
    result->boolVal = VARIANT_FALSE;
    return run(true, [&] {
        result->boolVal =
            openSideChannel(textOf(newSettings), channelNo, textOf(rxChannelTag)) ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

HRESULT SNV::CloseSideChannel(int16_t channelNo)
{
    return run(true, [&] {
        // Other numbers are refused before the channel is looked up, so this member cannot close
        // channels 1 and 2.
        if (channelNo != 3 && channelNo != 4) {
            setError("<channelNo> must be 3 or 4");
            return;
        }
        engine().channel(channelNo)->closeChannel();
    });
}

HRESULT SNV::SendSequence(const char *nameOrIndex, const char *parameters, const char *representation)
{
    return run(true, [&] { sendSequence(textOf(nameOrIndex), textOf(parameters), textOf(representation)); });
}

HRESULT SNV::UploadFile(const char *filePathName, const char *representation)
{
    return run(true, [&] { uploadFile(textOf(filePathName), textOf(representation)); });
}

HRESULT SNV::PlaybackLogFile(const char *filePathName, const char *dataDirection, int32_t timeInterval)
{
    return run(true, [&] { playbackLogFile(textOf(filePathName), textOf(dataDirection), timeInterval); });
}

HRESULT SNV::get_NoOfReceiveSequences(int16_t *result)
{
    if (!result)
        return missingResult();
    *result = 0;
    return run(false, [&] { *result = engine().lists.receiveCount(); });
}

HRESULT SNV::WaitForSequence(const char *nameOrIndex, int32_t maxCounter, int32_t timeout, int32_t *result)
{
    if (!result)
        return missingResult();
    *result = 0;
    return run(true, [&] { *result = waitForSequence(textOf(nameOrIndex), maxCounter, timeout); });
}

HRESULT SNV::ResetReceiveCounter(const char *nameOrIndex)
{
    return run(true, [&] { resetReceiveCounter(textOf(nameOrIndex)); });
}

HRESULT SNV::GetReceiveCounter(const char *nameOrIndex, int32_t *result)
{
    if (!result)
        return missingResult();
    *result = 0;
    return run(true, [&] { *result = getReceiveCounter(textOf(nameOrIndex)); });
}

HRESULT SNV::CalcChecksum(const char *checksumSpec, const char *dataStr, const char *representation, int32_t startPos,
                          int32_t endPos, SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(true, [&] {
        *result =
            allocText(calcChecksum(textOf(checksumSpec), textOf(dataStr), textOf(representation), startPos, endPos));
    });
}

HRESULT SNV::ConvertSequenceData(const char *conversionType, const char *source, const char *representation,
                                 VARIANT_BOOL bigEndian, SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(true, [&] {
        *result = allocText(
            convertSequenceData(textOf(conversionType), textOf(source), textOf(representation), isTrue(bigEndian)));
    });
}

HRESULT SNV::GetCommWindowData(const char *representation, SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(true, [&] {
        int r = 0;
        std::string text;
        // An unknown representation gives an empty text and sets no error here, so the client
        // cannot tell it from a window without data.
        if (Common_Function::parseRepresentation(r, textOf(representation)))
            text = engine().comm.takeCommWindowText(r);
        *result = allocText(text);
    });
}

HRESULT SNV::GetReceiveComments(SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(true, [&] { *result = allocText(engine().comm.takeReceiveComments()); });
}

HRESULT SNV::SimulateReceiveData(int16_t channelNo, int16_t dYear, int16_t dMonth, int16_t dDay, int16_t dHour,
                                 int16_t dMinute, int16_t dSeconds, int16_t dMilliSec, const char *dataStr,
                                 const char *representation)
{
    return run(true, [&] {
        // The order of the elements is the contract with simulateReceiveData: year, month, day,
        // hour, minute, second, millisecond.
        const int16_t stamp[7] = {dYear, dMonth, dDay, dHour, dMinute, dSeconds, dMilliSec};
        simulateReceiveData(channelNo, stamp, textOf(dataStr), textOf(representation));
    });
}

HRESULT SNV::GetSernovaErrorNo(int32_t *result)
{
    if (!result)
        return missingResult();
    *result = 0;
    // Must not clear first, or it would reset the number it is asked for. The same holds for the
    // description below, so both can be read one after the other.
    return run(false, [&] { *result = errorState().number; });
}

HRESULT SNV::GetSernovaErrorDescription(SnvBstr *result)
{
    if (!result)
        return missingResult();
    *result = nullptr;
    return run(false, [&] { *result = allocText(errorState().description); });
}

} // namespace snv
