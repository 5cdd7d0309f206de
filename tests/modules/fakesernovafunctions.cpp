// A stand-in libSernovaFunctions.so for the binding's tests: every export
// the binding resolves (one left out in the "incomplete" variant), each
// counting its calls and keeping the bytes of its last text argument;
// string results come from a settable byte text.
#include <cstdint>
#include <cstring>
#include <string>

// C linkage keeps each symbol's name unmangled, so a lookup by plain name finds it, and default
// visibility keeps it exported even if the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Nothing sets this back to zero, so the calls made by one step are the difference between two
// readings.
int g_calls = 0;
std::string g_lastArgument;
std::string g_result;

// A null argument leaves g_lastArgument alone, so after a call without text the text of an earlier
// call still shows.
int32_t hit(const char *argument = nullptr)
{
    ++g_calls;
    if (argument)
        g_lastArgument = argument;
    return 0;
}

// Copies g_result into the caller's buffer and returns the bytes copied without the end mark. The
// call counts even when nothing can be written.
int32_t fill(char *out, int32_t size)
{
    ++g_calls;
    // This test has to come before the size arithmetic: with a size of 0, size_t(size) - 1 would
    // wrap to a huge number and the copy would overrun.
    if (!out || size <= 0)
        return 0;
    // One byte is kept for the end mark. With "abcdef" and size 4, n is 3, the buffer holds "abc"
    // and 3 is returned.
    const size_t n = g_result.size() < size_t(size) - 1 ? g_result.size() : size_t(size) - 1;
    std::memcpy(out, g_result.data(), n);
    out[n] = '\0';
    return int32_t(n);
}
} // namespace

// Test controls.
FAKE_EXPORT int fakeSnvCalls()
{
    return g_calls;
}
// The pointer goes into the string's own storage, so copy the text before the next call that
// records an argument.
FAKE_EXPORT const char *fakeSnvLastArgument()
{
    return g_lastArgument.c_str();
}
// The length is passed along so that the result may contain NUL bytes.
FAKE_EXPORT void fakeSnvSetResult(const char *bytes, int length)
{
    g_result.assign(bytes, size_t(length));
}

FAKE_EXPORT int32_t SnvInitialize()
{
    return hit();
}
FAKE_EXPORT int32_t SnvTerminate()
{
    return hit();
}
FAKE_EXPORT int32_t SnvGetCommWindowData(char *out, int32_t size, const char *r)
{
    hit(r);
    // Both hit and fill count, so one is taken back to count this export once.
    --g_calls;
    return fill(out, size);
}
FAKE_EXPORT int32_t SnvGetReceiveComments(char *out, int32_t size)
{
    return fill(out, size);
}
FAKE_EXPORT int32_t SnvPause(int32_t)
{
    return hit();
}
FAKE_EXPORT int32_t SnvPumpCommData()
{
    return hit();
}
FAKE_EXPORT int32_t SnvOpenProject(const char *p)
{
    return hit(p);
}
FAKE_EXPORT int32_t SnvStartCommunication()
{
    return hit();
}
FAKE_EXPORT int32_t SnvStopCommunication()
{
    return hit();
}
FAKE_EXPORT int32_t SnvStartLogging(const char *p, unsigned char, const char *, unsigned char, unsigned char,
                                    unsigned char)
{
    return hit(p);
}
FAKE_EXPORT int32_t SnvStopLogging()
{
    return hit();
}
FAKE_EXPORT int32_t SnvAddComment(const char *c, unsigned char, unsigned char)
{
    return hit(c);
}
FAKE_EXPORT int32_t SnvClearCommWindows()
{
    return hit();
}
FAKE_EXPORT int32_t SnvGetSernovaTimeStamp(char *out, int32_t size, double, int16_t, unsigned char)
{
    return fill(out, size);
}
FAKE_EXPORT unsigned char SnvSetChannelSettings(const char *s, int16_t, unsigned char)
{
    hit(s);
    return 1;
}
FAKE_EXPORT int32_t SnvGetChannelSettings(char *out, int32_t size, int16_t)
{
    return fill(out, size);
}
FAKE_EXPORT int32_t SnvGetChannelStatus(int16_t)
{
    hit();
    return 1;
}
FAKE_EXPORT int32_t SnvLoadProgramOptions(const char *p)
{
    return hit(p);
}
FAKE_EXPORT int32_t SnvSaveProgramOptions(const char *p)
{
    return hit(p);
}
FAKE_EXPORT int32_t SnvGetHandshakeSignals()
{
    hit();
    // The differing constants 7, 3, 4, 5 and 6 in these exports let a caller tell which one
    // answered.
    return 7;
}
FAKE_EXPORT int32_t SnvSetHandshakeSignals(unsigned char, unsigned char)
{
    return hit();
}
FAKE_EXPORT int32_t SnvGetNoOfSendSequences()
{
    hit();
    return 3;
}
FAKE_EXPORT int32_t SnvSendSequence(const char *n, const char *, const char *)
{
    return hit(n);
}
FAKE_EXPORT int32_t SnvUploadFile(const char *p, const char *)
{
    return hit(p);
}
FAKE_EXPORT int32_t SnvPlaybackLogFile(const char *p, const char *, int32_t)
{
    return hit(p);
}
FAKE_EXPORT int32_t SnvGetNoOfReceiveSequences()
{
    hit();
    return 4;
}
FAKE_EXPORT int32_t SnvWaitForSequence(const char *n, int32_t, int32_t)
{
    hit(n);
    return 5;
}
FAKE_EXPORT int32_t SnvResetReceiveCounter(const char *n)
{
    return hit(n);
}
FAKE_EXPORT int32_t SnvGetReceiveCounter(const char *n)
{
    hit(n);
    return 6;
}
// The input texts are not recorded here; g_lastArgument keeps its earlier value.
FAKE_EXPORT int32_t SnvCalcChecksum(char *out, int32_t size, const char *, const char *, const char *, int32_t, int32_t)
{
    return fill(out, size);
}
FAKE_EXPORT int32_t SnvConvertSequenceData(char *out, int32_t size, const char *, const char *, const char *,
                                           unsigned char)
{
    return fill(out, size);
}
FAKE_EXPORT int32_t SnvGetEnvironment(char *out, int32_t size, const char *v)
{
    hit(v);
    // Takes back the count of hit, as fill counts the same call again.
    --g_calls;
    return fill(out, size);
}
FAKE_EXPORT int32_t SnvGetSernovaErrorNo()
{
    hit();
    return 0;
}
#ifndef FAKE_SNV_INCOMPLETE
FAKE_EXPORT int32_t SnvGetSernovaErrorDescription(char *out, int32_t size)
{
    return fill(out, size);
}
#endif
