/* The exports of libSernovaFunctions.so: the automation object of
 * libSernovaAutomation.so as plain C functions. Usable from C and C++.
 *
 * Text arguments are NUL-terminated 8-bit ISO-8859-1 strings; a null
 * pointer is the empty text. Booleans are one byte, any non-zero value
 * being True. A text result goes into the caller's buffer `out` of `size`
 * bytes: at most size-1 bytes and a NUL; nothing is written for a size of
 * 0 or below. SnvGetCommWindowData and SnvGetReceiveComments return the
 * number of bytes written; the other text exports return 0 or an error.
 *
 * SnvInitialize creates the one automation object on the calling thread;
 * every other call must come from that thread (a call from another thread,
 * SnvInitialize and SnvTerminate included, answers 0x8001010E, or 0/False
 * where the export returns a value, and leaves the object as it was). Before
 * SnvInitialize and after SnvTerminate the exports answer 0x800401F8, or
 * 0/False where they return a value, and leave the buffer as it was.
 * Nothing leaves an export other than as its result. */
#ifndef TORKWIN_SERNOVAFUNCTIONS_H
#define TORKWIN_SERNOVAFUNCTIONS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SNV_FUNCTIONS_BUILD)
#define SNV_API __attribute__((visibility("default")))
#else
#define SNV_API
#endif

typedef unsigned char SnvBool;

/* The answers of the library itself. */
#define SNV_NOT_INITIALISED ((int32_t)0x800401F8u)
#define SNV_CANNOT_CREATE ((int32_t)0x80040000u)
#define SNV_WRONG_THREAD ((int32_t)0x8001010Eu)

SNV_API int32_t SnvInitialize(void);
SNV_API int32_t SnvTerminate(void);
SNV_API int32_t SnvGetSernovaErrorNo(void);
SNV_API int32_t SnvGetSernovaErrorDescription(char *out, int32_t size);
SNV_API int32_t SnvOpenProject(const char *filePathName);
SNV_API int32_t SnvStartCommunication(void);
SNV_API int32_t SnvStopCommunication(void);
SNV_API int32_t SnvPause(int32_t milliSeconds);
SNV_API int32_t SnvPumpCommData(void);
SNV_API int32_t SnvStartLogging(const char *baseFilePath, SnvBool appendData, const char *representations, SnvBool html,
                                SnvBool highspeed, SnvBool noHeader);
SNV_API int32_t SnvStopLogging(void);
SNV_API int32_t SnvAddComment(const char *comment, SnvBool timeStampAfterComment, SnvBool lineBreakAndPadding);
SNV_API int32_t SnvClearCommWindows(void);
SNV_API int32_t SnvGetSernovaTimeStamp(char *out, int32_t size, double myDateTime, int16_t milliSeconds,
                                       SnvBool trimmed);
SNV_API SnvBool SnvSetChannelSettings(const char *newSettings, int16_t channelNo, SnvBool dontTest);
SNV_API int32_t SnvGetChannelSettings(char *out, int32_t size, int16_t channelNo);
SNV_API int32_t SnvGetChannelStatus(int16_t channelNo);
SNV_API int32_t SnvLoadProgramOptions(const char *filePathName);
SNV_API int32_t SnvSaveProgramOptions(const char *filePathName);
SNV_API int32_t SnvGetHandshakeSignals(void);
SNV_API int32_t SnvSetHandshakeSignals(SnvBool rts, SnvBool dtr);
SNV_API int32_t SnvGetNoOfSendSequences(void);
SNV_API int32_t SnvSendSequence(const char *nameOrIndex, const char *parameters, const char *representation);
SNV_API int32_t SnvUploadFile(const char *filePathName, const char *representation);
SNV_API int32_t SnvPlaybackLogFile(const char *filePathName, const char *dataDirection, int32_t timeInterval);
SNV_API int32_t SnvGetNoOfReceiveSequences(void);
SNV_API int32_t SnvWaitForSequence(const char *nameOrIndex, int32_t maxCounter, int32_t timeout);
SNV_API int32_t SnvResetReceiveCounter(const char *nameOrIndex);
SNV_API int32_t SnvGetReceiveCounter(const char *nameOrIndex);
SNV_API int32_t SnvCalcChecksum(char *out, int32_t size, const char *checksumSpec, const char *dataStr,
                                const char *representation, int32_t startPos, int32_t endPos);
SNV_API int32_t SnvConvertSequenceData(char *out, int32_t size, const char *conversionType, const char *source,
                                       const char *representation, SnvBool bigEndian);
SNV_API int32_t SnvGetCommWindowData(char *out, int32_t size, const char *representation);
/* Whole comments, each ended by CR LF. What does not fit the buffer stays
 * in the library and comes first in the next call's result: cut after the
 * last whole comment that fits, inside one only when a single comment is
 * longer than the buffer. */
SNV_API int32_t SnvGetReceiveComments(char *out, int32_t size);
SNV_API int32_t SnvGetEnvironment(char *out, int32_t size, const char *varName);
/* The same function as SnvGetEnvironment under a second name. */
SNV_API int32_t SnvGetWindowsEnvironmentVariable(char *out, int32_t size, const char *varName);

#ifdef __cplusplus
}
#endif

#endif
