#include "project/workfolders.h"
#include "scripting/pythonapi.h"

#include "scripting/pythonbridge.h"
#include "scripting/pythontext.h"
#include "scripting/scriptinglog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#ifndef TORKWIN_PYTHON_LIBRARY
#error "the build names the interpreter library in TORKWIN_PYTHON_LIBRARY"
#endif

using TorkPython::Api;

namespace {

// The run lock.
std::mutex g_lockMutex;
bool g_lockHeld = false;

// The run in progress, for the extension functions (read in the run's
// thread while it holds the interpreter lock; never under g_runMutex).
std::atomic<void *> g_context{nullptr};
std::atomic<PythonBridge *> g_bridge{nullptr};
std::atomic<std::thread::id> g_runThread{std::thread::id()};

// The interrupt hand-over. Whoever holds g_runMutex may take the
// interpreter lock; the run's own thread therefore releases the
// interpreter lock before it takes g_runMutex.
std::mutex g_runMutex;
struct RunTarget {
    Api *api = nullptr;
    void *context = nullptr;
    bool scriptRunning = false; // the script itself runs now
    bool interruptPending = false; // asked to end before the script ran
    unsigned long threadId = 0;
    PyObject *interruptType = nullptr;
} g_target;

// The extension module of the run: Python 3 takes it from an init function
// without arguments, entered in the table of built-in modules before the
// interpreter starts. Finalising does not empty that table, and it keeps
// the name pointers it was given: names are entered once and kept for good
// (set nodes never move), and the one init function builds the module of
// whichever run imports it.
std::set<std::string> g_enteredNames;
PyModuleDef g_moduleDef = {PyModuleDef_HEAD_INIT, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
Api *g_moduleApi = nullptr;

PyObject *initExtensionModule()
{
    if (!g_moduleApi)
        return nullptr;
    return g_moduleApi->PyModule_Create2(&g_moduleDef, PYTHON_API_VERSION);
}

bool isEntered(const Api &api, const char *name)
{
    for (const struct _inittab *p = api.inittab ? *api.inittab : nullptr; p && p->name; ++p) {
        if (qstrcmp(p->name, name) == 0)
            return true;
    }
    return false;
}

QString readCapture(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString notAvailableText()
{
    return QStringLiteral("Python library '%1' is not available.").arg(PythonBridge::libraryName());
}

} // namespace

struct PythonBridge::RunState {
    PyObject *globals = nullptr; // __main__'s dictionary (borrowed)
    QString exitText; // "SystemExit: <code>" of a failed exit
    QString setupError; // why the preparation failed
    bool liveStderr = false; // standard error goes out as it is written
    QString errorFile; // the standard-error capture file
};

// --- run lock -------------------------------------------------------------

std::unique_ptr<PythonBridge::RunLock> PythonBridge::RunLock::tryAcquire()
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    if (g_lockHeld)
        return nullptr;
    g_lockHeld = true;
    return std::unique_ptr<RunLock>(new RunLock);
}

bool PythonBridge::RunLock::isHeld()
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    return g_lockHeld;
}

PythonBridge::RunLock::~RunLock()
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    g_lockHeld = false;
}

// --- loading ----------------------------------------------------------------

PythonBridge::PythonBridge(const QString &library) : m_library(library.isEmpty() ? libraryName() : library)
{
    load();
}

PythonBridge::~PythonBridge()
{
    unload();
}

QString PythonBridge::libraryName()
{
    return QStringLiteral(TORKWIN_PYTHON_LIBRARY);
}

QString PythonBridge::scriptFileName()
{
    return QStringLiteral("<string>");
}

QString PythonBridge::busyText()
{
    return QStringLiteral("Python is busy with another script.");
}

