#pragma once
// PythonBridge: the one place that talks to the embedded Python 3
// interpreter. The interpreter library is opened at run time (never linked)
// and every entry point is looked up by name; the load state says whether
// that worked (0 complete, 1 an entry point missing, 2 library missing).
//
// A run initialises the interpreter in the caller's thread, registers the
// caller's extension module, optionally redirects standard output and
// error, runs the script and finalises the interpreter again, so nothing
// survives from one run to the next. The interpreter is one per process:
// one process-wide run lock keeps runs apart, and a run that finds it taken
// fails at once with busyText() instead of waiting. SystemExit ends the
// script, never the program (0 or None a normal end, any other code a
// failed run with "SystemExit: <code>").
//
// Text crosses as UTF-8 both ways. Failures come back as a false result
// with the reason in errorText(); nothing here shows a message.
#include <QString>

#include <functional>
#include <memory>

struct _object;
typedef struct _object PyObject;
struct PyMethodDef;
namespace TorkPython {
struct Api;
}

class PythonBridge
{
public:
    enum LoadState { Complete = 0, EntryPointMissing = 1, LibraryMissing = 2 };
    // Capture modes of standard output and standard error.
    // CaptureLive (standard error only, with an extension module): what
    // the script writes goes out through the catcher as it is written, and
    // the traceback of an uncaught exception comes back in errorText().
    enum CaptureMode { NotCaptured = 0, CaptureFile = 1, CaptureCatcher = 2, CaptureLive = 3 };
    // The standard-output catcher hands on text without a line feed once
    // this many characters have gathered.
    static constexpr int CatcherPieceChars = 4096;

    // The process-wide run lock, held by one owner at a time. A caller that
    // must answer a request before its run starts takes it early and hands
    // it to runScript; otherwise runScript takes it for the run itself.
    class RunLock
    {
    public:
        // Null when another owner holds the lock.
        static std::unique_ptr<RunLock> tryAcquire();
        static bool isHeld();
        ~RunLock();
        RunLock(const RunLock &) = delete;
        RunLock &operator=(const RunLock &) = delete;

    private:
        RunLock() = default;
    };

    // Opens the interpreter library (libraryName() unless another library
    // is named: the seam through which tests load libraries of their own).
    explicit PythonBridge(const QString &library = QString());
    ~PythonBridge();
    PythonBridge(const PythonBridge &) = delete;
    PythonBridge &operator=(const PythonBridge &) = delete;

    int load();
    void unload();
    int status() const { return m_status; }
    bool isAvailable() const { return m_status == Complete; }
    // The name of the interpreter library the build found (its soname).
    static QString libraryName();
    // The file name the interpreter gives the script in tracebacks; the
    // error line is the innermost frame of it.
    static QString scriptFileName();
    // "Python is busy with another script."
    static QString busyText();

    // Runs the script; true when it ran to its end (SystemExit 0 or None
    // counts as an end). extraPath (may be empty) is appended to the module
    // search path. moduleName and methodTable (both or neither) describe
    // the extension module that the script can import. context is handed
    // back by runContext() to the extension functions during the run.
    // runLock: the lock taken early by the caller, if any.
    bool runScript(const QString &script, const QString &extraPath, int stdoutMode, int stderrMode,
                   const QString &moduleName = QString(), PyMethodDef *methodTable = nullptr, void *context = nullptr,
                   std::unique_ptr<RunLock> runLock = nullptr);

    QString outputText() const { return m_outputText; }
    QString errorText() const { return m_errorText; }
    int errorLine = 0;

    // The context of the run in progress; null outside a run. Extension
    // functions use it to find their caller.
    static void *runContext();
    // The bridge of the run in progress (for the extension functions).
    static PythonBridge *currentBridge();
    // True in the thread that runs the script of the run in progress.
    static bool inRunThread();
    // Ends the script of the run whose context this is, from any thread:
    // an exception (ScriptInterrupted) is raised in the interpreter's
    // thread and in every thread the script started, and a run still
    // setting up skips its script. time.sleep is cut into short waits for
    // this; other blocking calls see it only when they return. True when
    // such a run was found.
    static bool interruptRun(void *context);
    // Asked once more right before the script starts, after the run became
    // reachable for interruptRun: true skips the script as interrupted. It
    // closes the gap of an interrupt asked for just before the run began.
    void setInterruptCheck(std::function<bool()> check) { m_interruptCheck = std::move(check); }

    // Argument helpers for extension functions ("s", "s|s", "s|i"). On
    // failure the outputs are cleared and the interpreter's argument error
    // stays set.
    bool parseArgs(PyObject *args, QString &text);
    bool parseArgsWithOption(PyObject *args, QString &text, QString &option);
    bool parseArgsWithInt(PyObject *args, QString &text, int &number);
    // Result helpers: a string ("s"), an integer ("i"), None.
    PyObject *buildString(const QString &text);
    PyObject *buildInt(int n);
    PyObject *buildNone();
    // Sets RuntimeError with the text as the current exception.
    void raiseRuntimeError(const QString &text);
    // Runs fn with the interpreter lock released (a wait that must let
    // other Python threads and the interrupt in). Call only from an
    // extension function of the run in progress.
    template <class Fn>
    void withoutInterpreterLock(Fn fn)
    {
        void *saved = releaseInterpreterLock();
        fn();
        reacquireInterpreterLock(saved);
    }

    // The private folder of this process that holds the capture files.
    static QString captureFolder();

    // Compiles a drive script (PC or drive form) into an image beside it:
    // the source's folder, its file name without the last suffix, and
    // ".pymbin". The drive form is handed to the image creator in the
    // library folder below the program folder (pythonlib/pymite-08 when the
    // source mentions "pymite-08" in any letter case, else pymite-09) in a
    // private temporary folder; the current folder is never changed. The
    // new image replaces the old one only when it is complete. outputImage
    // is set on success; libraryFolder as soon as the source was read;
    // error holds this step's own failure (files and folders), while the
    // creator's output, traceback and failing drive-form line stay in
    // outputText(), errorText() and errorLine. A compile that finds the run
    // lock taken fails at once with busyText() in errorText().
    bool compileDriveScript(const QString &source, QString &outputImage, QString &libraryFolder, QString &error);
    // "pythonlib" in the program folder: the image creator's library
    // folders lie below it.
    static QString driveScriptLibraryRoot();

private:
    struct RunState;

    bool runLocked(const QString &script, const QString &extraPath, int stdoutMode, int stderrMode,
                   const QString &moduleName, PyMethodDef *methodTable);
    bool runSetup(const QString &text, RunState &state);
    bool runMain(const QString &script, RunState &state);
    // Waits for the script's non-daemon threads; false when interrupted.
    bool joinScriptThreads(RunState &state);
    // Interrupts the threads still there and waits for them, up to
    // ThreadEndMs; false when some did not end.
    bool endOtherThreads(PyObject *interruptType);
    static constexpr int ThreadInterruptMs = 500;
    static constexpr int ThreadEndMs = 5000;
    QString exceptionText();
    void *releaseInterpreterLock();
    void reacquireInterpreterLock(void *saved);

    QString m_library;
    QString m_outputText;
    QString m_errorText;
    void *m_handle = nullptr;
    int m_status = LibraryMissing;
    std::unique_ptr<TorkPython::Api> m_api;
    std::function<bool()> m_interruptCheck;
    // The file whose frames give the error line when not the script itself
    // (the drive-script compile: the copied source).
    QString m_errorFile;
};
