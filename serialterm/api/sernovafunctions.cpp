// The exports of libSernovaFunctions.so. Each one forwards to the member of
// the same name of the one automation object and adds only the string
// marshalling, the result copying and the not-initialised answer. Text is
// ISO-8859-1 on both sides of the automation interface, so arguments and
// results cross byte for byte.
#include "serialterm/api/sernovafunctions.h"

#include "serialterm/api/snvresulttext.h"
#include "serialterm/engine/isnv.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

using snv::HRESULT;
using snv::ISnv;
using snv::SnvBstr;

const char kCannotCreateText[] =
    "Could not create SernovaAutomation.SNV COM object. Check if libSernovaAutomation.so is available and "
    "manifest or regsvr32 registration is correct.";

// The library's one client: the object, or why there is none.
struct Client {
    // The thread of SnvInitialize; only it may end or replace the client.
    std::thread::id owner = std::this_thread::get_id();
    ISnv *object = nullptr;
    int32_t lastError = 0;
    std::string description;
    // Receive comments fetched but not yet handed out.
    std::string pendingComments;
};

// Only the thread of SnvInitialize changes it; calls from other threads
// read it and are then refused by the object, and SnvInitialize and
// SnvTerminate of another thread are refused here.
std::atomic<Client *> g_client{nullptr};
// Keeps an initialisation and a termination of two threads apart.
std::mutex g_clientLock;

// True when another thread's client holds an object. A client whose
// initialisation failed holds nothing, so any thread may replace it (its
// thread may have ended without SnvTerminate).
bool foreignClient()
{
    Client *c = g_client.load();
    return c && c->object && c->owner != std::this_thread::get_id();
}

ISnv *object()
{
    Client *c = g_client.load();
    return c ? c->object : nullptr;
}

const char *arg(const char *text)
{
    return text ? text : "";
}

snv::VARIANT_BOOL flag(SnvBool value)
{
    return value ? snv::VARIANT_TRUE : snv::VARIANT_FALSE;
}

std::string takeText(SnvBstr text)
{
    std::string out(text ? text : "", snv::snvTextLength(text));
    snv::snvFreeText(text);
    return out;
}

// Runs body; a failure to allocate answers fallback instead of leaving.
template <class R, class Body>
R guarded(R fallback, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// The object's factory from libSernovaAutomation.so in the folder of this
// library, never from the current folder or the search path. The library
// stays loaded for the life of the process: its per-thread engine state
// must never outlive its code.
snv::SnvCreateObjectFunction automationFactory()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&automationFactory), &info) || !info.dli_fname)
        return nullptr;
    std::string self = info.dli_fname;
    if (self.empty() || self[0] != '/') {
        char *absolute = realpath(self.c_str(), nullptr);
        if (!absolute)
            return nullptr;
        self = absolute;
        std::free(absolute);
    }
    const std::string path = self.substr(0, self.rfind('/') + 1) + snv::kSnvLibraryFile;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return nullptr;
    auto factory = reinterpret_cast<snv::SnvCreateObjectFunction>(dlsym(handle, snv::kSnvFactoryName));
    // RTLD_NODELETE keeps the code; the handle itself is not needed.
    dlclose(handle);
    return factory;
}

void releaseClient()
{
    Client *c = g_client.exchange(nullptr);
    if (!c)
        return;
    if (c->object)
        c->object->Release();
    delete c;
}

// A text member's result into the caller's buffer; the failing HRESULT
// writes an empty text.
int32_t textResult(char *out, int32_t size, HRESULT hr, SnvBstr text)
{
    const std::string value = takeText(text);
    if (hr < 0) {
        snvapi::writeResult(out, size, std::string());
        return hr;
    }
    snvapi::writeResult(out, size, value);
    return 0;
}

