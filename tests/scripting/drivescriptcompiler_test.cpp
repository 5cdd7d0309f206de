// The drive-script image compiler with the real embedded interpreter and
// the image creator the build puts into the program folder.
#include "project/config/appresources.h"
#include "scripting/pythonbridge.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// WriteOnly truncates an existing file. An empty byte array gives 0 == 0, so writing an empty file
// counts as a success. The destructor closes the file on return, so a compile that follows finds
// the whole content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The quint8 casts keep bytes from 0x80 up from being sign-extended into the higher bits. The
// bytes 2C 01 00 00 give 0x2C + 0x01 * 256 = 300. The caller must keep pos + 3 inside the array.
quint32 le32At(const QByteArray &b, int pos)
{
    return quint32(quint8(b.at(pos))) | quint32(quint8(b.at(pos + 1))) << 8 | quint32(quint8(b.at(pos + 2))) << 16
        | quint32(quint8(b.at(pos + 3))) << 24;
}

// The single module's source of an image; empty when the image is broken.
QByteArray imageSource(const QByteArray &image, int *version = nullptr)
{
    if (image.size() < 12 || !image.startsWith("TWPI") || image.at(4) != 1)
        return QByteArray();
    // The version is handed out before the length check below, so it can be set although the
    // result is empty.
    if (version)
        *version = image.at(5);
    // The name length is little-endian and the name starts at byte 10. A name of 5 bytes puts the
    // source length at 15 and the source at 19; with 100 source bytes the image must have 15 + 4 +
    // 100 + 4 = 123 bytes.
    const int nameLength = quint8(image.at(8)) | quint8(image.at(9)) << 8;
    const int pos = 10 + nameLength;
    const quint32 length = le32At(image, pos);
    // The size has to match exactly, so a cut image and one with extra bytes both count as broken.
    // The last 4 bytes are only counted, not compared.
    if (int(pos + 4 + length + 4) != image.size())
        return QByteArray();
    return image.mid(pos + 4, int(length));
}

// The lower-case `readobjectword` makes the compile correct an API name, and the Python 2 print
// statement has to reach the image unchanged.
const QByteArray kMotor = "import drive\n"
                          "# a motor script\n"
                          "drive.Power(1)\n"
                          "x = drive.readobjectword(0x6041, 0)\n"
                          "if x:\n"
                          "    print \"on\"\n";

// Sources and images live in one temporary folder, which is also the current folder, and TMPDIR
// points to another. Current folder, TMPDIR and program folder belong to the whole process, so
// TearDown has to set them back for the tests that follow.
class DriveScriptCompiler : public testing::Test
{
protected:
    void SetUp() override
    {
        TorkConfigInternal::setProgramFolder(qEnvironmentVariable("TORKWIN_BIN_DIR"));
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(tmp.isValid());
        // The compile's own temporary folders go here, where the test sees them.
        // The capture folder lives for the whole process: made before.
        PythonBridge::captureFolder();
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        oldCurrent = QDir::currentPath();
        // The bare file name case needs this, and it lets the tests see whether a compile leaves
        // the current folder changed.
        ASSERT_TRUE(QDir::setCurrent(work.path()));
    }
    void TearDown() override
    {
        // The temporary folders are removed by the members' destructors, which run after TearDown,
        // so the process has to leave the work folder first.
        QDir::setCurrent(oldCurrent);
        qputenv("TMPDIR", savedTmp);
        TorkConfigInternal::setProgramFolder(QString());
    }
    QStringList leftInTmp() const
    {
        return QDir(tmp.path()).entryList({QStringLiteral("torkwin-pymite-*")}, QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir work;
    QTemporaryDir tmp;
    QByteArray savedTmp;
    QString oldCurrent;
};

} // namespace

TEST_F(DriveScriptCompiler, ImageBesideTheSource)
{
    const QString source = work.filePath(QStringLiteral("Motor.py"));
    ASSERT_TRUE(writeFile(source, kMotor));
    // A user's folder of this name must survive the compile with its content.
    ASSERT_TRUE(QDir().mkdir(work.filePath(QStringLiteral("PythonCompilerTmp"))));
    ASSERT_TRUE(writeFile(work.filePath(QStringLiteral("PythonCompilerTmp/mine.txt")), "user data"));

    PythonBridge bridge;
    ASSERT_TRUE(bridge.isAvailable());
    QString image, folder, error;
    ASSERT_TRUE(bridge.compileDriveScript(source, image, folder, error)) << bridge.errorText().toStdString();
    EXPECT_EQ(image, work.filePath(QStringLiteral("Motor.pymbin")));
    EXPECT_EQ(folder, qEnvironmentVariable("TORKWIN_BIN_DIR") + QStringLiteral("/pythonlib/pymite-09"));
    EXPECT_EQ(error, QString());
    EXPECT_EQ(bridge.errorText(), QString());
    EXPECT_EQ(bridge.outputText(), QString());
    int version = 0;
    // Only the module name and the API spelling differ from kMotor; the lines correspond one to
    // one.
    EXPECT_EQ(imageSource(readFile(image), &version),
              QByteArray("import targetlib\n"
                         "# a motor script\n"
                         "targetlib.Power(1)\n"
                         "x = targetlib.ReadObjectWord(0x6041, 0)\n"
                         "if x:\n"
                         "    print \"on\"\n"));
    EXPECT_EQ(version, 9);
    // The same source gives the same bytes.
    const QByteArray first = readFile(image);
    ASSERT_TRUE(bridge.compileDriveScript(source, image, folder, error));
    EXPECT_EQ(readFile(image), first);

    EXPECT_EQ(QDir::currentPath(), work.path());
    EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("PythonCompilerTmp/mine.txt"))), QByteArray("user data"));
    // A bare file name is taken in the current folder.
    ASSERT_TRUE(bridge.compileDriveScript(QStringLiteral("Motor.py"), image, folder, error));
    EXPECT_EQ(image, work.filePath(QStringLiteral("Motor.pymbin")));
}