int PythonBridge::load()
{
    unload();
    m_api = std::make_unique<Api>();
    // RTLD_GLOBAL: the standard library's C modules resolve their calls
    // against the interpreter library. RTLD_NODELETE: those modules stay
    // loaded for good, so the library they are bound to must stay too.
    m_handle = dlopen(QFile::encodeName(m_library).constData(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!m_handle) {
        const char *why = dlerror();
        qCDebug(lcScripting).noquote() << QStringLiteral("Python library not loaded: ")
                + QString::fromLocal8Bit(why ? why : "");
        m_status = LibraryMissing;
        return m_status;
    }
    m_status = Complete;
    Api &api = *m_api;
#define TORK_PYTHON_RESOLVE(name)                                                                                      \
    if (m_status == Complete) {                                                                                        \
        api.name = reinterpret_cast<decltype(api.name)>(dlsym(m_handle, #name));                                       \
        if (!api.name) {                                                                                               \
            qCDebug(lcScripting).noquote() << QStringLiteral("Python entry point missing: " #name);                    \
            m_status = EntryPointMissing;                                                                              \
        }                                                                                                              \
    }
    TORK_PYTHON_FUNCTIONS(TORK_PYTHON_RESOLVE)
#undef TORK_PYTHON_RESOLVE
#define TORK_PYTHON_RESOLVE(name)                                                                                      \
    if (m_status == Complete) {                                                                                        \
        auto *slot = static_cast<PyObject **>(dlsym(m_handle, #name));                                                 \
        if (slot && *slot) {                                                                                           \
            api.name = *slot;                                                                                          \
        } else {                                                                                                       \
            qCDebug(lcScripting).noquote() << QStringLiteral("Python export missing: " #name);                         \
            m_status = EntryPointMissing;                                                                              \
        }                                                                                                              \
    }
    TORK_PYTHON_EXCEPTIONS(TORK_PYTHON_RESOLVE)
#undef TORK_PYTHON_RESOLVE
    if (m_status == Complete) {
        // Py_None is the address of this export, not a pointer stored in it.
        api.none = static_cast<PyObject *>(dlsym(m_handle, "_Py_NoneStruct"));
        api.inittab = static_cast<struct _inittab **>(dlsym(m_handle, "PyImport_Inittab"));
        if (!api.none || !api.inittab)
            m_status = EntryPointMissing;
    }
    return m_status;
}

void PythonBridge::unload()
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

QString PythonBridge::captureFolder()
{
    // A private working folder per process (owner-only access, locked while
    // the process lives): two programs never share capture files, nobody
    // can plant them, and one left by a killed run is removed at the next
    // start like the other working folders.
    static const QString folder = createPrivateWorkFolder();
    static struct Remover {
        ~Remover() { removeCreatedWorkFolder(folder); }
    } remover;
    return folder;
}

// --- context for the extension functions --------------------------------------

void *PythonBridge::runContext()
{
    return g_context.load();
}

PythonBridge *PythonBridge::currentBridge()
{
    return g_bridge.load();
}

bool PythonBridge::inRunThread()
{
    return g_bridge.load() && g_runThread.load() == std::this_thread::get_id();
}

bool PythonBridge::interruptRun(void *context)
{
    std::lock_guard<std::mutex> lock(g_runMutex);
    if (!g_target.api || !context || g_target.context != context)
        return false;
    if (!g_target.scriptRunning) {
        g_target.interruptPending = true;
        return true;
    }
    Api &api = *g_target.api;
    const PyGILState_STATE gil = api.PyGILState_Ensure();
    api.PyThreadState_SetAsyncExc(g_target.threadId, g_target.interruptType);
    // The threads the script started end too; the threading module is
    // asked only when the script loaded it (loading it here would make
    // this thread its main thread).
    static const char expression[] = "[t.ident for t in __import__('sys').modules['threading'].enumerate() if t.ident]"
                                     " if 'threading' in __import__('sys').modules else []";
    PyObject *scope = api.PyDict_New();
    PyObject *idents = scope ? api.PyRun_StringFlags(expression, Py_eval_input, scope, scope, nullptr) : nullptr;
    if (idents) {
        for (Py_ssize_t i = 0; i < api.PyList_Size(idents); ++i) {
            const unsigned long ident = api.PyLong_AsUnsignedLong(api.PyList_GetItem(idents, i));
            if (ident != g_target.threadId && ident != static_cast<unsigned long>(-1))
                api.PyThreadState_SetAsyncExc(ident, g_target.interruptType);
        }
    }
    api.PyErr_Clear();
    for (PyObject *o : {idents, scope}) {
        if (o)
            api.Py_DecRef(o);
    }
    api.PyGILState_Release(gil);
    return true;
}

void *PythonBridge::releaseInterpreterLock()
{
    return m_api->PyEval_SaveThread();
}

void PythonBridge::reacquireInterpreterLock(void *saved)
{
    m_api->PyEval_RestoreThread(static_cast<PyThreadState *>(saved));
}

// --- running -------------------------------------------------------------------

bool PythonBridge::runScript(const QString &script, const QString &extraPath, int stdoutMode, int stderrMode,
                             const QString &moduleName, PyMethodDef *methodTable, void *context,
                             std::unique_ptr<RunLock> runLock)
{
    m_outputText.clear();
    m_errorText.clear();
    errorLine = 0;
    if (m_status != Complete) {
        m_errorText = notAvailableText();
        return false;
    }
    if (!runLock)
        runLock = RunLock::tryAcquire();
    if (!runLock) {
        m_errorText = busyText();
        return false;
    }
    if (script.contains(QChar(0))) {
        m_errorText = QStringLiteral("The script contains a NUL character.");
        return false;
    }

    g_context.store(context);
    g_bridge.store(this);
    g_runThread.store(std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        g_target = RunTarget();
        g_target.api = m_api.get();
        g_target.context = context;
    }
    const bool ok = runLocked(script, extraPath, stdoutMode, stderrMode, moduleName, methodTable);
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        g_target = RunTarget();
    }
    g_runThread.store(std::thread::id());
    g_bridge.store(nullptr);
    g_context.store(nullptr);
    return ok;
}

bool PythonBridge::runLocked(const QString &script, const QString &extraPath, int stdoutMode, int stderrMode,
                             const QString &moduleName, PyMethodDef *methodTable)
{
    Api &api = *m_api;
    const bool withModule = !moduleName.isEmpty() && methodTable;
    if (withModule) {
        const char *name = g_enteredNames.insert(moduleName.toStdString()).first->c_str();
        g_moduleDef.m_name = name;
        g_moduleDef.m_doc = nullptr;
        // 0, not -1: no copy of the module's dictionary outlives the
        // interpreter that made it.
        g_moduleDef.m_size = 0;
        g_moduleDef.m_methods = methodTable;
        g_moduleApi = &api;
        if (!isEntered(api, name))
            api.PyImport_AppendInittab(name, &initExtensionModule);
    }

    api.Py_InitializeEx(0);
    if (!api.Py_IsInitialized()) {
        m_errorText = QStringLiteral("Python library '%1' cannot be initialized.").arg(libraryName());
        return false;
    }

    const QString folder = captureFolder();
    const QString outFile = folder + QStringLiteral("/sample.stdout");
    const QString errFile = folder + QStringLiteral("/sample.stderr");
    QFile::remove(outFile);
    QFile::remove(errFile);

    RunState state;
    state.globals = api.PyModule_GetDict(api.PyImport_AddModule("__main__"));
    PyObject *interruptType = api.PyErr_NewException("builtins.ScriptInterrupted", api.PyExc_BaseException, nullptr);

    QString prefix;
    if (stdoutMode == CaptureFile || stderrMode == CaptureFile || !extraPath.isEmpty()) {
        prefix += QStringLiteral("import sys\n");
        if (!extraPath.isEmpty())
            prefix += QStringLiteral("sys.path.append(%1)\n").arg(pythonStringLiteral(extraPath));
        if (stdoutMode == CaptureFile)
            prefix +=
                QStringLiteral("sys.stdout = open(%1, \"w\", encoding=\"utf-8\")\n").arg(pythonStringLiteral(outFile));
        if (stderrMode == CaptureFile)
            prefix += QStringLiteral("sys.stderr = open(%1, \"w\", encoding=\"utf-8\", errors=\"backslashreplace\")\n")
                          .arg(pythonStringLiteral(errFile));
    }
    // Python 3's print writes each item, separator and line end apart: the
    // standard-output catcher collects them until a write ends with a line
    // feed, so one print is one call (without that line feed); flush()
    // hands on what is left. Text without a line feed is handed on once it
    // reaches CatcherPieceChars, so it never piles up. Pieces are kept in a
    // list (adding to one string would copy it at every write) under a
    // lock, since any thread of the script may print. Both catchers need
    // flush(): without it finalising reports an ignored exception on
    // standard error, and a good run would read as failed.
    if (stdoutMode == CaptureCatcher && withModule)
        prefix += QStringLiteral("import %1\n"
                                 "import sys\n"
                                 "import _thread\n"
                                 "class StdoutCatcher:\n"
                                 "\tdef __init__(self):\n"
                                 "\t\tself.parts, self.size, self.lock = [], 0, _thread.allocate_lock()\n"
                                 "\tdef write(self, str):\n"
                                 "\t\tif not isinstance(str, type('')):\n"
                                 "\t\t\traise TypeError('write() argument must be str')\n"
                                 "\t\ttext = None\n"
                                 "\t\twith self.lock:\n"
                                 "\t\t\tself.parts.append(str)\n"
                                 "\t\t\tself.size += len(str)\n"
                                 "\t\t\tif str.endswith('\\n'):\n"
                                 "\t\t\t\ttext = ''.join(self.parts)[:-1]\n"
                                 "\t\t\telif self.size >= %2:\n"
                                 "\t\t\t\ttext = ''.join(self.parts)\n"
                                 "\t\t\tif text is not None:\n"
                                 "\t\t\t\tself.parts, self.size = [], 0\n"
                                 "\t\tif text is not None:\n"
                                 "\t\t\t%1.CaptureStdOut(text)\n"
                                 "\t\treturn len(str)\n"
                                 "\tdef flush(self):\n"
                                 "\t\twith self.lock:\n"
                                 "\t\t\ttext, self.parts, self.size = ''.join(self.parts), [], 0\n"
                                 "\t\tif text:\n"
                                 "\t\t\t%1.CaptureStdOut(text)\n"
                                 "sys.stdout = StdoutCatcher()\n")
                      .arg(moduleName)
                      .arg(CatcherPieceChars);
    if ((stderrMode == CaptureCatcher || stderrMode == CaptureLive) && withModule)
        prefix += QStringLiteral("import %1\n"
                                 "import sys\n"
                                 "class StderrCatcher:\n"
                                 "\tdef write(self, str):\n"
                                 "\t\t%1.CaptureStdErr(str)\n"
                                 "\t\treturn len(str)\n"
                                 "\tdef flush(self):\n"
                                 "\t\tpass\n"
                                 "sys.stderr = StderrCatcher()\n")
                      .arg(moduleName);
    // time.sleep blocks in C, where an interrupt is not seen until it
    // returns: the script's sleep waits in short slices instead, so a stop
    // reaches a sleeping script (in any of its threads) at once.
    // Threads still running when the script ends are interrupted (see
    // endOtherThreads); that interrupt is not an error worth a traceback.
    prefix += QStringLiteral("import threading as _tork_threading\n"
                             "def _tork_excepthook(args, _hook=_tork_threading.excepthook):\n"
                             "\tif getattr(args.exc_type, '__name__', '') != 'ScriptInterrupted':\n"
                             "\t\t_hook(args)\n"
                             "_tork_threading.excepthook = _tork_excepthook\n"
                             "del _tork_threading, _tork_excepthook\n");
    prefix += QStringLiteral("import time as _tork_time\n"
                             "def _tork_sleep(seconds, _sleep=_tork_time.sleep, _clock=_tork_time.monotonic):\n"
                             "\tif seconds < 0:\n"
                             "\t\traise ValueError('sleep length must be non-negative')\n"
                             "\tend = _clock() + seconds\n"
                             "\twhile True:\n"
                             "\t\tleft = end - _clock()\n"
                             "\t\tif left <= 0:\n"
                             "\t\t\treturn\n"
                             "\t\t_sleep(min(left, 0.05))\n"
                             "_tork_time.sleep = _tork_sleep\n"
                             "del _tork_time, _tork_sleep\n");

    bool ok = state.globals && interruptType;
    if (!ok)
        state.setupError = QStringLiteral("the interpreter's main module is missing");
    if (ok && !prefix.isEmpty())
        ok = runSetup(prefix, state);
    if (ok) {
        bool interrupted = false;
        {
            std::lock_guard<std::mutex> lock(g_runMutex);
            // A caller that asked for the end before this run was entered
            // is seen through the check: its request came first.
            if (m_interruptCheck && m_interruptCheck())
                g_target.interruptPending = true;
            interrupted = g_target.interruptPending;
            g_target.threadId = api.PyThread_get_thread_ident();
            g_target.interruptType = interruptType;
            g_target.scriptRunning = !interrupted;
        }
        if (interrupted) {
            ok = false;
            state.exitText = QStringLiteral("ScriptInterrupted");
        } else {
            state.liveStderr = stderrMode == CaptureLive && withModule;
            state.errorFile = errFile;
            ok = runMain(script, state);
            // Threads the script left running end before the run does, and
            // a stop reaches them here too.
            if (!joinScriptThreads(state) && ok) {
                ok = false;
                state.exitText = QStringLiteral("ScriptInterrupted");
            }
            endOtherThreads(interruptType);
        }
        // The interrupter may be waiting for the interpreter lock under
        // g_runMutex: let go of the interpreter lock while taking it.
        PyThreadState *saved = api.PyEval_SaveThread();
        {
            std::lock_guard<std::mutex> lock(g_runMutex);
            g_target.scriptRunning = false;
            g_target.interruptType = nullptr;
        }
        api.PyEval_RestoreThread(saved);
        // An interrupt that came as the script ended must not hit the
        // finalisation.
        api.PyThreadState_SetAsyncExc(api.PyThread_get_thread_ident(), nullptr);
    }
    if (interruptType)
        api.Py_DecRef(interruptType);

    api.Py_Finalize();
    g_moduleApi = nullptr;

    m_outputText = stdoutMode == CaptureFile ? readCapture(outFile) : QString();
    if (stderrMode == CaptureFile || stderrMode == CaptureLive) {
        m_errorText = readCapture(errFile);
        if (!m_errorText.isEmpty()) {
            errorLine = pythonErrorLine(m_errorText, m_errorFile.isEmpty() ? scriptFileName() : m_errorFile);
            // A program of ours that reports errors of its own form.
            if (errorLine == 0 && !m_errorFile.isEmpty())
                errorLine = pythonErrorLine(m_errorText);
        }
    }
    QString ownText = !state.setupError.isEmpty()
        ? QStringLiteral("Python could not prepare the run: %1").arg(state.setupError)
        : state.exitText;
    if (!ownText.isEmpty()) {
        if (!m_errorText.isEmpty() && !m_errorText.endsWith(QLatin1Char('\n')))
            m_errorText += QLatin1Char('\n');
        m_errorText += ownText;
    }
    return ok;
}

bool PythonBridge::runSetup(const QString &text, RunState &state)
{
    Api &api = *m_api;
    const QByteArray code = text.toUtf8();
    PyObject *result = api.PyRun_StringFlags(code.constData(), Py_file_input, state.globals, state.globals, nullptr);
    if (result) {
        api.Py_DecRef(result);
        return true;
    }
    state.setupError = exceptionText();
    return false;
}

bool PythonBridge::joinScriptThreads(RunState &state)
{
    // The interpreter's own end would wait for these threads without end
    // and out of reach of an interrupt; here the wait is in slices, so the
    // interrupt ends it.
    static const char join[] = "def _tork_join():\n"
                               "\timport sys\n"
                               "\tthreading = sys.modules.get('threading')\n"
                               "\tif threading is None:\n"
                               "\t\treturn\n"
                               "\tme = threading.current_thread()\n"
                               "\tfor t in threading.enumerate():\n"
                               "\t\tif t is not me and not t.daemon:\n"
                               "\t\t\twhile t.is_alive():\n"
                               "\t\t\t\tt.join(0.05)\n"
                               "_tork_join()\n"
                               "del _tork_join\n";
    Api &api = *m_api;
    PyObject *result = api.PyRun_StringFlags(join, Py_file_input, state.globals, state.globals, nullptr);
    if (result) {
        api.Py_DecRef(result);
        return true;
    }
    api.PyErr_Clear();
    return false;
}

bool PythonBridge::endOtherThreads(PyObject *interruptType)
{
    // A thread still there now (a daemon thread, or any after a stop) would
    // outlive the interpreter and run on in the next one, with objects of
    // this one: each is interrupted, again every half second, until the
    // interpreter has no thread but this one. The list is stable while
    // this thread holds the interpreter lock (threads remove themselves
    // holding it).
    Api &api = *m_api;
    PyThreadState *me = api.PyThreadState_Get();
    QElapsedTimer clock;
    clock.start();
    qint64 lastInterrupt = -ThreadInterruptMs;
    for (;;) {
        const bool interrupt = clock.elapsed() - lastInterrupt >= ThreadInterruptMs;
        if (interrupt)
            lastInterrupt = clock.elapsed();
        int others = 0;
        for (PyThreadState *ts = api.PyInterpreterState_ThreadHead(api.PyInterpreterState_Get()); ts;
             ts = api.PyThreadState_Next(ts)) {
            if (ts == me)
                continue;
            ++others;
            if (interrupt)
                api.PyThreadState_SetAsyncExc(ts->thread_id, interruptType);
        }
        if (others == 0)
            return true;
        if (clock.elapsed() >= ThreadEndMs) {
            qCWarning(lcScripting).noquote()
                << QStringLiteral("%1 thread(s) of the script did not end; the run ends without them").arg(others);
            return false;
        }
        PyThreadState *saved = api.PyEval_SaveThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        api.PyEval_RestoreThread(saved);
    }
}

bool PythonBridge::runMain(const QString &script, RunState &state)
{
    Api &api = *m_api;
    const QByteArray code = script.toUtf8();
    // The text is Unicode already (files were decoded by their coding
    // line): a coding line must not make Python decode it a second time.
    PyCompilerFlags flags;
    flags.cf_flags = PyCF_IGNORE_COOKIE;
    flags.cf_feature_version = PY_MINOR_VERSION;
    PyObject *result = api.PyRun_StringFlags(code.constData(), Py_file_input, state.globals, state.globals, &flags);
    if (result) {
        api.Py_DecRef(result);
        return true;
    }
    if (!api.PyErr_ExceptionMatches(api.PyExc_SystemExit)) {
        // The traceback goes to sys.stderr: the capture file or the catcher.
        // With live standard error the script's own writes have gone out
        // already; the traceback goes to the capture file, to come back as
        // the run's error text.
        if (state.liveStderr) {
            PyObject *type = nullptr;
            PyObject *value = nullptr;
            PyObject *traceback = nullptr;
            api.PyErr_Fetch(&type, &value, &traceback);
            const QString redirect =
                QStringLiteral(
                    "import sys\nsys.stderr = open(%1, \"w\", encoding=\"utf-8\", errors=\"backslashreplace\")\n")
                    .arg(pythonStringLiteral(state.errorFile));
            PyObject *done = api.PyRun_StringFlags(redirect.toUtf8().constData(), Py_file_input, state.globals,
                                                   state.globals, nullptr);
            if (done)
                api.Py_DecRef(done);
            else
                api.PyErr_Clear();
            api.PyErr_Restore(type, value, traceback);
        }
        api.PyErr_Print();
        return false;
    }
    // SystemExit ends the script only. Python's own handling would end the
    // whole program with the script's code.
    PyObject *type = nullptr;
    PyObject *value = nullptr;
    PyObject *traceback = nullptr;
    api.PyErr_Fetch(&type, &value, &traceback);
    api.PyErr_NormalizeException(&type, &value, &traceback);
    PyObject *code_ = value ? api.PyObject_GetAttrString(value, "code") : nullptr;
    api.PyErr_Clear();
    bool ok = true;
    if (code_ && code_ != api.none) {
        const long n = api.PyLong_AsLong(code_);
        if (n == -1 && api.PyErr_Occurred()) {
            api.PyErr_Clear();
            PyObject *str = api.PyObject_Str(code_);
            const char *utf8 = str ? api.PyUnicode_AsUTF8(str) : nullptr;
            state.exitText = QStringLiteral("SystemExit: %1").arg(QString::fromUtf8(utf8 ? utf8 : ""));
            if (str)
                api.Py_DecRef(str);
            api.PyErr_Clear();
            ok = false;
        } else if (n != 0) {
            state.exitText = QStringLiteral("SystemExit: %1").arg(n);
            ok = false;
        }
    }
    for (PyObject *o : {code_, type, value, traceback}) {
        if (o)
            api.Py_DecRef(o);
    }
    return ok;
}

QString PythonBridge::exceptionText()
{
    Api &api = *m_api;
    PyObject *type = nullptr;
    PyObject *value = nullptr;
    PyObject *traceback = nullptr;
    api.PyErr_Fetch(&type, &value, &traceback);
    api.PyErr_NormalizeException(&type, &value, &traceback);
    QString text;
    PyObject *str = value ? api.PyObject_Str(value) : nullptr;
    if (const char *utf8 = str ? api.PyUnicode_AsUTF8(str) : nullptr)
        text = QString::fromUtf8(utf8);
    api.PyErr_Clear();
    for (PyObject *o : {str, type, value, traceback}) {
        if (o)
            api.Py_DecRef(o);
    }
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// --- argument and result helpers --------------------------------------------------

bool PythonBridge::parseArgs(PyObject *args, QString &text)
{
    const char *s = nullptr;
    if (!m_api->PyArg_ParseTuple(args, "s", &s)) {
        text.clear();
        return false;
    }
    text = QString::fromUtf8(s);
    return true;
}

bool PythonBridge::parseArgsWithOption(PyObject *args, QString &text, QString &option)
{
    const char *s = nullptr;
    const char *o = nullptr;
    if (!m_api->PyArg_ParseTuple(args, "s|s", &s, &o)) {
        text.clear();
        option.clear();
        return false;
    }
    text = QString::fromUtf8(s);
    if (o)
        option = QString::fromUtf8(o);
    return true;
}

bool PythonBridge::parseArgsWithInt(PyObject *args, QString &text, int &number)
{
    const char *s = nullptr;
    int n = 0;
    if (!m_api->PyArg_ParseTuple(args, "s|i", &s, &n)) {
        text.clear();
        number = 0;
        return false;
    }
    text = QString::fromUtf8(s);
    number = n;
    return true;
}

PyObject *PythonBridge::buildString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return m_api->Py_BuildValue("s", utf8.constData());
}

PyObject *PythonBridge::buildInt(int n)
{
    return m_api->Py_BuildValue("i", n);
}

PyObject *PythonBridge::buildNone()
{
    return m_api->Py_BuildValue("s", static_cast<const char *>(nullptr));
}

void PythonBridge::raiseRuntimeError(const QString &text)
{
    m_api->PyErr_SetString(m_api->PyExc_RuntimeError, text.toUtf8().constData());
}