template <class Call>
int32_t textExport(char *out, int32_t size, Call call)
{
    return guarded(int32_t(snv::E_OUTOFMEMORY), [&]() -> int32_t {
        ISnv *o = object();
        if (!o)
            return SNV_NOT_INITIALISED;
        SnvBstr text = nullptr;
        const HRESULT hr = call(o, &text);
        return textResult(out, size, hr, text);
    });
}

template <class Call>
int32_t command(Call call)
{
    ISnv *o = object();
    return o ? call(o) : SNV_NOT_INITIALISED;
}

// A member with a value result: 0 when not initialised or failing.
template <class T, class Call>
int32_t value(Call call)
{
    ISnv *o = object();
    if (!o)
        return 0;
    T result{};
    return call(o, &result) < 0 ? 0 : int32_t(result);
}

} // namespace

extern "C" {

SNV_API int32_t SnvInitialize(void)
{
    return guarded(int32_t(snv::E_OUTOFMEMORY), []() -> int32_t {
        std::lock_guard<std::mutex> lock(g_clientLock);
        // Another thread's client keeps its object and its sockets.
        if (foreignClient())
            return snv::RPC_E_WRONG_THREAD;
        releaseClient();
        auto *c = new Client;
        g_client.store(c);
        ISnv *o = nullptr;
        const snv::SnvCreateObjectFunction create = automationFactory();
        if (!create || create(snv::kSnvProgId, &o) < 0 || !o) {
            c->lastError = SNV_CANNOT_CREATE;
            c->description = kCannotCreateText;
            return c->lastError;
        }
        int32_t number = 0;
        SnvBstr text = nullptr;
        const HRESULT a = o->GetSernovaErrorNo(&number);
        const HRESULT b = o->GetSernovaErrorDescription(&text);
        std::string description = takeText(text);
        if (a < 0 || b < 0) {
            o->Release();
            c->lastError = SNV_CANNOT_CREATE;
            c->description = kCannotCreateText;
            return c->lastError;
        }
        c->lastError = number;
        c->description = std::move(description);
        if (number != 0) {
            // An object that cannot work (core library missing or old) is
            // released; its description stays readable.
            o->Release();
            return number;
        }
        c->object = o;
        return 0;
    });
}

SNV_API int32_t SnvTerminate(void)
{
    return guarded(int32_t(snv::E_OUTOFMEMORY), []() -> int32_t {
        std::lock_guard<std::mutex> lock(g_clientLock);
        if (foreignClient())
            return snv::RPC_E_WRONG_THREAD;
        releaseClient();
        return 0;
    });
}

SNV_API int32_t SnvGetSernovaErrorNo(void)
{
    Client *c = g_client.load();
    if (!c)
        return SNV_NOT_INITIALISED;
    if (!c->object)
        return c->lastError;
    int32_t number = 0;
    const HRESULT hr = c->object->GetSernovaErrorNo(&number);
    // A refused call is an error of its own, never "no error".
    return hr < 0 ? hr : number;
}

SNV_API int32_t SnvGetSernovaErrorDescription(char *out, int32_t size)
{
    return guarded(int32_t(snv::E_OUTOFMEMORY), [&]() -> int32_t {
        Client *c = g_client.load();
        if (!c) {
            snvapi::writeResult(out, size, std::string());
            return SNV_NOT_INITIALISED;
        }
        if (!c->object) {
            snvapi::writeResult(out, size, c->description);
            return 0;
        }
        SnvBstr text = nullptr;
        const HRESULT hr = c->object->GetSernovaErrorDescription(&text);
        return textResult(out, size, hr, text);
    });
}

SNV_API int32_t SnvOpenProject(const char *filePathName)
{
    return command([&](ISnv *o) { return o->OpenProject(arg(filePathName)); });
}

SNV_API int32_t SnvStartCommunication(void)
{
    return command([](ISnv *o) { return o->StartCommunication(); });
}

SNV_API int32_t SnvStopCommunication(void)
{
    return command([](ISnv *o) { return o->StopCommunication(); });
}

SNV_API int32_t SnvPause(int32_t milliSeconds)
{
    return command([&](ISnv *o) { return o->Pause(milliSeconds); });
}

SNV_API int32_t SnvPumpCommData(void)
{
    return command([](ISnv *o) { return o->PumpCommData(); });
}

SNV_API int32_t SnvStartLogging(const char *baseFilePath, SnvBool appendData, const char *representations, SnvBool html,
                                SnvBool highspeed, SnvBool noHeader)
{
    return command([&](ISnv *o) {
        return o->StartLogging(arg(baseFilePath), flag(appendData), arg(representations), flag(html), flag(highspeed),
                               flag(noHeader));
    });
}

SNV_API int32_t SnvStopLogging(void)
{
    return command([](ISnv *o) { return o->StopLogging(); });
}

SNV_API int32_t SnvAddComment(const char *comment, SnvBool timeStampAfterComment, SnvBool lineBreakAndPadding)
{
    return command(
        [&](ISnv *o) { return o->AddComment(arg(comment), flag(timeStampAfterComment), flag(lineBreakAndPadding)); });
}

SNV_API int32_t SnvClearCommWindows(void)
{
    return command([](ISnv *o) { return o->ClearCommWindows(); });
}

SNV_API int32_t SnvGetSernovaTimeStamp(char *out, int32_t size, double myDateTime, int16_t milliSeconds,
                                       SnvBool trimmed)
{
    return textExport(out, size, [&](ISnv *o, SnvBstr *t) {
        return o->GetSernovaTimeStamp(myDateTime, milliSeconds, flag(trimmed), t);
    });
}

SNV_API SnvBool SnvSetChannelSettings(const char *newSettings, int16_t channelNo, SnvBool dontTest)
{
    ISnv *o = object();
    if (!o)
        return 0;
    snv::VARIANT_BOOL result = snv::VARIANT_FALSE;
    // dontTest goes on as its byte value; the member reads non-zero as True.
    const HRESULT hr = o->SetChannelSettings(arg(newSettings), channelNo, snv::VARIANT_BOOL(dontTest), &result);
    return hr >= 0 && result != 0 ? 1 : 0;
}

SNV_API int32_t SnvGetChannelSettings(char *out, int32_t size, int16_t channelNo)
{
    return textExport(out, size, [&](ISnv *o, SnvBstr *t) { return o->GetChannelSettings(channelNo, t); });
}

SNV_API int32_t SnvGetChannelStatus(int16_t channelNo)
{
    return value<int16_t>([&](ISnv *o, int16_t *r) { return o->GetChannelStatus(channelNo, r); });
}

SNV_API int32_t SnvLoadProgramOptions(const char *filePathName)
{
    return command([&](ISnv *o) { return o->LoadProgramOptions(arg(filePathName)); });
}

SNV_API int32_t SnvSaveProgramOptions(const char *filePathName)
{
    return command([&](ISnv *o) { return o->SaveProgramOptions(arg(filePathName)); });
}

SNV_API int32_t SnvGetHandshakeSignals(void)
{
    return value<int16_t>([](ISnv *o, int16_t *r) { return o->GetHandshakeSignals(r); });
}

SNV_API int32_t SnvSetHandshakeSignals(SnvBool rts, SnvBool dtr)
{
    return command([&](ISnv *o) { return o->SetHandshakeSignals(flag(rts), flag(dtr)); });
}

SNV_API int32_t SnvGetNoOfSendSequences(void)
{
    return value<int16_t>([](ISnv *o, int16_t *r) { return o->get_NoOfSendSequences(r); });
}

SNV_API int32_t SnvSendSequence(const char *nameOrIndex, const char *parameters, const char *representation)
{
    return command([&](ISnv *o) { return o->SendSequence(arg(nameOrIndex), arg(parameters), arg(representation)); });
}

SNV_API int32_t SnvUploadFile(const char *filePathName, const char *representation)
{
    return command([&](ISnv *o) { return o->UploadFile(arg(filePathName), arg(representation)); });
}

SNV_API int32_t SnvPlaybackLogFile(const char *filePathName, const char *dataDirection, int32_t timeInterval)
{
    return command([&](ISnv *o) { return o->PlaybackLogFile(arg(filePathName), arg(dataDirection), timeInterval); });
}

SNV_API int32_t SnvGetNoOfReceiveSequences(void)
{
    return value<int16_t>([](ISnv *o, int16_t *r) { return o->get_NoOfReceiveSequences(r); });
}

SNV_API int32_t SnvWaitForSequence(const char *nameOrIndex, int32_t maxCounter, int32_t timeout)
{
    return value<int32_t>(
        [&](ISnv *o, int32_t *r) { return o->WaitForSequence(arg(nameOrIndex), maxCounter, timeout, r); });
}

SNV_API int32_t SnvResetReceiveCounter(const char *nameOrIndex)
{
    return command([&](ISnv *o) { return o->ResetReceiveCounter(arg(nameOrIndex)); });
}

SNV_API int32_t SnvGetReceiveCounter(const char *nameOrIndex)
{
    return value<int32_t>([&](ISnv *o, int32_t *r) { return o->GetReceiveCounter(arg(nameOrIndex), r); });
}

SNV_API int32_t SnvCalcChecksum(char *out, int32_t size, const char *checksumSpec, const char *dataStr,
                                const char *representation, int32_t startPos, int32_t endPos)
{
    return textExport(out, size, [&](ISnv *o, SnvBstr *t) {
        return o->CalcChecksum(arg(checksumSpec), arg(dataStr), arg(representation), startPos, endPos, t);
    });
}

SNV_API int32_t SnvConvertSequenceData(char *out, int32_t size, const char *conversionType, const char *source,
                                       const char *representation, SnvBool bigEndian)
{
    return textExport(out, size, [&](ISnv *o, SnvBstr *t) {
        return o->ConvertSequenceData(arg(conversionType), arg(source), arg(representation), flag(bigEndian), t);
    });
}

SNV_API int32_t SnvGetCommWindowData(char *out, int32_t size, const char *representation)
{
    return guarded(int32_t(0), [&]() -> int32_t {
        ISnv *o = object();
        if (!o)
            return 0;
        SnvBstr text = nullptr;
        const HRESULT hr = o->GetCommWindowData(arg(representation), &text);
        const std::string value = takeText(text);
        return snvapi::writeResult(out, size, hr < 0 ? std::string() : value);
    });
}

SNV_API int32_t SnvGetReceiveComments(char *out, int32_t size)
{
    return guarded(int32_t(0), [&]() -> int32_t {
        Client *c = g_client.load();
        if (!c || !c->object)
            return 0;
        SnvBstr text = nullptr;
        const HRESULT hr = c->object->GetReceiveComments(&text);
        if (hr < 0) {
            // Refused (another thread): what is pending stays.
            snv::snvFreeText(text);
            return snvapi::writeResult(out, size, std::string());
        }
        c->pendingComments += takeText(text);
        if (!out || size <= 0)
            return 0;
        const size_t cut = snvapi::commentCut(c->pendingComments, size_t(size) - 1);
        const int32_t written = snvapi::writeResult(out, size, c->pendingComments.data(), cut);
        c->pendingComments.erase(0, cut);
        return written;
    });
}

SNV_API int32_t SnvGetEnvironment(char *out, int32_t size, const char *varName)
{
    return textExport(out, size, [&](ISnv *o, SnvBstr *t) { return o->GetEnvironment(arg(varName), t); });
}

SNV_API int32_t SnvGetWindowsEnvironmentVariable(char *out, int32_t size, const char *varName)
    __attribute__((alias("SnvGetEnvironment")));

} // extern "C"
