#pragma once
// The engine state of one thread. The automation library keeps its engine
// once per thread that uses it (every automation object of a thread shares
// it): the core-library binding, the clock, the event pump, the program
// options and the four channel objects (main channels A and B, side
// channels 3 and 4). Members are added here as the engine grows; they are
// declared in the order they depend on each other, so that destruction
// closes the channels before the pump, the clock and the binding go.
//
// current() makes the calling thread's engine on first use (binding the
// core library and reading the tweaks) and ends it when the thread ends.
// Nothing here is shared between threads.
#include <array>
#include <memory>

#include "serialterm/engine/clchecksumcalc.h"
#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/engineclock.h"
#include "serialterm/engine/moddllsupport.h"
#include "serialterm/engine/programsettings.h"
#include "serialterm/engine/snveventpump.h"

namespace snv {

class SnvEngine
{
public:
    static constexpr int kChannels = 4;

    // An engine with unbound core library and closed channels "COM1"; the
    // clock reads the core library once it is bound.
    SnvEngine();
    ~SnvEngine();
    SnvEngine(const SnvEngine &) = delete;
    SnvEngine &operator=(const SnvEngine &) = delete;

    // The calling thread's engine.
    static SnvEngine &current();
    static bool hasCurrent();
    // Ends the calling thread's engine now (closing its channels); the next
    // current() makes a new one.
    static void releaseCurrent();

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
};

} // namespace snv
