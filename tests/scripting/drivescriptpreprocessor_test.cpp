// The drive-script preprocessor: the two forms, dictionary calls, the
// instrumentation of debug builds and the decoding of trace reports.
#include "scripting/drivescriptpreprocessor.h"
#include "scripting/drivescriptseams.h"
#include "scripting/pythonbridge.h"
#include "scripting/scriptingtypes.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString dataFile(const char *name)
{
    return qEnvironmentVariable("TORKWIN_SOURCE_DIR") + QStringLiteral("/tests/scripting/data/") + QLatin1String(name);
}

// toDriveScript() rewrites the string in place, so it gets a copy and the test tables stay as they
// are. The line map and the watches of the build stay in p and can be asked for afterwards.
QString built(DriveScriptPreprocessor &p, const QString &text)
{
    QString s = text;
    p.toDriveScript(s);
    return s;
}

QString lines(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *l : list)
        out << QString::fromUtf8(l);
    return out.join(QLatin1Char('\n'));
}

// Going through quint32 gives negative numbers their two's complement bytes: -2 becomes FE FF FF
// FF, lowest byte first.
QByteArray le32(qint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}

} // namespace

TEST(DriveScriptForms, ToPcScript)
{
    const struct {
        const char *in;
        const char *out;
    } rows[] = {
        // The module name in capitals, an API name in lower case.
        {"import targetlib\nTARGETLIB.readobjectbyte(0x340c, 0x0a)\n",
         "import drive\ndrive.ReadObjectByte(0x340c, 0x0a)\n"},
        // No "import drive": it is put in front.
        {"x = TRUE\ny = False\n", "import drive\nx = true\ny = false\n"},
        // Names inside longer words change too, by design.
        {"import drive\nmodel = drive.powerquit()\n", "import drive\nModel = drive.PowerQuit()\n"},
        {"import drive\nSYS.WAIT(10)\n", "import drive\nsys.wait(10)\n"},
        // "Import Drive" is not "import drive": the import is added.
        {"Import Drive\n", "import drive\nImport Drive\n"},
        // The module's name inside another word is not the module.
        {"import drive\n#dict \"mytargetlib.xdd\"\n", "import drive\n#dict \"mytargetlib.xdd\"\n"},
    };
    for (const auto &r : rows) {
        QString s = QString::fromUtf8(r.in);
        DriveScriptPreprocessor::toPcScript(s);
        EXPECT_EQ(s, QString::fromUtf8(r.out)) << r.in;
    }
}

// No trace mode is set, so no calls are added. CR LF comes out as LF. The names change in both
// directions: `drive` becomes `targetlib`, while the `targetlib` in the comment becomes `drive`.
TEST(DriveScriptForms, ReleaseBuildWithCrLf)
{
    DriveScriptPreprocessor p;
    EXPECT_EQ(built(p, QStringLiteral("import drive\r\ndrive.Power(1)\r\nx = Drive.speed(3)\r\n# targetlib here\r\n")),
              QStringLiteral("import targetlib\ntargetlib.Power(1)\nx = targetlib.Speed(3)\n# drive here\n"));
    // replaceTargetLib() ignores case and, unlike toPcScript(), puts no import in front, so it
    // suits single pieces of text.
    QString text = QStringLiteral("Output of TargetLib.Power");
    p.replaceTargetLib(text);
    EXPECT_EQ(text, QStringLiteral("Output of drive.Power"));
}

TEST(DriveScriptInstrument, DebugBuildOfHeadersAndBlocks)
{
    DriveScriptPreprocessor p;
    p.setTraceMode(1);
    const QString out = built(p, lines({"import drive", "x = 1", "if x:", "    y = 2", "else:", "    y = 3"}));
    EXPECT_EQ(out,
              lines({"import targetlib", "targetlib.SendEmcyMsg(2146435074)", "x = 1",
                     "if x:", "    targetlib.SendEmcyMsg(2146435076)", "    y = 2",
                     "else:", "    targetlib.SendEmcyMsg(2146435078)", "    y = 3"}));
    const int expected[] = {1, 2, 2, 3, 4, 4, 5, 6, 6};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p.sourceLine(i + 1), expected[i]) << "output line " << i + 1;
    EXPECT_EQ(p.sourceLine(10), 0);
    EXPECT_EQ(p.sourceLine(0), 0);
}

