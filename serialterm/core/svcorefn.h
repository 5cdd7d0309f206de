#pragma once
// Exports of the serial-terminal core library libSvCoreFn.so.
//
// Plain C functions, bound by name at run time. Every argument and result is
// a 32-bit integer (16-bit values travel as one), or a pointer to bytes,
// 16-bit words or a time record. Failures are negative result codes; nothing
// else leaves an export.
#include <stdint.h>

#if defined(SVCOREFN_BUILD)
#define SVCOREFN_API __attribute__((visibility("default")))
#else
#define SVCOREFN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Local time with milliseconds, field for field the record the automation
// library expects (eight 16-bit fields).
typedef struct SioSystemTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
} SioSystemTime;

// Result codes shared by the exports.
enum {
    SIO_OK = 0,
    SIO_BAD_PORT = -1, // also: bad queue index, empty receive queue, no worker
    SIO_NOT_OPENED = -2, // device link could not be opened
    SIO_PORT_CLOSED = -3,
    SIO_IO_ERROR = -13,
    SIO_TIMEOUT = -100, // also: transmitter busy
    SIO_BAD_ARGUMENT = -101,
    SIO_SYSTEM_ERROR = -103, // error code kept for SioWinError
    SIO_THREAD_FAILED = -106
};

#define SVCOREFN_VERSION 0x00020201

// Largest record libRXQueueRead writes: 9 header words, 4096 data words and
// the end mark.
#define SIO_RX_RECORD_MAX_WORDS (9 + 4096 + 1)

// Library
SVCOREFN_API int libInit(void);
SVCOREFN_API int SioTimer(void);
SVCOREFN_API int SioDebug(int cmd);

// Serial ports, numbered 0..255 (port n is COM<n+1>)
SVCOREFN_API int SioResetExt(int port, int rxQueueSize, int txQueueSize, int baud, int parity, int stopBits,
                             int dataBits, int parityErrorChar, int flowControl);
SVCOREFN_API int SioParmsExt(int port, int parity, int stopBits, int dataBits, int parityErrorChar, int flowControl);
SVCOREFN_API int SioBaud(int port, int baud);
SVCOREFN_API int SioDone(int port);
SVCOREFN_API int SioPutc(int port, int ch);
SVCOREFN_API int SioPuts(int port, const char *bytes, int count);
SVCOREFN_API int SioGetc(int port);
SVCOREFN_API int SioGets(int port, char *buffer, int count);
SVCOREFN_API int SioUnGetc(int port, int ch);
SVCOREFN_API int SioDTR(int port, int cmd);
SVCOREFN_API int SioRTS(int port, int cmd);
SVCOREFN_API int SioCTS(int port);
SVCOREFN_API int SioDSR(int port);
SVCOREFN_API int SioRI(int port);
SVCOREFN_API int SioDCD(int port);
SVCOREFN_API int SioBrkSig(int port, int cmd);
SVCOREFN_API int SioTxClear(int port);
SVCOREFN_API int SioRxClear(int port);
SVCOREFN_API int SioTxQue(int port);
SVCOREFN_API int SioRxQue(int port);
SVCOREFN_API int SioStatus(int port, int mask);
SVCOREFN_API int SioWinError(char *buffer, int size);

// Receive queue and transmit queues 0..4
SVCOREFN_API int libRXQueueWriteBytes(const char *bytes, int count, int queueId);
SVCOREFN_API int libRXQueueWriteWordsAndTime(const int16_t *words, int count, int queueId);
// buffer must hold SIO_RX_RECORD_MAX_WORDS words
SVCOREFN_API int libRXQueueRead(int16_t *buffer);
SVCOREFN_API int libRXQueueStatus(void);
SVCOREFN_API int libRXQueueBytes(void);
SVCOREFN_API int libRXQueueErase(void);
SVCOREFN_API int libTXQueueWrite(int port, const int16_t *words, int count, int queue);
SVCOREFN_API int libTXQueueStatus(int queue);
SVCOREFN_API int libTXQueueBytes(int queue);
SVCOREFN_API int libTXQueueErase(int queue);
SVCOREFN_API int libPortTXBytes(int port);

// Port worker
SVCOREFN_API int libInitQueueing(int port, int txQueue, int watchModemSignals, int threadPriority);

// Time base
SVCOREFN_API int libInitHiresTime(int mode);
SVCOREFN_API int libGetHiresTime(SioSystemTime *time);

// CRC of 1 to 32 bits over the low bytes of data[startIndex..endIndex]
SVCOREFN_API int libCalcCRC(int width, int poly, int init, int xorOut, int reflectIn, int reflectOut,
                            const int16_t *data, int startIndex, int endIndex);

// FTDI monitor: a receive-only reader of an FTDI USB serial bridge
SVCOREFN_API int libInitFTDIMonitor(int deviceIndex, int queueId, int priority, int baud, int parity, int stopBits,
                                    int dataBits, int errorChar);
SVCOREFN_API int libCloseFTDIMonitor(int queueId);

// Monitoring device (Wixel, Multix) on an FTDI bridge
SVCOREFN_API int libInitProMonitor(int deviceIndex, int queueIdA, int queueIdB, int priority, int baud, int parity,
                                   int stopBits, int dataBits, int parityErrorChar, int signalLevel, int timeMode);
SVCOREFN_API int libCloseProMonitor(void);

// Named-pipe client ("\\.\pipe\NAME": an AF_UNIX socket in the pipe folder)
SVCOREFN_API int libInitPipeClient(const char *pipePath, int queueId, int mode, int priority);
SVCOREFN_API int libClosePipeClient(int queueId);

// USB HID device, by vendor and product id or by path
SVCOREFN_API int libInitHidDevice(int queueId, int priority, int reportId, int reportSize, int stripMode, int vid,
                                  int pid, const char *devicePath);
SVCOREFN_API int libCloseHidDevice(int queueId);

#ifdef __cplusplus
}
#endif
