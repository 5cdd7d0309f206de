// The Python bridge: runs with Debian's Python 3, loaded the way the
// program loads it, and the load states with small libraries of ours.
#include "scripting/pythonbridge.h"
#include "scripting/pythontext.h"
#include "scripting/scriptfiles.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs Python scripts inside the test process through PythonBridge and checks what a run leaves
// behind: the returned bool, the output text, the error text and the error line. A typical test
// makes a bridge, calls runScript with file capture for both streams and reads the results before
// the next run replaces them. The run lock is shared by the whole process, so the threaded tests
// wait for it to be held before they act and check that it is free afterwards. Table tests cover
// the plain text helpers for error lines, string literals and script encodings without starting a
// script.
constexpr int kFile = PythonBridge::CaptureFile;

// The call counter of one of our stand-in libraries.
int fakeCalls(const char *path)
{
    // RTLD_LOCAL keeps the library's symbols out of the global scope, where they could answer
    // lookups meant for the real Python.
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return -1;
    auto *calls = static_cast<std::atomic<int> *>(dlsym(h, "fakepython_calls"));
    // Read before dlclose: the counter lives in the library's own data, which may be unmapped once
    // the handle is closed.
    const int n = calls ? calls->load() : -1;
    dlclose(h);
    return n;
}

TEST(PythonBridge, LoadsTheInterpreterByItsSoname)
{
    // Just the start and the ".so" part are fixed, so the test holds for whichever Python 3 minor
    // version is named.
    EXPECT_TRUE(PythonBridge::libraryName().startsWith(QLatin1String("libpython3.")));
    EXPECT_TRUE(PythonBridge::libraryName().contains(QLatin1String(".so")));
    PythonBridge bridge;
    EXPECT_EQ(bridge.status(), PythonBridge::Complete);
    EXPECT_TRUE(bridge.isAvailable());
}

TEST(PythonBridge, LoadStatesWithoutCallingTheLibrary)
{
    // The first path cannot be opened at all. The other two must get past loading and be turned
    // down over an entry point, which is a status of its own.
    const struct {
        const char *library;
        int status;
    } rows[] = {
        {"/nonexistent/libpython3.99.so.1.0", PythonBridge::LibraryMissing},
        {FAKE_PYTHON_NOFUNCTION, PythonBridge::EntryPointMissing},
        {FAKE_PYTHON_NODATA, PythonBridge::EntryPointMissing},
    };
    for (const auto &row : rows) {
        // The library is chosen at construction, so each row needs a bridge of its own.
        PythonBridge bridge(QString::fromLocal8Bit(row.library));
        EXPECT_EQ(bridge.status(), row.status) << row.library;
        EXPECT_FALSE(bridge.isAvailable());
        EXPECT_FALSE(bridge.runScript(QStringLiteral("print('x')"), QString(), kFile, kFile));
        // The message names libraryName(), not the path given to this bridge, so the expected text
        // is the same for the three rows.
        EXPECT_EQ(bridge.errorText(),
                  QStringLiteral("Python library '%1' is not available.").arg(PythonBridge::libraryName()));
        EXPECT_TRUE(bridge.outputText().isEmpty());
        EXPECT_EQ(bridge.errorLine, 0);
    }
    // Checked after the loop, when the bridges have tried their libraries and refused a run. A
    // missing counter would show as -1 and fail here too.
    EXPECT_EQ(fakeCalls(FAKE_PYTHON_NOFUNCTION), 0);
    EXPECT_EQ(fakeCalls(FAKE_PYTHON_NODATA), 0);
}

