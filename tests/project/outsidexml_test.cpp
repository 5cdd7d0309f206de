// The checked entry for XML from outside: what it lets through to the DOM
// parser, what it refuses and with which reason, and the size bound of files
// read for it (on a sparse file, so no disk is spent).
#include "project/files/outsidexml.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the given number of opening tags, the inner text and as many closing tags, so the result
// is well formed if the inner text is. nested(2, "x") gives "<n><n>x</n></n>". A tag is three
// characters wide, which makes the columns in the expected messages easy to work out.
QString nested(int levels, const QString &inner = QString())
{
    return QStringLiteral("<n>").repeated(levels) + inner + QStringLiteral("</n>").repeated(levels);
}

// The macro has to expand to a quoted string, since the compiler joins it with the literal that
// follows.
QString regressionFile(const char *name)
{
    return QStringLiteral(TORKWIN_TEST_DATA "/fuzz-regressions/projectload/") + QLatin1String(name);
}

TEST(OutsideXml, WellFormedDocumentsPassAsTheyAre)
{
    const QString cases[] = {
        QStringLiteral("<a/>"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"&lt;&amp;&#65;\">t</a>"),
        // The user panel keeps its "LastSize" document with a bare name.
        QStringLiteral("<!DOCTYPE LastSize>\n<size>640,480</size>\n"),
        QStringLiteral("<!DOCTYPE a [ ]><a/>"),
        // The deepest nesting accepted; markup in comments and CDATA does not count.
        nested(kOutsideXmlMaxDepth, QStringLiteral("<!-- <n><n><n> --><![CDATA[<n><n><n>]]>")),
        QStringLiteral("<m:a xmlns:m=\"urn:x\"><u:b/></m:a>"),
    };
    // Each text goes through the check both as decoded text and as UTF-8 bytes, because the two
    // overloads must agree. An empty problem text means accepted.
    for (const QString &text : cases) {
        SCOPED_TRACE(text.left(120).toStdString());
        EXPECT_EQ(outsideXmlProblem(text), QString());
        EXPECT_EQ(outsideXmlProblem(text.toUtf8()), QString());
        QDomDocument document;
        QString reason = QStringLiteral("stale");
        EXPECT_TRUE(parseOutsideXml(document, text, false, &reason));
        EXPECT_FALSE(document.documentElement().isNull());
    }
    // A bare document type name is not just let through: it can be read from the DOM afterwards.
    QDomDocument lastSize;
    ASSERT_TRUE(parseOutsideXml(lastSize, QStringLiteral("<!DOCTYPE LastSize>\n<size>640,480</size>\n")));
    EXPECT_EQ(lastSize.doctype().name(), QStringLiteral("LastSize"));
    EXPECT_EQ(lastSize.documentElement().text(), QStringLiteral("640,480"));
}

TEST(OutsideXml, RefusalsNameTheirReasonAndLeaveTheDocumentEmpty)
{
    // The columns point right behind the offending markup. The entity declaration takes 33
    // characters, hence column 34. For the nesting, "<r>" and 256 times "<n>" are 257 tags of
    // three characters, 771 in all, hence column 772: the outer element is what makes it one level
    // too many.
    const struct {
        QString text;
        const char *reason;
    } cases[] = {
        {QStringLiteral("<!DOCTYPE a [<!ENTITY e \"xxxx\">]><a>&e;&e;</a>"),
         "Line 1, column 34: the document type declaration declares entities or other definitions, which are not "
         "accepted."},
        {QStringLiteral("<!DOCTYPE a [<!ELEMENT a ANY>]><a/>"),
         "declares entities or other definitions, which are not accepted."},
        {QStringLiteral("<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>"),
         "the document type declaration refers to an external definition, which is not accepted."},
        {QStringLiteral("<!DOCTYPE a PUBLIC \"-//x//y\" \"http://example.invalid/a.dtd\"><a/>"),
         "refers to an external definition"},
        {QStringLiteral("<r>") + nested(kOutsideXmlMaxDepth) + QStringLiteral("</r>"),
         "Line 1, column 772: elements are nested deeper than 256 levels."},
        {QStringLiteral("<a><b></a>"), "Line 1, column 11: Opening and ending tag mismatch."},
        {QStringLiteral("<a>&undeclared;</a>"), "Line 1, column "},
        {QString(), "Premature end of document."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(120).toStdString());
        const QString problem = outsideXmlProblem(c.text);
        // A partial match, so that rows can name just the part of the message that matters to
        // them.
        EXPECT_TRUE(problem.contains(QLatin1String(c.reason))) << problem.toStdString();
        EXPECT_EQ(outsideXmlProblem(c.text.toUtf8()), problem);
        QDomDocument document;
        // Filled beforehand, so that the empty document at the end is the work of the refusal and
        // not merely its starting state.
        document.setContent(QStringLiteral("<old/>"));
        QString reason;
        EXPECT_FALSE(parseOutsideXml(document, c.text, false, &reason));
        EXPECT_EQ(reason, problem);
        EXPECT_TRUE(document.documentElement().isNull());
    }
}

