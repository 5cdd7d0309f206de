/*
 * Finds the core library in a short list of folders, opens it, fills a table of function pointers
 * and checks the version the library reports. The table is built in a local copy and handed to the
 * object only after every check has passed, so the other methods can take a non-null pointer as
 * proof of a bound library. The folder override is shared by the whole process under a lock and is
 * read at bind time, so it has to be set before binding. The result-code texts need the library
 * for one code only.
 */
#include "serialterm/engine/moddllsupport.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>


#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer does not see the loader unmap a closed library, so the
// same library opened again at the same address would read as racing with
// its previous life. Under it the library stays mapped once opened.
static constexpr int kKeepMapped = RTLD_NODELETE;
#else
static constexpr int kKeepMapped = 0;
#endif
namespace snv {

const char *const modDLLSupport::kLibraryFile = "libSvCoreFn.so";

namespace {

std::mutex g_folderLock;
std::string g_folderOverride;

std::string folderOf(const std::string &path)
{
    // "/lib/x.so" gives "/lib", "/x.so" gives "/", and a bare "x.so" gives the empty text.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folder of the module holding this code: the automation library, or
// the executable when the engine is linked into it.
std::string ownModuleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownModuleFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    const std::string path = info.dli_fname;
    // The executable may stand as argv[0], which can be relative: the
    // executable's folder is found below anyway.
    if (path.empty() || path[0] != '/')
        return std::string();
    return folderOf(path);
}

std::string executableFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the text is built from the returned length. Zero or
    // -1 means no folder is known.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return folderOf(std::string(buffer, size_t(n)));
}

bool isFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<std::string> coreLibraryFolders()
{
    std::string own;
    {
        std::lock_guard<std::mutex> g(g_folderLock);
        own = g_folderOverride;
    }
    if (own.empty())
        own = ownModuleFolder();
    std::vector<std::string> folders;
    if (!own.empty())
        folders.push_back(own);
    const std::string exe = executableFolder();
    // With the engine linked into the executable both folders are the same, and the folder is
    // tried once.
    if (!exe.empty() && exe != own)
        folders.push_back(exe);
    return folders;
}

void setCoreLibraryFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> g(g_folderLock);
    // The text is stored unchecked. bindCoreLibrary passes over a folder that does not start with
    // '/'.
    g_folderOverride = folder;
}

modDLLSupport::~modDLLSupport()
{
    release();
}

void modDLLSupport::release()
{
    // The pointers are cleared before dlclose, since the code they point to may be unmapped by it.
    m_fn = SvCoreFunctions();
    m_ok = false;
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

bool modDLLSupport::bindCoreLibrary()
{
    return bindCoreLibrary(coreLibraryFolders());
}

bool modDLLSupport::bindCoreLibrary(const std::vector<std::string> &folders)
{
    // An earlier binding is dropped first, so a failed attempt leaves nothing bound, and pointers
    // copied from fn() before this call must not be used again.
    release();
    m_errorText.clear();
    m_path.clear();
    m_loadState = LoadLibraryMissing;
    const std::string notFound = std::string("Could not find '") + kLibraryFile + "'";

    for (const std::string &folder : folders) {
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string path = folder + "/" + kLibraryFile;
        if (!isFile(path))
            continue;
        // RTLD_NOW makes unresolved functions fail here instead of at their first call, and
        // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later. A file that
        // exists but does not load is passed over for the next folder; if none loads, the
        // not-found text is reported.
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
        if (m_handle) {
            m_path = path;
            break;
        }
    }
    if (!m_handle) {
        m_errorText = notFound;
        return false;
    }

    SvCoreFunctions table;
    bool complete = true;
#define SNV_CORE_LOOKUP(name)                                                                                          \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(m_handle, #name));                                       \
    complete = complete && table.name != nullptr;
    SNV_CORE_EXPORTS(SNV_CORE_LOOKUP)
#undef SNV_CORE_LOOKUP
    if (!complete) {
        // release() leaves the load state and the error text alone, so both are set after it.
        release();
        m_loadState = LoadExportMissing;
        m_errorText = notFound;
        return false;
    }
    m_loadState = LoadComplete;

    // The version is known only from libInit's result, so a library that is then refused has
    // already been initialised. The load state stays LoadComplete in that case, and only
    // coreLibraryOk() tells that the library cannot be used.
    const int32_t version = table.libInit();
    table.libInitHiresTime(0);
    if (!versionAccepted(version)) {
        release();
        m_errorText = std::string("Wrong version of '") + kLibraryFile + "'. Required version is "
            + versionName(kRequiredVersion) + ", but the file has " + versionName(version) + ".";
        return false;
    }
    m_fn = table;
    m_ok = true;
    return true;
}

bool modDLLSupport::getHiresTime(SioSystemTime &t) const
{
    // The pointer is null exactly while no library is bound, because the table is published whole
    // or not at all.
    if (!m_fn.libGetHiresTime)
        return false;
    return m_fn.libGetHiresTime(&t) != 0;
}

std::string modDLLSupport::versionName(int32_t version)
{
    // Truncating division and a remainder with the dividend's sign, as the
    // numbers were always shown.
    return "V" + std::to_string(version / 65536) + "." + std::to_string((version / 256) % 256) + "."
        + std::to_string(version % 256);
}

bool modDLLSupport::versionAccepted(int32_t version)
{
    // 0x20201 shifted right by 8 gives 0x0202 with build 1 and passes. 0x20200 fails on build 0,
    // and 0x20305 fails because its series is 0x0203.
    const uint32_t v = uint32_t(version);
    return ((v >> 8) & 0xFFFFu) == 0x0202u && (v & 0xFFu) >= 1;
}

std::string modDLLSupport::coreErrorText(int32_t code) const
{
    switch (code) {
    case -1:
        return "Invalid COM port name";
    case -2:
        return "COM port already open";
    case -3:
        return "Cannot open COM port";
    case -4:
        return "Unable to allocate memory";
    case -5:
        return "Error in default parameters";
    case -10:
        return "Hardware not present";
    case -11:
        return "Unsupported byte size";
    case -12:
        return "Unsupported baud rate";
    case -100:
        return "No data";
    case -101:
        return "Parameter out of range";
    case -105:
        return "Cannot allocate memory for buffers";
    case -106:
        return "Cannot start thread";
    case -103: {
        // The zeroed buffer gives an empty text when no library is bound; n is then 0 and the
        // result is "Windows error #0 - ".
        char buffer[120] = {};
        const int n = m_fn.SioWinError ? m_fn.SioWinError(buffer, int(sizeof buffer)) : 0;
        if (n == 2)
            return "Device not available.";
        if (n == 121)
            return "Windows error #121 - Timeout";
        std::string text(buffer);
        // The system's texts end with a line break, which has no place
        // inside a channel's error text.
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        return "Windows error #" + std::to_string(n) + " - " + text;
    }
    default:
        return "Error code " + std::to_string(code);
    }
}

} // namespace snv