TEST(PythonBridge, CapturesOutputInFiles)
{
    // One bridge serves the runs of this test, so the later checks also show that a run's results
    // replace those of the run before.
    PythonBridge bridge;
    EXPECT_TRUE(bridge.runScript(QStringLiteral("print(\"abc\")\n"), QString(), kFile, kFile));
    EXPECT_EQ(bridge.outputText(), QStringLiteral("abc\n"));
    EXPECT_TRUE(bridge.errorText().isEmpty());
    EXPECT_EQ(bridge.errorLine, 0);

    // UTF-8 both ways: the script text, the output and the error text.
    EXPECT_FALSE(bridge.runScript(QStringLiteral("print('ü µ €')\nraise ValueError('€ü')\n"), QString(), kFile, kFile));
    EXPECT_EQ(bridge.outputText(), QStringLiteral("ü µ €\n"));
    EXPECT_TRUE(bridge.errorText().contains(QStringLiteral("ValueError: €ü"))) << bridge.errorText().toStdString();
    // The raise is the second line of the script; the print before it still reaches the output.
    EXPECT_EQ(bridge.errorLine, 2);

    // Not captured: nothing read back.
    EXPECT_TRUE(
        bridge.runScript(QStringLiteral("x = 1\n"), QString(), PythonBridge::NotCaptured, PythonBridge::NotCaptured));
    // The run before left "ü µ €" as output, so an empty text here means the old result was
    // cleared.
    EXPECT_TRUE(bridge.outputText().isEmpty());
    // A catcher needs a module: without one standard output stays as it was.
    EXPECT_TRUE(bridge.runScript(QStringLiteral("import sys\nassert sys.stdout is sys.__stdout__\n"), QString(),
                                 PythonBridge::CaptureCatcher, kFile));
    // The assert in the script would raise an AssertionError into the captured error text, so that
    // text says what went wrong.
    EXPECT_TRUE(bridge.errorText().isEmpty()) << bridge.errorText().toStdString();
}