TEST(DriveScriptInstrument, ContinuedStatementsGetNoTrace)
{
    DriveScriptPreprocessor p;
    p.setTraceMode(1);
    EXPECT_EQ(built(p, lines({"import drive", "a = (1,", "     2)", "b = 1 + \\", "    2", "c = [1]"})),
              lines({"import targetlib", "a = (1,", "     2)", "b = 1 + \\", "    2",
                     "targetlib.SendEmcyMsg(2146435078)", "c = [1]"}));
    // A bracket inside a comment counts as well: it holds the lines up to
    // the closing one and the line after it.
    EXPECT_EQ(
        built(p, lines({"import drive", "a = 1 # (", "b = 2", "c = 3 # )", "d = 4"})),
        lines({"import targetlib", "a = 1 # (", "b = 2", "c = 3 # )", "targetlib.SendEmcyMsg(2146435077)", "d = 4"}));
}

TEST(DriveScriptInstrument, WatchesAndTheirEnds)
{
    const struct {
        const char *name;
        QString in;
        QString out;
    } rows[] = {
        {"end directive", lines({"import drive", "if 1:", "    #watch pos", "    a = 1", "    #endwatch", "    b = 2"}),
         lines({"import targetlib", "if 1:", "    #watch pos", "    targetlib.SendEmcyMsg(2145386500)",
                "    targetlib.SendEmcyMsg(pos)", "    a = 1", "    #endwatch", "    targetlib.SendEmcyMsg(2146435078)",
                "    b = 2"})},
        {"less indented line", lines({"import drive", "if 1:", "    #watch pos", "    a = 1", "b = 2"}),
         lines({"import targetlib", "if 1:", "    #watch pos", "    targetlib.SendEmcyMsg(2145386500)",
                "    targetlib.SendEmcyMsg(pos)", "    a = 1", "targetlib.SendEmcyMsg(2146435077)", "b = 2"})},
        {"empty line", lines({"import drive", "if 1:", "    #watch pos", "", "    a = 1"}),
         lines({"import targetlib", "if 1:", "    #watch pos", "", "    targetlib.SendEmcyMsg(2146435077)",
                "    a = 1"})},
    };
    for (const auto &r : rows) {
        DriveScriptPreprocessor p;
        p.setTraceMode(1);
        EXPECT_EQ(built(p, r.in), r.out) << r.name;
    }
    DriveScriptPreprocessor p;
    p.setTraceMode(1);
    // The loop's preprocessors are gone, so the first row is built again for the lookup. A line
    // without a watch gives an empty string.
    built(p, rows[0].in);
    EXPECT_EQ(p.watchExpression(4), QStringLiteral("pos"));
    EXPECT_EQ(p.watchExpression(6), QString());
}

// Mode 1 traces a step area like other statements. Mode 2 also puts a check between the trace call
// and `a = 1`, but not before `b = 2`, which lies after `#endstep`. The check writes 0 to
// 0x3500/0x02 when 0x340c/0x0a reads 1.
TEST(DriveScriptInstrument, StepAreas)
{
    const QString in = lines({"import drive", "#step", "a = 1", "#endstep", "b = 2"});
    DriveScriptPreprocessor p;
    p.setTraceMode(1);
    EXPECT_EQ(built(p, in),
              lines({"import targetlib", "#step", "targetlib.SendEmcyMsg(2146435075)", "a = 1", "#endstep",
                     "targetlib.SendEmcyMsg(2146435077)", "b = 2"}));
    p.setTraceMode(2);
    const QString out = built(p, in);
    EXPECT_EQ(out,
              lines({"import targetlib", "#step", "targetlib.SendEmcyMsg(2146435075)",
                     "if (targetlib.ReadObjectByte(0x340c, 0x0a) == 1): drive.WriteObjectByte(0x3500, 0x02, 0)",
                     "a = 1", "#endstep", "targetlib.SendEmcyMsg(2146435077)", "b = 2"}));
    EXPECT_EQ(p.sourceLine(4), 3);
    // The release pass of the compiler turns the step check's "drive.".
    DriveScriptPreprocessor release;
    EXPECT_TRUE(built(release, out).contains(QStringLiteral("targetlib.WriteObjectByte(0x3500, 0x02, 0)")));
}

