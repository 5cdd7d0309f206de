#pragma once
// The automation object of libSernovaAutomation.so as its clients see it:
// the interface ISnv of the class SNV, the types of its arguments, the
// identity constants and the one exported factory. Plain C++ with no other
// header of the library, so a client that opens the library with dlopen
// needs nothing but this file.
//
// Every member returns a 32-bit HRESULT (S_OK, or a failing code with an
// error record that GetLastErrorRecord reads on the same thread) and gives
// its result in a last out-parameter. Nothing is ever thrown across the
// interface. Text is 8-bit ISO-8859-1, one byte per character: arguments
// are NUL-terminated (a null pointer is the empty text), results are
// SnvBstr texts that the caller frees with snvFreeText. Dates are OLE day
// numbers (days since 30 December 1899, the time of day as the fraction).
//
// Apartments: an object belongs to the thread that created it. Every call
// from another thread answers RPC_E_WRONG_THREAD and changes nothing;
// AddRef and Release work from any thread, and an object released last on
// a foreign thread is ended by its own thread at its next call or pump.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace snv {

using HRESULT = int32_t;
using VARIANT_BOOL = int16_t;
using DATE = double;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
constexpr HRESULT RPC_E_WRONG_THREAD = HRESULT(0x8001010Eu);
// The library's own numbers.
constexpr HRESULT SNV_E_USER = HRESULT(0x8004044Cu); // a user error (error state)
constexpr HRESULT SNV_E_CORELIBRARY = HRESULT(0x8004044Eu); // core library missing or of another version
constexpr HRESULT SNV_E_INTERNAL = HRESULT(0x800403E8u); // internal error of the engine

// Identity of the class.
constexpr const char *kSnvProgId = "SernovaAutomation.SNV";
constexpr const char *kSnvClsid = "{545EFCF1-16D9-4999-BA53-3E53753C1F1C}";
constexpr const char *kSnvIid = "{8F47AA37-FA6F-4A50-853B-86476BFF4423}";
constexpr const char *kSnvLibId = "{9E6C3C61-698E-4D20-8FC5-B7D1EF9524BC}";
constexpr const char *kSnvLibraryHelp = "Sernova Automation Object Library 2.1.3";
constexpr const char *kSnvLibraryFile = "libSernovaAutomation.so";
constexpr const char *kSnvFactoryName = "SnvCreateObject";

// A text result: the bytes follow a 32-bit length and end with a NUL that
// the length does not count. Made and freed with the functions below, which
// use the process's malloc on both sides of the library boundary.
using SnvBstr = char *;

inline SnvBstr snvAllocText(const char *data, uint32_t length)
{
    char *block = static_cast<char *>(std::malloc(sizeof(uint32_t) + size_t(length) + 1));
    if (!block)
        return nullptr;
    std::memcpy(block, &length, sizeof length);
    if (length)
        std::memcpy(block + sizeof length, data, length);
    block[sizeof length + length] = '\0';
    return block + sizeof length;
}

inline uint32_t snvTextLength(const char *text)
{
    if (!text)
        return 0;
    uint32_t length = 0;
    std::memcpy(&length, text - sizeof length, sizeof length);
    return length;
}

inline void snvFreeText(SnvBstr text)
{
    if (text)
        std::free(text - sizeof(uint32_t));
}

// The VARIANT results of DirectSend and OpenSideChannel: always a Boolean.
struct SnvVariant {
    static constexpr uint16_t VT_EMPTY = 0;
    static constexpr uint16_t VT_BOOL = 11;
    uint16_t vt = VT_EMPTY;
    VARIANT_BOOL boolVal = VARIANT_FALSE;
};

// The error record of the last failing call on the calling thread.
struct SnvErrorRecord {
    HRESULT number = 0;
    SnvBstr source = nullptr; // freed by the caller
    SnvBstr description = nullptr; // freed by the caller
};

// Members in the order of the automation interface; each returns an
// HRESULT. Optional arguments have no default here: the caller passes the
// documented default (see the comments) itself.
class ISnv
{
public:
    // Reference counting: a new object has count 1.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // The record of the last failing HRESULT of this thread's objects;
    // number 0 and null texts when there was none. The record stays until
    // the next failing call.
    virtual HRESULT GetLastErrorRecord(SnvErrorRecord *record) = 0;