TEST_F(DriveScriptCompiler, PyMite08ByAComment)
{
    const QString source = work.filePath(QStringLiteral("Old.py"));
    // The words PyMite-08 in a plain comment select library 08, while kMotor without them gets 09.
    // The folder and the version byte in the image must agree.
    ASSERT_TRUE(writeFile(source, "import drive\n# runs on PyMite-08 drives\nx = 1\n"));
    PythonBridge bridge;
    QString image, folder, error;
    ASSERT_TRUE(bridge.compileDriveScript(source, image, folder, error)) << bridge.errorText().toStdString();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/pythonlib/pymite-08")));
    int version = 0;
    EXPECT_FALSE(imageSource(readFile(image), &version).isEmpty());
    EXPECT_EQ(version, 8);
}

TEST_F(DriveScriptCompiler, SyntaxErrorKeepsTheOldImage)
{
    const QString source = work.filePath(QStringLiteral("Motor.py"));
    const QString image = work.filePath(QStringLiteral("Motor.pymbin"));
    ASSERT_TRUE(writeFile(image, "the old image"));
    // Line 7 of the drive form is broken.
    ASSERT_TRUE(writeFile(source, "import drive\nx = 1\ny = 2\nif x:\n    z = 3\nelse:\n    z = = 4\n"));
    PythonBridge bridge;
    QString out, folder, error;
    EXPECT_FALSE(bridge.compileDriveScript(source, out, folder, error));
    // A syntax error is reported through errorText() and errorLine; `error` carries the failures
    // of the source file, as in FileFailures.
    EXPECT_EQ(error, QString());
    EXPECT_EQ(out, QString());
    EXPECT_EQ(bridge.errorLine, 7);
    EXPECT_TRUE(bridge.errorText().contains(QStringLiteral("SyntaxError"))) << bridge.errorText().toStdString();
    EXPECT_EQ(readFile(image), QByteArray("the old image"));
    EXPECT_TRUE(leftInTmp().isEmpty());
    EXPECT_EQ(QDir::currentPath(), work.path());
}

TEST_F(DriveScriptCompiler, ImagePathKeepsDottedFolders)
{
    const QString folder = work.filePath(QStringLiteral("v1.2"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // The source has no suffix, so the last dot of the whole path is the one in `v1.2`. Cutting
    // there would give v1.pymbin in the parent folder, which the last check rules out.
    const QString source = folder + QStringLiteral("/Motor");
    ASSERT_TRUE(writeFile(source, "import drive\nx = 1\n"));
    PythonBridge bridge;
    QString image, library, error;
    ASSERT_TRUE(bridge.compileDriveScript(source, image, library, error)) << bridge.errorText().toStdString();
    EXPECT_EQ(image, folder + QStringLiteral("/Motor.pymbin"));
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("v1.pymbin"))));
}

TEST_F(DriveScriptCompiler, FileFailures)
{
    PythonBridge bridge;
    QString image, folder, error;
    const QString missing = work.filePath(QStringLiteral("missing.py"));
    EXPECT_FALSE(bridge.compileDriveScript(missing, image, folder, error));
    EXPECT_EQ(error, QStringLiteral("source file not found: %1").arg(missing));
    EXPECT_EQ(folder, QString());
    const QString empty = work.filePath(QStringLiteral("empty.py"));
    ASSERT_TRUE(writeFile(empty, ""));
    EXPECT_FALSE(bridge.compileDriveScript(empty, image, folder, error));
    EXPECT_EQ(error, QStringLiteral("source file empty: %1").arg(empty));
    EXPECT_TRUE(leftInTmp().isEmpty());
}

TEST_F(DriveScriptCompiler, RefusedWhileAScriptHoldsTheRunLock)
{
    const QString source = work.filePath(QStringLiteral("Motor.py"));
    ASSERT_TRUE(writeFile(source, kMotor));
    // This same thread holds the lock during the compile, so the compile has to return with the
    // busy text; waiting for the lock would hang the test.
    auto held = PythonBridge::RunLock::tryAcquire();
    ASSERT_TRUE(held);
    PythonBridge bridge;
    QString image, folder, error;
    EXPECT_FALSE(bridge.compileDriveScript(source, image, folder, error));
    EXPECT_EQ(bridge.errorText(), PythonBridge::busyText());
    EXPECT_EQ(bridge.errorText(), QStringLiteral("Python is busy with another script."));
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("Motor.pymbin"))));
    // The refusal leaves nothing behind in the bridge: once the lock is free, the same object
    // compiles.
    held.reset();
    EXPECT_TRUE(bridge.compileDriveScript(source, image, folder, error));
}