TEST(DriveScriptDictionary, CallsThroughAnAlias)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(dataFile("dictionary.xdd"), dir.filePath(QStringLiteral("dictionary.xdd"))));
    const QString old = QDir::currentPath();
    // The directive names the file without a folder, so the lookup depends on the current folder.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    DriveScriptPreprocessor p;
    // The object's type in the dictionary decides the call: 0x6041 is read as Word, 0x6064 written
    // as Dword and 0x3500/2 read as Byte. Numbers are brought to one form, so `6064h, 0` becomes
    // `0x6064, 0x00`.
    const QString out =
        built(p,
              lines({"import drive", "#dict 'dictionary.xdd' as d", "s = d.r(0x6041, 0)", "d.w(6064h, 0, s)",
                     "v = d.ReadObject(0x6081, 0x00)", "b = d.r(0x3500, 2)", "n = d.r(0x2000, 0)"}));
    // This comes before the checks of the result, because a failing ASSERT leaves the test at once
    // and would skip it.
    QDir::setCurrent(old);
    const QStringList got = out.split(QLatin1Char('\n'));
    ASSERT_EQ(got.size(), 7) << out.toStdString();
    EXPECT_EQ(got[1], QStringLiteral("#dict 'dictionary.xdd' as d"));
    EXPECT_EQ(got[2], QStringLiteral("s = targetlib.ReadObjectWord(0x6041, 0x00)"));
    EXPECT_EQ(got[3], QStringLiteral("targetlib.WriteObjectDword(0x6064, 0x00, s)"));
    EXPECT_EQ(got[4], QStringLiteral("v = targetlib.ReadObjectDword(0x6081, 0x00)"));
    EXPECT_EQ(got[5], QStringLiteral("b = targetlib.ReadObjectByte(0x3500, 0x02)"));
    // A type without a width cannot be read this way.
    // The failure stays on its own line, so line numbers keep.
    EXPECT_EQ(got[6],
              QStringLiteral("n = ! failed to translate dictionary call. Could not find object index/subindex, "
                             "or no dictionary loaded: d.r(0x2000, 0)"));
}

TEST(DriveScriptDictionary, FailureLines)
{
    // The leading `!` is no valid Python, so a script with a failed call cannot compile unnoticed.
    const QString translateFailure = QStringLiteral(
        "! failed to translate dictionary call. Could not find object index/subindex, or no dictionary loaded: ");
    const struct {
        const char *name;
        QString in;
        QStringList out;
    } rows[] = {
        // Every failure stays on its line: the lines after it keep their
        // numbers, so a compile error selects the right one.
        {"missing file",
         lines({"import drive", "#dict \"nowhere.xdd\" as d", "x = 1"}),
         {"import targetlib", "! failed to load dictionary: #dict \"nowhere.xdd\" as d", "x = 1"}},
        {"missing file without alias",
         lines({"import drive", "#dict 'nowhere.xdd'"}),
         {"import targetlib", "! failed to load dictionary: #dict 'nowhere.xdd'"}},
        // A file whose name holds the module's name keeps its name.
        {"module name inside a file name",
         lines({"import drive", "#dict \"mydrive.xdd\""}),
         {"import targetlib", "! failed to load dictionary: #dict \"mydrive.xdd\""}},
        {"call before the directive",
         lines({"import drive", "x = dict.r(0x6041, 0)", "y = 2"}),
         {"import targetlib", "x = " + translateFailure + QStringLiteral("dict.r(0x6041, 0)"), "y = 2"}},
        {"unknown alias",
         lines({"import drive", "x = q.w(1, 2, 3)"}),
         {"import targetlib", "x = " + translateFailure + QStringLiteral("q.w(1, 2, 3)")}},
    };
    for (const auto &r : rows) {
        // A new preprocessor has no dictionary loaded, so `dict.r` fails here just as the unknown
        // `q.w` does.
        DriveScriptPreprocessor p;
        EXPECT_EQ(built(p, r.in).split(QLatin1Char('\n')), r.out) << r.name;
    }
}

