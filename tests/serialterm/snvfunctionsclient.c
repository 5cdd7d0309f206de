/* A client of libSernovaFunctions.so written in C, as a program of another
 * vendor would be: it opens the library by path with dlopen and resolves
 * the exports by name.
 *
 *   snvfunctionsclient symbols <library>
 *       resolves all 35 exports; prints "resolved 35" (exit 0) or the
 *       first missing name (exit 1).
 *   snvfunctionsclient exchange <library> <project>
 *       SnvInitialize, SnvOpenProject, SnvStartCommunication,
 *       SnvSendSequence("Hello"), SnvWaitForSequence("OK", 1, 2000) until it
 *       answers 1 (the peer answers "OK"), SnvGetCommWindowData,
 *       SnvTerminate; one line per call with its result. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "serialterm/api/sernovafunctions.h"

static const char *const kExports[] = {
    "SnvInitialize",
    "SnvTerminate",
    "SnvGetSernovaErrorNo",
    "SnvGetSernovaErrorDescription",
    "SnvOpenProject",
    "SnvStartCommunication",
    "SnvStopCommunication",
    "SnvPause",
    "SnvPumpCommData",
    "SnvStartLogging",
    "SnvStopLogging",
    "SnvAddComment",
    "SnvClearCommWindows",
    "SnvGetSernovaTimeStamp",
    "SnvSetChannelSettings",
    "SnvGetChannelSettings",
    "SnvGetChannelStatus",
    "SnvLoadProgramOptions",
    "SnvSaveProgramOptions",
    "SnvGetHandshakeSignals",
    "SnvSetHandshakeSignals",
    "SnvGetNoOfSendSequences",
    "SnvSendSequence",
    "SnvUploadFile",
    "SnvPlaybackLogFile",
    "SnvGetNoOfReceiveSequences",
    "SnvWaitForSequence",
    "SnvResetReceiveCounter",
    "SnvGetReceiveCounter",
    "SnvCalcChecksum",
    "SnvConvertSequenceData",
    "SnvGetCommWindowData",
    "SnvGetReceiveComments",
    "SnvGetEnvironment",
    "SnvGetWindowsEnvironmentVariable",
};

typedef int32_t (*VoidFn)(void);
typedef int32_t (*TextFn)(const char *);
typedef int32_t (*SendFn)(const char *, const char *, const char *);
typedef int32_t (*WaitFn)(const char *, int32_t, int32_t);
typedef int32_t (*WindowFn)(char *, int32_t, const char *);
typedef int32_t (*DescriptionFn)(char *, int32_t);

static void *need(void *library, const char *name)
{
    void *fn = dlsym(library, name);
    if (!fn)
        fprintf(stderr, "missing export %s\n", name);
    return fn;
}

static int symbols(void *library)
{
    size_t i;
    for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        if (!dlsym(library, kExports[i])) {
            printf("missing %s\n", kExports[i]);
            return 1;
        }
    }
    printf("resolved %u\n", (unsigned)i);
    return 0;
}

static int exchange(void *library, const char *project)
{
    VoidFn initialize = (VoidFn)need(library, "SnvInitialize");
    VoidFn terminate = (VoidFn)need(library, "SnvTerminate");
    VoidFn errorNo = (VoidFn)need(library, "SnvGetSernovaErrorNo");
    DescriptionFn description = (DescriptionFn)need(library, "SnvGetSernovaErrorDescription");
    TextFn openProject = (TextFn)need(library, "SnvOpenProject");
    VoidFn start = (VoidFn)need(library, "SnvStartCommunication");
    SendFn send = (SendFn)need(library, "SnvSendSequence");
    WaitFn wait = (WaitFn)need(library, "SnvWaitForSequence");
    WindowFn window = (WindowFn)need(library, "SnvGetCommWindowData");
    static char text[128001];
    int32_t counter = 0;
    int32_t length;
    int tries;

    if (!initialize || !terminate || !errorNo || !description || !openProject || !start || !send || !wait || !window)
        return 2;
    printf("SnvInitialize -> %d\n", initialize());
    printf("SnvOpenProject -> %d\n", openProject(project));
    printf("SnvStartCommunication -> %d\n", start());
    printf("SnvSendSequence -> %d\n", send("", "Hello", "A"));
    fflush(stdout);
    /* The peer answers once it has read "Hello"; a busy machine may take
     * longer than one wait. The counter only grows, so waiting again is
     * harmless. */
    for (tries = 0; tries < 10 && counter < 1; ++tries)
        counter = wait("OK", 1, 2000);
    printf("SnvWaitForSequence -> %d\n", counter);
    length = window(text, (int32_t)sizeof text, "A");
    printf("SnvGetCommWindowData -> %d \"%s\"\n", length, text);
    printf("SnvGetSernovaErrorNo -> %d\n", errorNo());
    description(text, (int32_t)sizeof text);
    printf("SnvGetSernovaErrorDescription -> \"%s\"\n", text);
    printf("SnvTerminate -> %d\n", terminate());
    return counter == 1 && length > 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    void *library;
    if (argc < 3) {
        fprintf(stderr, "usage: %s symbols|exchange <library> [project]\n", argv[0]);
        return 2;
    }
    library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("cannot open %s: %s\n", argv[2], dlerror());
        return 2;
    }
    if (strcmp(argv[1], "symbols") == 0)
        return symbols(library);
    if (strcmp(argv[1], "exchange") == 0 && argc >= 4)
        return exchange(library, argv[3]);
    return 2;
}