    virtual HRESULT OpenProject(const char *filePathName) = 0;
    virtual HRESULT StartCommunication() = 0;
    virtual HRESULT StopCommunication() = 0;
    virtual HRESULT Pause(int32_t milliSeconds /* 1 */) = 0;
    virtual HRESULT PumpCommData() = 0;
    virtual HRESULT StartLogging(const char *baseFilePath, VARIANT_BOOL appendData /* True */,
                                 const char *representations /* "AHDB" */, VARIANT_BOOL html /* False */,
                                 VARIANT_BOOL highspeed /* False */, VARIANT_BOOL noHeader /* False */) = 0;
    virtual HRESULT StopLogging() = 0;
    virtual HRESULT AddComment(const char *comment /* "" */, VARIANT_BOOL timeStampAfterComment /* False */,
                               VARIANT_BOOL lineBreakAndPadding /* True */) = 0;
    virtual HRESULT ClearCommWindows() = 0;
    virtual HRESULT GetSernovaTimeStamp(DATE myDateTime /* 0 */, int16_t milliSeconds /* -1 */,
                                        VARIANT_BOOL trimmed /* False */, SnvBstr *result) = 0;
    virtual HRESULT SetContentsFilter(int16_t newContentsFilter) = 0;
    virtual HRESULT SetChannelSettings(const char *newSettings, int16_t channelNo /* 1 */,
                                       VARIANT_BOOL dontTest /* False */, VARIANT_BOOL *result) = 0;
    virtual HRESULT GetChannelSettings(int16_t channelNo /* 1 */, SnvBstr *result) = 0;
    virtual HRESULT GetChannelStatus(int16_t channelNo /* 1 */, int16_t *result) = 0;
    virtual HRESULT LoadProgramOptions(const char *filePathName) = 0;
    virtual HRESULT SaveProgramOptions(const char *filePathName) = 0;
    virtual HRESULT GetHandshakeSignals(int16_t *result) = 0;
    virtual HRESULT SetHandshakeSignals(VARIANT_BOOL rts, VARIANT_BOOL dtr) = 0;
    virtual HRESULT GetEnvironment(const char *varName, SnvBstr *result) = 0;
    virtual HRESULT get_NoOfSendSequences(int16_t *result) = 0;
    virtual HRESULT DirectSend(int16_t channelNo, const char *data, const char *representation /* "A" */,
                               SnvVariant *result) = 0;
    virtual HRESULT OpenSideChannel(const char *newSettings, int16_t channelNo /* 3 */,
                                    const char *rxChannelTag /* "Channel3" */, SnvVariant *result) = 0;
    virtual HRESULT CloseSideChannel(int16_t channelNo /* 3 */) = 0;
    virtual HRESULT SendSequence(const char *nameOrIndex, const char *parameters /* "" */,
                                 const char *representation /* "A" */) = 0;
    virtual HRESULT UploadFile(const char *filePathName, const char *representation /* "A" */) = 0;
    virtual HRESULT PlaybackLogFile(const char *filePathName, const char *dataDirection /* "" */,
                                    int32_t timeInterval /* 0 */) = 0;
    virtual HRESULT get_NoOfReceiveSequences(int16_t *result) = 0;
    virtual HRESULT WaitForSequence(const char *nameOrIndex, int32_t maxCounter /* 1 */, int32_t timeout /* -1 */,
                                    int32_t *result) = 0;
    virtual HRESULT ResetReceiveCounter(const char *nameOrIndex /* "" */) = 0;
    virtual HRESULT GetReceiveCounter(const char *nameOrIndex, int32_t *result) = 0;
    virtual HRESULT CalcChecksum(const char *checksumSpec, const char *dataStr, const char *representation /* "H" */,
                                 int32_t startPos /* 1 */, int32_t endPos /* -1 */, SnvBstr *result) = 0;
    virtual HRESULT ConvertSequenceData(const char *conversionType, const char *source,
                                        const char *representation /* "H" */, VARIANT_BOOL bigEndian /* True */,
                                        SnvBstr *result) = 0;
    virtual HRESULT GetCommWindowData(const char *representation /* "A" */, SnvBstr *result) = 0;
    virtual HRESULT GetReceiveComments(SnvBstr *result) = 0;
    virtual HRESULT SimulateReceiveData(int16_t channelNo, int16_t dYear, int16_t dMonth, int16_t dDay, int16_t dHour,
                                        int16_t dMinute, int16_t dSeconds, int16_t dMilliSec, const char *dataStr,
                                        const char *representation /* "A" */) = 0;
    virtual HRESULT GetSernovaErrorNo(int32_t *result) = 0;
    virtual HRESULT GetSernovaErrorDescription(SnvBstr *result) = 0;

protected:
    ~ISnv() = default;
};

// The exported factory: progId is "SernovaAutomation.SNV" or the class id
// text (with or without braces), compared without letter case. Any other text answers
// CO_E_CLASSSTRING; *object is null unless S_OK.
extern "C" {
using SnvCreateObjectFunction = HRESULT (*)(const char *progId, ISnv **object);
}

} // namespace snv

extern "C" snv::HRESULT SnvCreateObject(const char *progId, snv::ISnv **object);
