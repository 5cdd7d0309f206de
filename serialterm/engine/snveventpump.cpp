/*
 * Polls the registered sources' descriptors and dispatches to each source on the calling thread. A
 * round works on a snapshot of the source list and checks each entry against the live map before
 * using it, which lets handlers add and remove sources freely. The pump does not own its sources:
 * whoever adds one must remove it before destroying it.
 */
#include "serialterm/engine/snveventpump.h"

#include <cerrno>
#include <poll.h>
#include <utility>

namespace snv {

EventPump::Source::~Source() = default;

int EventPump::add(Source *source)
{
    const int id = m_nextId++;
    m_sources[id] = source;
    return id;
}

void EventPump::remove(int id)
{
    m_sources.erase(id);
}

void EventPump::processEvents(int timeoutMs)
{
    if (m_running)
        return;
    m_running = true;
    std::vector<std::pair<int, Source *>> round(m_sources.begin(), m_sources.end());
    std::vector<pollfd> fds;
    // Maps each source to its entry in fds; -1 marks a source that polls nothing but is still
    // dispatched with 0.
    std::vector<int> slot(round.size(), -1);
    for (size_t i = 0; i < round.size(); ++i) {
        const int fd = round[i].second->pollDescriptor();
        const short events = round[i].second->pollEvents();
        if (fd >= 0 && events != 0) {
            slot[i] = int(fds.size());
            fds.push_back(pollfd{fd, events, 0});
        }
    }
    if (!fds.empty() || timeoutMs > 0) {
        int r;
        do
            r = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs > 0 ? timeoutMs : 0);
        while (r < 0 && errno == EINTR);
        // After a failed poll nothing counts as ready, yet the sources still get their turn for
        // deferred work.
        if (r < 0)
            for (pollfd &p : fds)
                p.revents = 0;
    }
    for (size_t i = 0; i < round.size(); ++i) {
        // A handler may have removed this source (or a later one).
        const auto it = m_sources.find(round[i].first);
        if (it == m_sources.end() || it->second != round[i].second)
            continue;
        it->second->dispatch(slot[i] >= 0 ? fds[size_t(slot[i])].revents : short(0));
    }
    m_running = false;
}

int EventPump::offerConnection(int fd)
{
    const int id = m_nextRequest++;
    // Ids stay positive.
    if (m_nextRequest <= 0)
        m_nextRequest = 1;
    m_offers[id] = fd;
    return id;
}

int EventPump::takeConnection(int requestId)
{
    const auto it = m_offers.find(requestId);
    if (it == m_offers.end())
        return -1;
    const int fd = it->second;
    m_offers.erase(it);
    return fd;
}

} // namespace snv
