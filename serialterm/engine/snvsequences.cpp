// Members of the automation object for send sequences, waiting for receive
// sequences and the receive counters.
#include <algorithm>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snv.h"
#include "serialterm/engine/snvengine.h"

namespace snv {

using namespace Common_Function;

namespace {

std::string representationMessage(const std::string &representation)
{
    return "Illegal value for <representation>: \"" + representation + "\" is not a valid parameter format";
}

} // namespace

// With a name or index, sends that entry of the send list, its wildcards filled from parameters;
// with an empty one, parameters is itself the sequence to send. An unknown name or representation
// goes to setError and nothing is queued.
void SNV::sendSequence(const std::string &nameOrIndex, const std::string &parameters, const std::string &representation)
{
    if (isMonitoring()) {
        setError("SendSequence is not allowed in Monitoring Mode - change the Sernova Project Settings "
                 "(Communication Mode)");
        return;
    }
    if (!ensureCommunicationStarted())
        return;
    int r = RepAscii;
    if (!nameOrIndex.empty()) {
        const int index = findSendSequence(nameOrIndex);
        if (index < 0) {
            setError("Undefined Send Sequence \"" + nameOrIndex + "\"");
            return;
        }
        if (parameters.empty()) {
            sendSequenceByIndex(index, parameters, RepAscii);
            return;
        }
        if (!parseRepresentation(r, representation)) {
            setError(representationMessage(representation));
            return;
        }
        sendSequenceByIndex(index, parameters, r);
        return;
    }
    if (parameters.empty())
        return;
    if (!parseRepresentation(r, representation)) {
        setError(representationMessage(representation));
        return;
    }
    SnvEngine &e = engine();
    ClSequence s;
    s.parseText(r, parameters, e.options.MaximumSequenceLen);
    e.comm.queueSendSequence(-1, s);
}

void SNV::sendSequenceByIndex(int index, const std::string &parameters, int representation)
{
    SnvEngine &e = engine();
    if (e.comm.stopped() || isMonitoring())
        return;
    SendSequenceRecord &entry = e.lists.sendEntry(index);
    // The prepared copy must be filled before the entry is queued, since the queue call passes on
    // only the index and not the parameters.
    if (entry.hasWildcards || entry.sequence.containsWildcards())
        fillSequenceParameters(index, parameters, representation);
    e.comm.queueSendSequence(int16_t(index));
}

// Builds the entry's prepared copy: fixed characters are copied, and each wildcard run takes the
// next piece of parameters, cut to the run's length and padded to its minimum. With a run at
// position 2, length 3 and minimum 1 in ASCII, the piece "ab" puts "ab" there and an empty piece
// one blank. The entry's own sequence stays unchanged, so it can be filled again with other
// parameters.
void SNV::fillSequenceParameters(int index, const std::string &parameters, int representation)
{
    SendSequenceRecord &entry = engine().lists.sendEntry(index);
    const ClSequence &sequence = entry.sequence;
    if (!entry.preparedCopy)
        entry.preparedCopy = std::make_unique<ClSequence>();
    ClSequence &prepared = *entry.preparedCopy;
    const char separator = representation == RepAscii ? ' ' : ',';
    const int filler = representation == RepAscii ? ' ' : 0;
    prepared.clear();
    std::string rest = parameters;
    // c is the next character to copy and from the place to search on. They differ only after a
    // run of length 0, where the character at start is still to be copied.
    int32_t c = 0;
    int32_t from = 0;
    int32_t start = 0, length = 0, minimum = 0;
    while (from < sequence.size() && sequence.findNextWildcardPosition(start, length, minimum, from)) {
        for (int32_t i = c; i < start; ++i)
            prepared.appendCharacter(sequence.getCharacter(i));
        std::string parameter;
        const size_t cut = rest.find(separator);
        if (cut == std::string::npos) {
            parameter = rest;
            rest.clear();
        } else {
            // The separator is dropped, so two in a row give an empty piece, and the run it
            // belongs to gets only filler.
            parameter = rest.substr(0, cut);
            rest = rest.substr(cut + 1);
        }
        ClSequence value;
        const std::string single = trimBlanks(parameter);
        if (representation != RepAscii && single.size() == 1) {
            // One digit is one value ("5,7" in HEX); the text reader takes
            // only lines of two characters or more.
            const int v = readCharacterValue(single, representation);
            if (v >= 0 && length > 0)
                value.appendCharacter(v);
        } else if (!parameter.empty() && length > 0) {
            value.parseText(representation, parameter, length);
        }
        while (value.size() > length)
            value.removeCharacter(value.size() - 1);
        while (value.size() < minimum)
            value.appendCharacter(filler);
        prepared.appendSequence(value);
        c = start + length;
        // A run without wildcard characters of its own must not be found
        // again.
        from = std::max(c, start + 1);
    }
    // Copies what follows the last run; without a run this is the whole sequence. Pieces of
    // parameters left over are ignored.
    for (int32_t i = c; i < sequence.size(); ++i)
        prepared.appendCharacter(sequence.getCharacter(i));
    entry.hasFunctionCharacters = prepared.containsFunctionCharacters() ? 1 : 0;
}

// Pumps the engine until the entry's counter reaches maxCounter, the time is up or pending() is
// true, and returns the counter. An error gives 0, as does a sequence not yet received, so only
// setError tells them apart.
int32_t SNV::waitForSequence(const std::string &nameOrIndex, int32_t maxCounter, int32_t timeout)
{
    const int index = findReceiveSequence(nameOrIndex);
    if (index < 0) {
        setError("Undefined Receive Sequence \"" + nameOrIndex + "\"");
        return 0;
    }
    SnvEngine &e = engine();
    if (!e.lists.receiveEntry(index).active) {
        setError("Receive Sequence \"" + e.lists.receiveEntry(index).name + "\" is not active");
        return 0;
    }
    if (!ensureCommunicationStarted())
        return 0;
    const auto counter = [&] { return e.lists.receiveEntry(index).counter; };
    if (timeout < 0) {
        while (counter() < maxCounter && !pending())
            e.pumpEngine(true);
        return counter();
    }
    // The clock starts again at midnight, so a wait must stay shorter than the 86400000 ms of a
    // day.
    if (timeout > 86000000) {
        setError("Parameter 'timeout'=" + std::to_string(timeout) + " exceeds maximum possible value (86000000 ms)");
        return 0;
    }
    const double limit = timeout / 1000.0;
    double start = e.clock.nowMsOfDay() / 1000.0;
    for (;;) {
        const double now = e.clock.nowMsOfDay() / 1000.0;
        // A clock more than a second behind the start has passed midnight, and start moves back by
        // a day: with start 86399 and now 2, start becomes -1 and 3 seconds have gone by. A
        // smaller step back does not count as a new day.
        if (now < start - 1.0)
            start -= 86400.0;
        // Tested before pumping, so a timeout of 0 returns the present counter without pumping the
        // engine.
        if (now - start >= limit || pending())
            break;
        // -1 sets no count to reach, and the wait then lasts for the full timeout.
        if (maxCounter != -1 && counter() >= maxCounter)
            break;
        e.pumpEngine(true);
    }
    return counter();
}

void SNV::resetAllReceiveCounters()
{
    modSequenceManagement &l = engine().lists;
    for (int i = 0; i < l.receiveCount(); ++i) {
        l.receiveEntry(i).counter = 0;
        l.receiveEntry(i).sequence.resetCursors();
    }
}

// An empty name means all entries. Either way the sequence's cursors are reset along with the
// counter, so neither keeps a state from before.
void SNV::resetReceiveCounter(const std::string &nameOrIndex)
{
    if (nameOrIndex.empty()) {
        resetAllReceiveCounters();
        return;
    }
    const int index = findReceiveSequence(nameOrIndex);
    if (index < 0) {
        setError("Undefined Receive Sequence \"" + nameOrIndex + "\"");
        return;
    }
    ReceiveSequenceRecord &entry = engine().lists.receiveEntry(index);
    entry.counter = 0;
    entry.sequence.resetCursors();
}

// 0 is also the result for an unknown name; the error set beside it makes the difference.
int32_t SNV::getReceiveCounter(const std::string &nameOrIndex)
{
    const int index = findReceiveSequence(nameOrIndex);
    if (index < 0) {
        setError("Undefined Receive Sequence \"" + nameOrIndex + "\"");
        return 0;
    }
    return engine().lists.receiveEntry(index).counter;
}

} // namespace snv
