#pragma once
// The engine's event pump: what the hidden windows of the channel objects
// and the engine's timers need between two engine steps, in plain C++ on
// the engine's own thread. Each round polls every registered descriptor
// once (zero time-out unless asked otherwise) and then lets every
// registered source handle what it got, so socket events and deferred
// work run between engine steps and never inside one. The main program's
// event loop is never run here: the engine lives in one of its module
// threads, whose queued calls must not run while the engine waits.
//
// Single-threaded: one pump per engine thread. Sources may be added and
// removed from inside a round; a removed source is not called again, an
// added one is called from the next round on.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace snv {

class EventPump
{
public:
    class Source
    {
    public:
        virtual ~Source();
        // The descriptor to poll, -1 for none.
        virtual int pollDescriptor() const { return -1; }
        // poll() events wanted on it; 0 polls nothing.
        virtual short pollEvents() const { return 0; }
        // Called once in every round with what poll() reported (0 when
        // nothing, or when the source has no descriptor).
        virtual void dispatch(short revents) = 0;
    };

    EventPump() = default;
    EventPump(const EventPump &) = delete;
    EventPump &operator=(const EventPump &) = delete;

    // Registers a source; the id removes it again.
    int add(Source *source);
    void remove(int id);
    size_t sourceCount() const { return m_sources.size(); }

    // One round. timeoutMs > 0 waits that long at most for a descriptor to
    // become ready. A round started from inside a round returns at once.
    void processEvents(int timeoutMs = 0);

    // Connections that a listening socket hands to the socket that takes
    // them, by request id; valid only while the offering event runs.
    int offerConnection(int fd);
    // The descriptor of an offered connection, -1 when there is none; the
    // offer is gone afterwards.
    int takeConnection(int requestId);

private:
    std::map<int, Source *> m_sources;
    std::map<int, int> m_offers;
    int m_nextId = 1;
    int m_nextRequest = 1;
    bool m_running = false;
};

} // namespace snv
