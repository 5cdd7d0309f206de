#include "serialterm/api/snvresulttext.h"

#include <cstring>

namespace snvapi {

int32_t writeResult(char *out, int32_t size, const char *text, size_t length)
{
    if (!out || size <= 0)
        return 0;
    const size_t n = length < size_t(size) - 1 ? length : size_t(size) - 1;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
    return int32_t(n);
}

size_t commentCut(const std::string &pending, size_t room)
{
    if (pending.size() <= room)
        return pending.size();
    if (room >= 2) {
        const size_t end = pending.rfind("\r\n", room - 2);
        if (end != std::string::npos)
            return end + 2;
    }
    // A single comment longer than the room: a piece of it, keeping its
    // line break together.
    size_t cut = room;
    if (cut > 1 && pending[cut - 1] == '\r' && pending[cut] == '\n')
        --cut;
    return cut;
}

} // namespace snvapi