TEST(DriveScriptTrace, DecodeTable)
{
    DriveScriptPreprocessor p;
    const struct {
        int code;
        QByteArray data;
        const char *result;
    } rows[] = {
        {0x509B, le32(0x7FF00000 + 12) + QByteArray(1, 0), "12,"},
        {0x509B, le32(0x7FE00000 + 12), "12,"},
        {0x509B, le32(42), "12,watch: 0x002a 42"},
        // Another watch at the same line with the same value: no value text.
        {0x509B, le32(0x7FE00000 + 12), "12,"},
        {0x509B, le32(42), "12,"},
        {0x509B, le32(0x7FE00000 + 13), "13,"},
        {0x509B, le32(-2), "13,watch: 0xfffffffe -2"},
        // No pending watch: values at or below the watch base keep the line.
        {0x509B, le32(0x7FE00000), "13,"},
        {0x509B, le32(-5), "13,"},
        {0x509B, le32(0x12345), "13,"},
        {0x509B, le32(0x7FF00000 + 70000), "70000,"},
        // No trace report.
        {0x509A, le32(0x7FF00000 + 5), ""},
        {0x509B, QByteArray("\x05\x00\xf0", 3), ""},
        {0x509B, QByteArray(), ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(p.decodeTraceMessage(r.code, r.data), QString::fromUtf8(r.result)) << r.result;

    for (int scheme : {0, 1}) {
        p.setCodeScheme(scheme);
        EXPECT_EQ(p.codeScheme(), scheme);
        EXPECT_EQ(p.decodeTraceMessage(0x509B, le32(0x7FF00000 + 3)), QString());
    }
    // A value out of range falls back to 2 and not to the nearest limit: -4 does not become 0.
    p.setCodeScheme(-4);
    EXPECT_EQ(p.codeScheme(), 2);
    p.setCodeScheme(7);
    EXPECT_EQ(p.codeScheme(), 2);
    // A reset forgets the last watch value.
    EXPECT_EQ(p.decodeTraceMessage(0x509B, le32(0x7FE00000 + 4)), QStringLiteral("4,"));
    // As the first value after the reset, -31 gives only the line, where 42 in the table also gave
    // the watch text.
    EXPECT_EQ(p.decodeTraceMessage(0x509B, le32(-31)), QStringLiteral("4,"));
    // The trace mode is brought to the nearest limit instead: 5 becomes 2 and -1 becomes 0.
    p.setTraceMode(5);
    EXPECT_EQ(p.traceMode(), 2);
    p.setTraceMode(-1);
    EXPECT_EQ(p.traceMode(), 0);
}

// The lists name the two objects that the step check of a mode 2 build uses. Lists 1 and 3 carry 1
// for 340ch/0ah, the value the check compares with, and list 2 carries 0. The numbers 0 and 4 have
// no list and give an empty string.
TEST(DriveScriptTrace, DebugCommandLists)
{
    EXPECT_EQ(DriveScriptPreprocessor::debugCommandList(0), QString());
    EXPECT_EQ(DriveScriptPreprocessor::debugCommandList(1),
              QStringLiteral("SilentReadWrite\nrw,340ch,0ah,unsigned8,1\n"));
    EXPECT_EQ(DriveScriptPreprocessor::debugCommandList(2),
              QStringLiteral("SilentReadWrite\nrw,340ch,0ah,unsigned8,0\nrw,3500h,02h,unsigned8,1\n"));
    EXPECT_EQ(DriveScriptPreprocessor::debugCommandList(3),
              QStringLiteral("SilentReadWrite\nrw,340ch,0ah,unsigned8,1\nrw,3500h,02h,unsigned8,1\n"));
    EXPECT_EQ(DriveScriptPreprocessor::debugCommandList(4), QString());
}

TEST(DriveScriptSeams, RegisteredBehindTheDrivesSeams)
{
    // The create functions below return what was registered last, so this has to run first. The
    // casts then show which implementation stands behind the interface.
    registerScriptingTypes();
    std::unique_ptr<DriveScriptPreprocessing> p = createDriveScriptPreprocessing();
    ASSERT_NE(dynamic_cast<ScriptingDrivePreprocessing *>(p.get()), nullptr);
    std::unique_ptr<DriveScriptCompiler> c = createDriveScriptCompiler();
    ASSERT_NE(dynamic_cast<ScriptingDriveCompiler *>(c.get()), nullptr);
    EXPECT_TRUE(c->isAvailable());
    EXPECT_EQ(c->libraryName(), PythonBridge::libraryName());

    // The seam's decode takes the error register as well; it is no part of
    // the trace report.
    p->setCodeScheme(2);
    const QByteArray line12 = le32(0x7FF00000 + 12) + QByteArray(1, 0);
    EXPECT_EQ(p->decodeTraceMessage(0x509B, 0x81, line12), QStringLiteral("12,"));
    p->setTraceMode(9);
    EXPECT_EQ(p->traceMode(), 2);
    QString text = QStringLiteral("TargetLib.sendemcymsg(1)\n");
    p->toPcScript(text);
    EXPECT_EQ(text, QStringLiteral("import drive\ndrive.SendEmcyMsg(1)\n"));
    // The assignment yields `text` itself, so the call changes the variable that is checked next.
    p->replaceTargetLib(text = QStringLiteral("targetlib.Power"));
    EXPECT_EQ(text, QStringLiteral("drive.Power"));

    // With the seams off, the compiler's create function still returns an object, but one that
    // reports itself as not available. The setting outlasts this test, so a test that needs the
    // scripting classes has to register them itself.
    installDriveScriptSeams(false);
    EXPECT_EQ(dynamic_cast<ScriptingDrivePreprocessing *>(createDriveScriptPreprocessing().get()), nullptr);
    EXPECT_FALSE(createDriveScriptCompiler()->isAvailable());
}