TEST(OutsideXml, HostileRegressionFilesAreRefusedBeforeTheParserSeesThem)
{
    const struct {
        const char *file;
        const char *reason;
    } cases[] = {
        {"nested-25000-levels.torkpro", "Line 2, column 785: elements are nested deeper than 256 levels."},
        {"entity-100kb-used-50000-times.torkpro", "declares entities or other definitions"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QByteArray bytes;
        // Must stop here on failure: empty bytes would be refused below too, but for another
        // reason.
        ASSERT_EQ(readOutsideFile(regressionFile(c.file), bytes), OutsideFileRead::Read);
        QDomDocument document;
        QString reason;
        EXPECT_FALSE(parseOutsideXml(document, bytes, false, &reason));
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
        // Repeats the check with decoded text, so that neither overload lets the file through to
        // the DOM parser.
        EXPECT_FALSE(parseOutsideXml(document, QString::fromUtf8(bytes), false, &reason));
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    }
}

TEST(OutsideXml, BytesAreDecodedByTheirDeclaration)
{
    QDomDocument document;
    // The byte 0xE4 is a complete character in ISO-8859-1 but not valid UTF-8 when followed by
    // "<", so the right result shows that the declaration was obeyed.
    ASSERT_TRUE(parseOutsideXml(document, QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe4</a>")));
    EXPECT_EQ(document.documentElement().text(), QString(QChar(0xe4)));
    // Text already decoded keeps its characters whatever the declaration says.
    ASSERT_TRUE(
        parseOutsideXml(document, QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u20ac</a>")));
    // U+20AC does not exist in ISO-8859-1. Encoding the text again as its declaration says would
    // have lost the character.
    EXPECT_EQ(document.documentElement().text(), QString(QChar(0x20ac)));
}

TEST(OutsideXml, FilesAboveTheBoundAreRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath(QStringLiteral("small.xml"));
    {
        // The inner block closes the file, so its bytes are on disk before it is read below.
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<a/>");
    }
    // Sparse: beyond what one byte array can hold, yet no disk is used.
    const QString huge = dir.filePath(QStringLiteral("huge.xml"));
    const int fd = ::open(QFile::encodeName(huge).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Gives the file a length of 3 GiB, or 3072 MB, without writing data. The cast comes before
    // the shift because 3 << 30 does not fit into a 32-bit int.
    ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
    ::close(fd);

    QByteArray bytes = "stale";
    QString reason;
    EXPECT_EQ(readOutsideFile(small, bytes, &reason), OutsideFileRead::Read);
    EXPECT_EQ(bytes, QByteArray("<a/>"));
    // The buffer still holds the small file's content from the read before, so the check after
    // this shows that a refusal clears it.
    EXPECT_EQ(readOutsideFile(huge, bytes, &reason), OutsideFileRead::TooLarge);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(reason, QStringLiteral("The file is too large to read (3072 MB; at most 256 MB are accepted)."));
    EXPECT_EQ(readOutsideFile(dir.filePath(QStringLiteral("none.xml")), bytes, &reason), OutsideFileRead::CannotOpen);
    // A folder is reported like a missing file, with the same result and text.
    EXPECT_EQ(readOutsideFile(dir.path(), bytes, &reason), OutsideFileRead::CannotOpen);
    EXPECT_EQ(reason, QStringLiteral("The file could not be opened."));
}

} // namespace

namespace {

// Whatever names them, a FIFO and a device are refused at once, without
// waiting for a writer or reading without end; a regular file passes up to
// the bound given.
TEST(OutsideFile, OnlyRegularFilesWithinTheirBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("companion.xml"));
    // Opening a FIFO for reading normally waits until somebody opens it for writing, so an error
    // here would show as a hanging test, not as a failed check.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString regular = dir.filePath(QStringLiteral("four.bin"));
    {
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1234");
    }
    // The bound is inclusive: the file of 4 bytes passes at 4 and is refused at 3. In the message
    // the file's size is rounded up and the bound down to whole MB, which is why 4 and 3 bytes
    // read as 1 MB and 0 MB.
    const struct {
        const char *name;
        QString path;
        qint64 bound;
        OutsideFileRead result;
        const char *reason;
    } cases[] = {
        {"FIFO", fifo, kOutsideXmlMaxBytes, OutsideFileRead::CannotOpen, "Only a regular file can be read here."},
        {"endless device", QStringLiteral("/dev/zero"), kOutsideXmlMaxBytes, OutsideFileRead::CannotOpen,
         "Only a regular file can be read here."},
        {"at the bound", regular, 4, OutsideFileRead::Read, ""},
        {"over the bound", regular, 3, OutsideFileRead::TooLarge,
         "The file is too large to read (1 MB; at most 0 MB are accepted)."},
    };
    for (const auto &c : cases) {
        QByteArray bytes = "stale";
        QString reason;
        EXPECT_EQ(readOutsideFile(c.path, bytes, c.bound, &reason), c.result) << c.name;
        EXPECT_EQ(reason, QString::fromLatin1(c.reason)) << c.name;
        // The buffer starts as "stale", so it must be filled on success and emptied on a refusal.
        EXPECT_EQ(bytes.isEmpty(), c.result != OutsideFileRead::Read) << c.name;
    }
}

} // namespace
