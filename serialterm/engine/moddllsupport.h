#pragma once
// The engine's binding to the serial-terminal core library libSvCoreFn.so,
// and the texts of the core library's serial-port result codes.
//
// The library is opened by absolute path only: from the folder of the
// automation library itself, then from the executable's folder. Never from
// the current folder (the main program makes that the project's folder, and
// a project must not bring its own library) and never through the library
// search path. Every export the engine calls is looked up once, at bind
// time, into one table of function pointers.
//
// Failure behaviour: a missing library or export, or a library of another
// version, leaves coreLibraryOk() false with the reason in
// coreLibraryErrorText(); the table is then empty (every pointer null) and
// the library is released again.
#include <cstdint>
#include <string>
#include <vector>

#include "serialterm/core/svcorefn.h"

namespace snv {

// Every export the engine calls, in one list: the table below and the
// lookup are both made from it, so neither can miss one.
#define SNV_CORE_EXPORTS(X)                                                                                            \
    X(libInit)                                                                                                         \
    X(libInitHiresTime)                                                                                                \
    X(libGetHiresTime)                                                                                                 \
    X(SioWinError)                                                                                                     \
    X(SioResetExt)                                                                                                     \
    X(SioParmsExt)                                                                                                     \
    X(SioBaud)                                                                                                         \
    X(SioDone)                                                                                                         \
    X(SioRxQue)                                                                                                        \
    X(SioGets)                                                                                                         \
    X(SioDTR)                                                                                                          \
    X(SioRTS)                                                                                                          \
    X(SioCTS)                                                                                                          \
    X(SioDSR)                                                                                                          \
    X(SioRI)                                                                                                           \
    X(SioDCD)                                                                                                          \
    X(SioBrkSig)                                                                                                       \
    X(libInitQueueing)                                                                                                 \
    X(libPortTXBytes)                                                                                                  \
    X(libTXQueueWrite)                                                                                                 \
    X(libTXQueueStatus)                                                                                                \
    X(libRXQueueWriteBytes)                                                                                            \
    X(libRXQueueWriteWordsAndTime)                                                                                     \
    X(libRXQueueRead)                                                                                                  \
    X(libRXQueueStatus)                                                                                                \
    X(libRXQueueErase)                                                                                                 \
    X(libCalcCRC)                                                                                                      \
    X(libInitFTDIMonitor)                                                                                              \
    X(libCloseFTDIMonitor)                                                                                             \
    X(libInitProMonitor)                                                                                               \
    X(libCloseProMonitor)                                                                                              \
    X(libInitPipeClient)                                                                                               \
    X(libClosePipeClient)                                                                                              \
    X(libInitHidDevice)                                                                                                \
    X(libCloseHidDevice)

// The bound exports; the types come from the library's own header, so a
// change of a signature cannot go unnoticed.
struct SvCoreFunctions {
#define SNV_CORE_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    SNV_CORE_EXPORTS(SNV_CORE_FUNCTION_POINTER)
#undef SNV_CORE_FUNCTION_POINTER
};

class modDLLSupport
{
public:
    // As the other run-time bindings of the system keep it.
    enum LoadState : int { LoadComplete = 0, LoadExportMissing = 1, LoadLibraryMissing = 2 };

    static const char *const kLibraryFile; // "libSvCoreFn.so"
    static constexpr int32_t kRequiredVersion = 0x20201;

    modDLLSupport() = default;
    ~modDLLSupport();
    modDLLSupport(const modDLLSupport &) = delete;
    modDLLSupport &operator=(const modDLLSupport &) = delete;

    // Binds from coreLibraryFolders(); initialises the library and its
    // time base and checks its version. True when the library can be used.
    bool bindCoreLibrary();
    // The same over the given folders, tried in order; only absolute
    // folders count.
    bool bindCoreLibrary(const std::vector<std::string> &folders);

    bool coreLibraryOk() const { return m_ok; }
    const std::string &coreLibraryErrorText() const { return m_errorText; }
    int loadState() const { return m_loadState; }
    // The file that was opened; empty when none.
    const std::string &libraryPath() const { return m_path; }
    // The table; every pointer is null unless coreLibraryOk().
    const SvCoreFunctions &fn() const { return m_fn; }

    // Reads the core library's clock into t; true when the library answers
    // with a non-zero state code. False, t unchanged, when not bound.
    bool getHiresTime(SioSystemTime &t) const;
    // Text of a serial-port result code of the core library.
    std::string coreErrorText(int32_t code) const;

    // "V" major "." minor "." build of a version number (0x20201: V2.2.1).
    static std::string versionName(int32_t version);
    // The 2.2 series from build 1 on; bits 24 to 31 are not looked at.
    static bool versionAccepted(int32_t version);

private:
    void release();

    void *m_handle = nullptr;
    SvCoreFunctions m_fn;
    bool m_ok = false;
    int m_loadState = LoadLibraryMissing;
    std::string m_errorText;
    std::string m_path;
};

// The folders the core library is looked for in, in order: the automation
// library's own folder (found from this code's address, or the folder set
// by setCoreLibraryFolder), then the executable's folder.
std::vector<std::string> coreLibraryFolders();
// Replaces the automation library's own folder for every later binding of
// the process (tests, and hosts that keep the libraries elsewhere); an empty
// text restores the folder found from the code's address.
void setCoreLibraryFolder(const std::string &folder);

} // namespace snv