TEST(PythonBridge, CaptureFilesLiveInAPrivateFolder)
{
    const QString folder = PythonBridge::captureFolder();
    // An empty name has to stop the test here: QDir takes an empty path as the current folder, and
    // the checks below would look at the wrong place.
    ASSERT_FALSE(folder.isEmpty());
    // Canonical paths resolve links and different spellings, so a folder that merely points at the
    // shared temporary folder does not pass.
    EXPECT_NE(QDir(folder).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    // The mask keeps the group and other bits, and none may remain. Mode 0700 gives an empty set,
    // while 0750 would leave ReadGroup and ExeGroup and fail.
    EXPECT_EQ(info.permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    PythonBridge bridge;
    ASSERT_TRUE(bridge.runScript(QStringLiteral("print(1)\n"), QString(), kFile, kFile));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/sample.stdout")));
}

TEST(PythonBridge, ARaiseGivesItsLine)
{
    QString script;
    for (int i = 1; i < 12; ++i)
        script += QStringLiteral("x%1 = %1\n").arg(i);
    script += QStringLiteral("raise RuntimeError('line twelve')\nprint('never')\n");
    PythonBridge bridge;
    EXPECT_FALSE(bridge.runScript(script, QString(), kFile, kFile));
    EXPECT_TRUE(bridge.errorText().contains(QStringLiteral("Traceback")));
    EXPECT_TRUE(bridge.errorText().contains(QStringLiteral("RuntimeError: line twelve")));
    EXPECT_EQ(bridge.errorLine, 12);
    // The print after the raise would show up here if the script had gone on.
    EXPECT_TRUE(bridge.outputText().isEmpty());

    // A syntax error reports its line too (the number ends at a line feed).
    EXPECT_FALSE(bridge.runScript(QStringLiteral("a = 1\nb = 2\nprint \"py2\"\n"), QString(), kFile, kFile));
    EXPECT_TRUE(bridge.errorText().contains(QStringLiteral("SyntaxError"))) << bridge.errorText().toStdString();
    // The old print statement is on the third line. Nothing of the script runs, as Python compiles
    // the whole text first.
    EXPECT_EQ(bridge.errorLine, 3);
}

TEST(PythonBridge, ErrorLineTable)
{
    // Without a file name the last ", line N" in the text counts: the second row holds 3 and then
    // 9 and gives 9. The digits must follow directly, so ", line x1" gives 0, the value for no
    // line.
    const struct {
        const char *text;
        int line;
    } rows[] = {
        {"  File \"<string>\", line 12, in <module>\nRuntimeError: x", 12},
        {"  File \"a.py\", line 3, in f\n  File \"<string>\", line 9, in <module>\nE", 9},
        {"  File \"<string>\", line 7\n    x = (\n        ^\nSyntaxError: '(' was never closed", 7},
        {"something, line 7", 7},
        {"no line number here", 0},
        {"ends with , line ", 0},
        {", line x1, in", 0},
        {"SystemExit: 3", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(pythonErrorLine(QString::fromUtf8(row.text)), row.line) << row.text;

    // With the script's file named, its innermost frame counts: not a
    // library frame below it, not a number in the message.
    const struct {
        const char *text;
        int line;
    } fileRows[] = {
        {"  File \"<string>\", line 4, in <module>\n  File \"/usr/lib/python3/json/__init__.py\", line 346, in "
         "loads\n  File \"/usr/lib/python3/json/decoder.py\", line 353, in raw_decode\nJSONDecodeError: x",
         4},
        {"  File \"<string>\", line 3, in <module>\nValueError: bad, line 2", 3},
        {"  File \"<string>\", line 2, in <module>\n  File \"<string>\", line 9, in f\nE", 9},
        {"  File \"<string>\", line 5\n    x = (\nSyntaxError: '(' was never closed", 5},
        {"  File \"other.py\", line 8, in f\nE", 0},
        {"SystemExit: 3", 0},
    };
    // The rows spell the script's file as "<string>", so they depend on scriptFileName() giving
    // that same name.
    for (const auto &row : fileRows)
        EXPECT_EQ(pythonErrorLine(QString::fromUtf8(row.text), PythonBridge::scriptFileName()), row.line) << row.text;
}

TEST(PythonBridge, ErrorLineIsTheScriptsOwn)
{
    const struct {
        const char *script;
        int line;
        const char *error;
    } rows[] = {
        // Raised inside a library: the script's line that called it.
        {"import json\nx = 1\n\njson.loads('{')\n", 4, "JSONDecodeError"},
        // A message that itself holds ", line 2".
        {"x = 1\ny = 2\nraise ValueError('bad, line 2')\n", 3, "bad, line 2"},
        // Inside a function of the script: the innermost of its frames.
        {"def f():\n    return 1 / 0\n\nf()\n", 2, "ZeroDivisionError"},
    };
    PythonBridge bridge;
    for (const auto &row : rows) {
        EXPECT_FALSE(bridge.runScript(QString::fromUtf8(row.script), QString(), kFile, kFile)) << row.script;
        EXPECT_TRUE(bridge.errorText().contains(QLatin1String(row.error))) << bridge.errorText().toStdString();
        EXPECT_EQ(bridge.errorLine, row.line) << row.script;
    }
}

TEST(ScriptFiles, TextGoesBackToTheBytesItsCodingLineNames)
{
    // Some literals are split before an "e" because a hex escape takes in every hex digit that
    // follows: "\x9fe" would be read as one longer escape. In these four rows the bytes read and
    // the bytes written are equal.
    const struct {
        const char *name;
        QByteArray bytes; // as read
        QByteArray written; // as written back
    } rows[] = {
        {"no coding line",
         "print('Gr\xc3\xbc\xc3\x9f"
         "e')\n",
         "print('Gr\xc3\xbc\xc3\x9f"
         "e')\n"},
        {"latin-1",
         "# -*- coding: latin-1 -*-\nx = 'Gr\xfc\xdf"
         "e'\n",
         "# -*- coding: latin-1 -*-\nx = 'Gr\xfc\xdf"
         "e'\n"},
        {"cp1252 euro", "# coding=cp1252\nx = '\x80'\n", "# coding=cp1252\nx = '\x80'\n"},
        {"utf-8 says so", "# coding: utf-8\nx = '\xe2\x82\xac'\n", "# coding: utf-8\nx = '\xe2\x82\xac'\n"},
    };
    for (const auto &row : rows) {
        const QString text = decodeScriptBytes(row.bytes);
        EXPECT_EQ(encodeScriptText(text), row.written) << row.name;
        EXPECT_EQ(decodeScriptBytes(encodeScriptText(text)), text) << row.name;
    }
    // A character the named encoding cannot carry: UTF-8, and the coding
    // line says so.
    const QString euro = QStringLiteral("# -*- coding: latin-1 -*-\nx = '\u20ac'\n");
    // The coding line has to change together with the bytes. Left at latin-1, the next read would
    // turn the three bytes of the euro sign into three characters.
    EXPECT_EQ(encodeScriptText(euro), QByteArray("# -*- coding: utf-8 -*-\nx = '\xe2\x82\xac'\n"));
    // The text that comes back differs from the one that went in, by its first line.
    EXPECT_EQ(decodeScriptBytes(encodeScriptText(euro)), QStringLiteral("# -*- coding: utf-8 -*-\nx = '\u20ac'\n"));
}

TEST(PythonBridge, CodingLineDoesNotDecodeTwice)
{
    // The script reaches the bridge as text: a coding line that names
    // another encoding must not make Python read it again in that one.
    PythonBridge bridge;
    for (const char *cookie : {"# -*- coding: latin-1 -*-\n", "#!/usr/bin/python3\n# coding=cp1252\n", ""}) {
        const QString script = QString::fromUtf8(cookie) + QStringLiteral("print('Grüße €')\n");
        EXPECT_TRUE(bridge.runScript(script, QString(), kFile, kFile)) << bridge.errorText().toStdString();
        // Read a second time as Latin-1, the two UTF-8 bytes of "ü" would print as two characters.
        EXPECT_EQ(bridge.outputText(), QStringLiteral("Grüße €\n")) << cookie;
    }
}

TEST(PythonBridge, NothingSurvivesARun)
{
    PythonBridge bridge;
    // The standard library's C modules come back after each restart.
    ASSERT_TRUE(bridge.runScript(QStringLiteral("import json, socket, math\nkept = 5\n"), QString(), kFile, kFile))
        << bridge.errorText().toStdString();
    // The imports come first, so a module that fails to load again gives an import error and not
    // the NameError expected for the lost variable.
    EXPECT_FALSE(bridge.runScript(QStringLiteral("import json, socket, math\nprint(kept)\n"), QString(), kFile, kFile));
    EXPECT_TRUE(bridge.errorText().contains(QStringLiteral("NameError"))) << bridge.errorText().toStdString();
    // A second bridge while the first still exists: separate objects, one after the other, can use
    // Python in the same process.
    PythonBridge other;
    EXPECT_TRUE(other.runScript(QStringLiteral("import json\nprint(json.dumps([1, 2]))\n"), QString(), kFile, kFile));
    EXPECT_EQ(other.outputText(), QStringLiteral("[1, 2]\n"));
}

TEST(PythonBridge, SystemExitEndsTheScriptOnly)
{
    // An exit with 0 or without a value counts as success and leaves no error text. Another value
    // fails the run and is reported, and an exit that the script catches itself counts as a normal
    // end.
    const struct {
        const char *script;
        bool ok;
        const char *error;
    } rows[] = {
        {"import sys\nprint('a')\nsys.exit(0)\nprint('b')\n", true, ""},
        {"import sys\nprint('a')\nsys.exit()\nprint('b')\n", true, ""},
        {"import sys\nprint('a')\nsys.exit(3)\nprint('b')\n", false, "SystemExit: 3"},
        {"import sys\nprint('a')\nsys.exit('stopped here')\n", false, "SystemExit: stopped here"},
        {"print('a')\nraise SystemExit(2)\n", false, "SystemExit: 2"},
        {"import sys\nprint('a')\ntry:\n    sys.exit(4)\nexcept SystemExit:\n    pass\n", true, ""},
    };
    PythonBridge bridge;
    for (const auto &row : rows) {
        EXPECT_EQ(bridge.runScript(QString::fromUtf8(row.script), QString(), kFile, kFile), row.ok) << row.script;
        // Where a print('b') follows the exit, it must not have run; what was printed before the
        // exit is kept.
        EXPECT_EQ(bridge.outputText(), QStringLiteral("a\n")) << row.script;
        // Compared as a whole, not searched: an exit comes back as one short text with no
        // traceback around it.
        EXPECT_EQ(bridge.errorText(), QString::fromUtf8(row.error)) << row.script;
        EXPECT_EQ(bridge.errorLine, 0);
    }
    // Not captured, the text still comes back.
    EXPECT_FALSE(bridge.runScript(QStringLiteral("import sys\nsys.exit(3)\n"), QString(), PythonBridge::NotCaptured,
                                  PythonBridge::NotCaptured));
    EXPECT_EQ(bridge.errorText(), QStringLiteral("SystemExit: 3"));
    // And the process is still here to run the next one.
    EXPECT_TRUE(bridge.runScript(QStringLiteral("print('still here')\n"), QString(), kFile, kFile));
    EXPECT_EQ(bridge.outputText(), QStringLiteral("still here\n"));
}

TEST(PythonBridge, ExtraPathIsALiteralNeverCode)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // A file that appears only if a folder name is run as Python code; the second name below
    // contains the call that would create it.
    const QString marker = base.path() + QStringLiteral("/planted");
    // Each name holds something that changes meaning inside a Python string: quotes and
    // backslashes, a closing quote followed by code, a real line feed beside a written "\n", and
    // characters outside ASCII.
    const QStringList names = {
        QStringLiteral("quote\"and\\backslash"),
        QStringLiteral("x\");open(\"%1\",\"w\").write(\"1\");(\"").arg(marker),
        QStringLiteral("line\nfeed\\n"),
        QStringLiteral("ümlaut €"),
    };
    PythonBridge bridge;
    for (const QString &name : names) {
        const QString folder = base.path() + QLatin1Char('/') + name;
        // mkpath and not mkdir: the second name contains the marker's path with its slashes and so
        // becomes several nested folders.
        ASSERT_TRUE(QDir().mkpath(folder)) << name.toStdString();
        QFile helper(folder + QStringLiteral("/torkhelper.py"));
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.write("VALUE = 42\n");
        helper.close();
        EXPECT_TRUE(bridge.runScript(QStringLiteral("import sys, torkhelper\nprint(torkhelper.VALUE)\n"
                                                    "print(sys.path[-1])\n"),
                                     folder, kFile, kFile))
            << name.toStdString() << bridge.errorText().toStdString();
        // The helper's value is 42 in each folder, so the printed path is what ties the run to its
        // own folder. The extra path must also be the last entry of sys.path.
        EXPECT_EQ(bridge.outputText(), QStringLiteral("42\n") + folder + QLatin1Char('\n'));
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(PythonBridge, StringLiteralTable)
{
    // The result includes its quotes. Line feed, carriage return and tab get their short escapes,
    // another control character such as 0x01 becomes \x01, and characters outside ASCII stay as
    // they are.
    const struct {
        const char *text;
        const char *literal;
    } rows[] = {
        {"", "\"\""},           {"/home/a b", "\"/home/a b\""},      {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""}, {"a\nb\rc\td", "\"a\\nb\\rc\\td\""}, {"a\x01z", "\"a\\x01z\""},
        {"ü€", "\"ü€\""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(pythonStringLiteral(QString::fromUtf8(row.text)), QString::fromUtf8(row.literal)) << row.text;
}

TEST(PythonBridge, OneRunAtATime)
{
    // A run already under way: a second one from another thread is refused
    // at once, without waiting.
    std::atomic<bool> firstOk{false};
    // The sleep leaves a window of 1.5 seconds in which the second run has to be tried.
    std::thread first([&] {
        PythonBridge bridge;
        firstOk = bridge.runScript(QStringLiteral("import time\ntime.sleep(1.5)\n"), QString(), kFile, kFile);
    });
    // Without this wait the second thread could take the lock first and the two results would be
    // swapped.
    ASSERT_TRUE(waitUntil([] { return PythonBridge::RunLock::isHeld(); }, 10000));
    // Starts as the opposite of what is expected, as firstOk does, so a thread that never stores
    // its result fails the test.
    std::atomic<bool> secondOk{true};
    QString secondError;
    std::thread second([&] {
        PythonBridge bridge;
        secondOk = bridge.runScript(QStringLiteral("print(1)\n"), QString(), kFile, kFile);
        secondError = bridge.errorText();
    });
    second.join();
    EXPECT_FALSE(secondOk.load());
    // secondError is a plain string written by the other thread; it may be read here because that
    // thread has been joined.
    EXPECT_EQ(secondError, QStringLiteral("Python is busy with another script."));
    first.join();
    EXPECT_TRUE(firstOk.load());
    EXPECT_FALSE(PythonBridge::RunLock::isHeld());

    // A lock taken early is the run's own.
    auto lock = PythonBridge::RunLock::tryAcquire();
    ASSERT_TRUE(lock);
    // The lock belongs to the object that was returned, not to the thread: the same thread cannot
    // take it twice.
    EXPECT_FALSE(PythonBridge::RunLock::tryAcquire());
    PythonBridge bridge;
    // Holding the lock is not enough. A run that is not handed the lock finds it taken, even when
    // the caller is the holder.
    EXPECT_FALSE(bridge.runScript(QStringLiteral("print(1)\n"), QString(), kFile, kFile));
    EXPECT_EQ(bridge.errorText(), PythonBridge::busyText());
    // Moving the lock in passes its ownership to the run, which gives it up at its end. That is
    // why the lock is free below although the local variable is still in scope.
    EXPECT_TRUE(bridge.runScript(QStringLiteral("print(1)\n"), QString(), kFile, kFile, QString(), nullptr, nullptr,
                                 std::move(lock)));
    EXPECT_FALSE(PythonBridge::RunLock::isHeld());
}

TEST(PythonBridge, InterruptEndsABusyScript)
{
    // Its address is the key that interruptRun uses to find the run; the number stored in it plays
    // no part.
    int context = 0;
    // No run has been started with this context yet, so there is nothing to interrupt.
    EXPECT_FALSE(PythonBridge::interruptRun(&context));
    const char *scripts[] = {
        "while True:\n    pass\n",
        // Only BaseException handlers see it: the usual catch-all does not
        // keep the script alive.
        "while True:\n    try:\n        while True:\n            pass\n    except Exception:\n        pass\n",
    };
    for (const char *script : scripts) {
        std::atomic<bool> done{false};
        // Starts as true, so the false expected below must come from the run itself.
        bool ok = true;
        QString error;
        std::thread runner([&] {
            PythonBridge bridge;
            ok = bridge.runScript(QString::fromUtf8(script), QString(), kFile, kFile, QString(), nullptr, &context);
            error = bridge.errorText();
            done = true;
        });
        ASSERT_TRUE(waitUntil([] { return PythonBridge::RunLock::isHeld(); }, 10000));
        // Asked before or after the script began, it ends the run.
        ASSERT_TRUE(waitUntil([&] { return PythonBridge::interruptRun(&context); }, 10000));
        // done is stored last in the thread, after the result and the error text. Waiting on it
        // with a limit turns an interrupt that fails into a failed test and not a join that hangs.
        const bool ended = waitUntil([&] { return done.load(); }, 20000);
        if (!ended)
            runner.detach();
        else
            runner.join();
        ASSERT_TRUE(ended) << script;
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(QStringLiteral("ScriptInterrupted"))) << error.toStdString();
    }
    // The next run is not hit by anything left over.
    PythonBridge bridge;
    // The same context is used again, so an interrupt still pending for it would end this script.
    EXPECT_TRUE(bridge.runScript(QStringLiteral("print(2)\n"), QString(), kFile, kFile, QString(), nullptr, &context));
}

TEST(PythonBridge, InterruptReachesSleepsAndThreads)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString mark = tmp.filePath(QStringLiteral("started"));
    // Each script creates this file when it has reached the state to be interrupted. The path is
    // put in as a Python literal, since a temporary folder's name may hold characters that need
    // escaping.
    const QString touch = QStringLiteral("open(%1, 'w').close()\n").arg(pythonStringLiteral(mark));
    const struct {
        const char *name;
        QString script;
    } rows[] = {
        {"a long sleep", QStringLiteral("import time\n") + touch + QStringLiteral("time.sleep(3600)\n")},
        {"a sleep from the time module's own name",
         QStringLiteral("from time import sleep\n") + touch + QStringLiteral("sleep(3600)\n")},
        // The script itself has ended; the thread it left keeps the run.
        {"a leftover thread that sleeps",
         QStringLiteral("import threading, time\nthreading.Thread(target=time.sleep, args=(3600,)).start()\n") + touch},
        {"a leftover thread that spins",
         QStringLiteral("import threading\ndef spin():\n    while True:\n        pass\n"
                        "threading.Thread(target=spin).start()\n")
             + touch},
    };
    int context = 0;
    for (const auto &row : rows) {
        // The file of the row before would satisfy the wait below at once, before this row's
        // script has begun.
        QFile::remove(mark);
        std::atomic<bool> done{false};
        bool ok = true;
        QString error;
        std::thread runner([&] {
            PythonBridge bridge;
            ok = bridge.runScript(row.script, QString(), kFile, kFile, QString(), nullptr, &context);
            error = bridge.errorText();
            done = true;
        });
        // Waits for the file and not for the lock, which is already held while the script is still
        // starting.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(mark); }, 20000)) << row.name;
        EXPECT_TRUE(PythonBridge::interruptRun(&context)) << row.name;
        const bool ended = waitUntil([&] { return done.load(); }, 20000);
        if (!ended)
            runner.detach();
        else
            runner.join();
        ASSERT_TRUE(ended) << row.name;
        EXPECT_FALSE(ok) << row.name;
        EXPECT_TRUE(error.contains(QStringLiteral("ScriptInterrupted"))) << error.toStdString();
        EXPECT_FALSE(PythonBridge::RunLock::isHeld());
    }
    // The sleep the script sees still sleeps and checks its argument.
    PythonBridge bridge;
    // Sleeping 0.12 seconds and asking for at least 0.1 leaves some room for the clock. The
    // negative sleep must raise ValueError, which is what prints "refused".
    EXPECT_TRUE(bridge.runScript(QStringLiteral("import time\nt = time.monotonic()\ntime.sleep(0.12)\n"
                                                "assert time.monotonic() - t >= 0.1\n"
                                                "try:\n    time.sleep(-1)\nexcept ValueError:\n    print('refused')\n"),
                                 QString(), kFile, kFile))
        << bridge.errorText().toStdString();
    EXPECT_EQ(bridge.outputText(), QStringLiteral("refused\n"));
}

TEST(PythonBridge, NoThreadOutlivesItsRun)
{
    // Daemon threads would run on in the next run's interpreter: they end
    // with their run, quietly, whatever they were doing.
    PythonBridge bridge;
    // One thread spins and one sleeps for an hour. The run must succeed without waiting for
    // either, and ending them must leave no error text.
    EXPECT_TRUE(
        bridge.runScript(QStringLiteral("import threading, time\n"
                                        "def spin():\n    while True:\n        pass\n"
                                        "threading.Thread(target=spin, daemon=True).start()\n"
                                        "threading.Thread(target=time.sleep, args=(3600,), daemon=True).start()\n"
                                        "print('left two')\n"),
                         QString(), kFile, kFile))
        << bridge.errorText().toStdString();
    EXPECT_EQ(bridge.outputText(), QStringLiteral("left two\n"));
    EXPECT_TRUE(bridge.errorText().isEmpty()) << bridge.errorText().toStdString();
    EXPECT_TRUE(bridge.runScript(QStringLiteral("import threading\nprint(threading.active_count())\n"), QString(),
                                 kFile, kFile))
        << bridge.errorText().toStdString();
    // The 1 is the main thread of the new run alone.
    EXPECT_EQ(bridge.outputText(), QStringLiteral("1\n"));
}

TEST(PythonBridge, InterruptCheckSkipsTheScript)
{
    PythonBridge bridge;
    // The check answers true from the start, so the run ends before the first line of the script
    // and the error text is the bare name, with no traceback.
    bridge.setInterruptCheck([] { return true; });
    EXPECT_FALSE(bridge.runScript(QStringLiteral("print('never')\n"), QString(), kFile, kFile));
    EXPECT_TRUE(bridge.outputText().isEmpty());
    EXPECT_EQ(bridge.errorText(), QStringLiteral("ScriptInterrupted"));
}

} // namespace
