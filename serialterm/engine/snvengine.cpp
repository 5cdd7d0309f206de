/*
 * Builds the engine of one thread, wires its parts together and advances it one step at a time.
 * The constructor only connects callbacks and creates channel objects; initLibrary() then does the
 * start-up work, so an engine made without current() is not ready until that call. Each pump round
 * first moves received and queued data through the communication part and then handles socket
 * events and log timers. The channels, the callbacks and the timer source refer back to members of
 * the engine, so it has to stay in place while they exist.
 */
#include "serialterm/engine/snvengine.h"

#include "serialterm/engine/common_function.h"

namespace snv {

namespace {

thread_local std::unique_ptr<SnvEngine> t_engine;

} // namespace

// Runs the log files' flush timers in every round of the event pump, so
// that they fire between engine steps wherever the thread pumps.
class SnvEngine::LogTimerSource : public EventPump::Source
{
public:
    explicit LogTimerSource(MdLogFile &log) : m_log(log) {}
    void dispatch(short) override { m_log.pollTimers(); }

private:
    MdLogFile &m_log;
};

SnvEngine::SnvEngine()
    : clock([this](SioSystemTime &t) { return core.getHiresTime(t); }),
      project(options, lists),
      log(options),
      comm(*this)
{
    createChannelObjects();
    options.setupChannels = [this] {
        channel(1)->setChannelSettings(comm.setupCommChannelObjects(0));
        channel(2)->setChannelSettings(comm.setupCommChannelObjects(1));
    };
    // False tells the project that this channel has no network settings; the string is then left
    // untouched.
    project.networkChannelSettings = [this](int number, std::string &settings) {
        ClCommChannel *c = channel(number);
        if (!c || !c->isNetworkSocket())
            return false;
        settings = c->channelSettings();
        return true;
    };
    log.updateActiveRepresentations = [this] { updateActiveRepresentations(); };
    log.timeStampText = [this] { return comm.formatTimeStamp(EngineClock::Date(), -1); };
    log.evWriteFailed = [this](const std::string &path) {
        comm.printReport("Error while writing log file \"" + path + "\"\r\n");
    };
    m_logTimers = std::make_unique<LogTimerSource>(log);
    m_logTimersId = pump.add(m_logTimers.get());
}

SnvEngine::~SnvEngine()
{
    // The pump holds a plain pointer to the timer source, and m_logTimers is destroyed before the
    // pump, so the entry has to go first.
    pump.remove(m_logTimersId);
    // Channels first: they still use the pump and the core library.
    for (auto &c : channels)
        c.reset();
}

SnvEngine &SnvEngine::current()
{
    if (!t_engine) {
        // The pointer is set before initLibrary() runs, so a nested call of current() during the
        // start-up gets this engine instead of making a second one.
        t_engine = std::make_unique<SnvEngine>();
        t_engine->initLibrary();
    }
    return *t_engine;
}

bool SnvEngine::hasCurrent()
{
    return t_engine != nullptr;
}

void SnvEngine::releaseCurrent()
{
    t_engine.reset();
}

void SnvEngine::initLibrary()
{
    core.bindCoreLibrary();
    createChannelObjects();
    options.readTweaks();
    options.readAllOptions(false);
    if (!comm.stopped())
        comm.stopComm();
    lists.allocateSequenceLists(options.MaximumSequenceListSize);
    comm.sendQueue().init(MdCommunication::kSendQueueSize);
    project.newProject();
}

void SnvEngine::createChannelObjects()
{
    for (auto &c : channels)
        if (!c)
            c = std::make_unique<ClCommChannel>(services());
}

bool SnvEngine::engineStep()
{
    if (comm.stopped())
        return true;
    // Only the receive queue decides whether the step was idle; the three sub-steps after it run
    // either way.
    const bool idle = comm.processReceiveQueue();
    comm.processSendQueue();
    comm.processPeriodicSends();
    comm.superviseChannels();
    return idle;
}

void SnvEngine::pumpEngine(bool sleepWhenIdle)
{
    const bool idle = engineStep();
    // The idle millisecond is spent waiting for socket events, so that an
    // arriving event ends it at once.
    pump.processEvents(sleepWhenIdle && idle ? 1 : 0);
}

std::string SnvEngine::versionText()
{
    using namespace Common_Function;
    return "Version " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "."
        + std::to_string(kVersionRevision);
}

bool SnvEngine::directSend(int channelIndex, const ClSequence &sequence)
{
    // The last index is inclusive: a sequence of 3 characters goes out as positions 0 to 2.
    return comm.transmitOnChannel(channelIndex, sequence.IntSequence(), 0, sequence.size() - 1);
}

void SnvEngine::updateActiveRepresentations()
{
    const bool logging = log.loggingState() == MdLogFile::LoggingRunning;
    std::array<bool, 4> active{};
    // A logged representation is active while logging runs, even if it is not displayed. A
    // displayed one is active too, unless logging runs with CommWindowDisabled set; then only the
    // logged ones remain.
    for (int r = 0; r < 4; ++r)
        active[size_t(r)] = (logging && log.isLogged(r))
            || (options.CommDisplayModeEnabled[size_t(r)] && !(logging && options.CommWindowDisabled));
    comm.setActiveRepresentations(active);
}

ClCommChannel *SnvEngine::channel(int number)
{
    if (number < 1 || number > kChannels)
        return nullptr;
    return channels[size_t(number - 1)].get();
}

ChannelServices SnvEngine::services()
{
    // These are borrowed pointers to this engine's members, so the receiver must be gone before
    // the engine is.
    ChannelServices s;
    s.core = &core;
    s.clock = &clock;
    s.pump = &pump;
    s.options = &options;
    return s;
}

} // namespace snv
