#pragma once
// The engine state of one thread. The automation library keeps its engine
// once per thread that uses it (every automation object of a thread shares
// it): the core-library binding, the clock, the event pump, the program
// options, the four channel objects (main channels A and B, side channels
// 3 and 4), the sequence lists, the project, the communication log and the
// communication engine. Members are declared in the order they depend on
// each other, so that destruction ends the engine and closes the channels
// before the pump, the clock and the binding go.
//
// current() makes the calling thread's engine on first use (initLibrary:
// binding, channels, tweaks, options, a new project) and ends it when the
// thread ends. The engine advances only when pumped: pumpEngine() runs one
// engine step and then the thread's event pump (socket events, the log
// files' flush timers). Nothing here is shared between threads.
#include <array>
#include <memory>
#include <string>

#include "serialterm/engine/clchecksumcalc.h"
#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/engineclock.h"
#include "serialterm/engine/mdcommunication.h"
#include "serialterm/engine/mdlogfile.h"
#include "serialterm/engine/moddllsupport.h"
#include "serialterm/engine/modsequencemanagement.h"
#include "serialterm/engine/programsettings.h"
#include "serialterm/engine/snveventpump.h"
#include "serialterm/engine/snvprojectfile.h"

namespace snv {

class SnvEngine
{
public:
    static constexpr int kChannels = 4;

    // An engine with unbound core library, four closed channels "COM1" and
    // the options' defaults; initLibrary() completes the start-up.
    SnvEngine();
    ~SnvEngine();
    SnvEngine(const SnvEngine &) = delete;
    SnvEngine &operator=(const SnvEngine &) = delete;

    // The calling thread's engine, started up on first use.
    static SnvEngine &current();
    static bool hasCurrent();
    // Ends the calling thread's engine now (closing its channels); the next
    // current() makes a new one.
    static void releaseCurrent();

    // The start-up, in this order: bind the core library (its result is
    // kept, the start-up goes on either way), the channel objects, the
    // tweaks, the options of the per-user store, communication stopped, the
    // list sizes, the send queue, a new project.
    void initLibrary();
    // Creates the channel objects that do not exist yet; existing ones are
    // never replaced.
    void createChannelObjects();
    // One engine step when communication runs, then the event pump; with
    // sleepWhenIdle an idle step waits up to 1 ms for socket events.
    void pumpEngine(bool sleepWhenIdle);
    // The four sub-steps without sleep and event pump (the timer step):
    // receive, send queue, periodic sends, supervision. True when the
    // receive queue was idle; nothing happens while stopped.
    bool engineStep();
    // "Version 2.1.3".
    static std::string versionText();
    // Transmits the sequence at once on channel index 0..3; neither queued,
    // shown nor logged.
    bool directSend(int channelIndex, const ClSequence &sequence);
    // Which representations receive data, after every start and every
    // change of the logging state.
    void updateActiveRepresentations();

    // Channel 1..4; null for any other number.
    ClCommChannel *channel(int number);
    ChannelServices services();
    // Checksums through the bound core library.
    ClChecksumCalc checksumCalc() const { return ClChecksumCalc(core.fn().libCalcCRC); }

    modDLLSupport core;
    EngineClock clock;
    EventPump pump;
    ProgramSettings options;
    std::array<std::unique_ptr<ClCommChannel>, kChannels> channels;
    modSequenceManagement lists;
    SnvProjectFile project;
    MdLogFile log;
    MdCommunication comm;

private:
    class LogTimerSource;
    std::unique_ptr<LogTimerSource> m_logTimers;
    int m_logTimersId = 0;
};

} // namespace snv
