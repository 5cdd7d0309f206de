#pragma once
// Copying text results into a caller's buffer, and the cut of pending
// receive comments at whole comments. Pure functions; internal to
// libSernovaFunctions.so.
#include <cstddef>
#include <cstdint>
#include <string>

namespace snvapi {

// Writes at most size-1 bytes of text and a NUL into out; nothing for a
// size of 0 or below or a null buffer. The number of text bytes written.
int32_t writeResult(char *out, int32_t size, const char *text, size_t length);
inline int32_t writeResult(char *out, int32_t size, const std::string &text)
{
    return writeResult(out, size, text.data(), text.size());
}

// How many leading bytes of pending (comments, each ended by CR LF) fit
// into room bytes: all when they fit; else up to the end of the last whole
// comment that fits; inside a comment only when not even the first one
// fits, and then never between its CR and LF.
size_t commentCut(const std::string &pending, size_t room);

} // namespace snvapi
