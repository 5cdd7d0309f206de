// Conversion of panel folders of the older QML generation on real files in
// a temporary folder: import lines, the Connections handlers of the main
// file, the replacement element files, and the obsolete-property check.
#include "project/config/configvariables.h"
#include "qmlpanels/qmlfilepatch.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Parent folders are created first, so a test can name a file such as sub/Deep.js directly. An
// existing file is truncated. The file is opened without text translation, so CR LF and LF reach
// the disk exactly as written, which the byte comparisons below depend on. A failed ASSERT_TRUE
// marks the test as failed but leaves just this helper, so the calling test runs on.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened gives "<missing>" instead of an empty array, so a comparison
// against it fails with a readable text and is not mistaken for an empty file.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The handler bodies use msgStrIn, dataObjectId and newValue without declaring them. After the
// conversion these names have to be function parameters, so the patch must supply them from the
// handler name.
const QByteArray kMain = "import QtQuick 1.1\r\n"
                         "Rectangle {\r\n"
                         "    id: root\r\n"
                         "    Connections {\r\n"
                         "        target: TorkUi\r\n"
                         "        onMessageStrIn: {\r\n"
                         "            console.log(msgStrIn)\r\n"
                         "        }\r\n"
                         "        onModelValueChanged: {\r\n"
                         "            show(dataObjectId, newValue)\r\n"
                         "        }\r\n"
                         "    }\r\n"
                         "    Text { text: \"x\" }\r\n"
                         "}\r\n";

class QmlPatch : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    QString mainFile() const { return path(QStringLiteral("TorkUiMain.qml")); }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // empty folder and an empty error text.
    QTemporaryDir dir;
    QString error;
};

} // namespace

TEST(QmlPatchBlocks, BraceBlocksAreCutLineByLine)
{
    // The cut counts braces per line and stops when the depth is back at zero. In the second case
    // the depth runs 1, 2, 1, 0, so the block ends with the fourth line. The CR LF after that line
    // and "rest" stay outside the block.
    const struct {
        const char *text;
        const char *block;
    } cases[] = {
        {"a {\r\n b\r\n}\r\nrest", "a {\r\n b\r\n}"},
        {"a {\r\n  c {\r\n  }\r\n}\r\nrest", "a {\r\n  c {\r\n  }\r\n}"},
        // A line with both braces counts only its "{": the cut runs on.
        {"h: { x() }\r\nnext\r\n}\r\nrest", "h: { x() }\r\nnext\r\n}"},
        // Without CR LF the whole text is one line.
        {"a {\n b\n}\nrest", "a {\n b\n}\nrest"},
        // A first line without braces ends the block at once.
        {"Connections\r\n{\r\n}", "Connections"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extractBraceBlock(QLatin1String(c.text)), QLatin1String(c.block)) << c.text;

    // The body is what stands between the outer braces, with blanks and line ends trimmed on both
    // sides. The nested pair around b() belongs to the body and must survive.
    EXPECT_EQ(innerBraceBody(QStringLiteral("h: {\r\n  a(); { b() }\r\n}")), QStringLiteral("a(); { b() }"));
    // A blank body, a text without braces and an unclosed brace give the same empty result, so a
    // caller cannot tell them apart. The comparison also accepts a null string as equal to an
    // empty one.
    EXPECT_EQ(innerBraceBody(QStringLiteral("h: {  }")), QString());
    EXPECT_EQ(innerBraceBody(QStringLiteral("no braces")), QString());
    EXPECT_EQ(innerBraceBody(QStringLiteral("open { only")), QString());
}

TEST_F(QmlPatch, ImportLinesAreReplacedInEveryFile)
{
    // The main file already has version 2.2, which is accepted as it is, so it must come back byte
    // for byte the same, CR LF included.
    write(mainFile(), "import QtQuick 2.2\r\nItem {}\r\n");
    write(path(QStringLiteral("Other.qml")),
          "import QtQuick 1.1 as Old // old one\r\n"
          "import QtQuick 2.0\r\n"
          "import QtQuick 2.2\r\n"
          "  import QtDesktop 0.1\r\n"
          "Item {}");
    write(path(QStringLiteral("Helper.js")), "// import QtQuick 1.0\r\n");
    EXPECT_TRUE(patchQmlFolder(mainFile(), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // A replaced line is exchanged as a whole: the alias, the trailing remark, the leading blanks
    // and the CR LF all go, and the new line ends in a plain LF. Versions 1.1 and 2.0 become 2.5,
    // while 2.2 keeps its line and its CR LF. The result therefore has mixed line ends.
    EXPECT_EQ(read(path(QStringLiteral("Other.qml"))),
              QByteArray("import QtQuick 2.5\n"
                         "import QtQuick 2.5\n"
                         "import QtQuick 2.2\r\n"
                         "import QtQuick.Controls 1.4\n"
                         "Item {}"));
    EXPECT_EQ(read(mainFile()), QByteArray("import QtQuick 2.2\r\nItem {}\r\n"));
    // Import lines are rewritten in .qml files; the same words in a script stay untouched.
    EXPECT_EQ(read(path(QStringLiteral("Helper.js"))), QByteArray("// import QtQuick 1.0\r\n"));
    // The .patch file is an intermediate of the rewrite and must be gone after a successful run.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Other.qml.patch"))));
}

TEST_F(QmlPatch, HandlersOfTheMainFileBecomeRootFunctions)
{
    write(mainFile(), kMain);
    // Only the main file is converted.
    write(path(QStringLiteral("Part.qml")),
          kMain.mid(int(qstrlen("import QtQuick 1.1\r\n"))).replace("TorkUi", "Other"));
    EXPECT_TRUE(patchQmlFolder(mainFile(), error)) << error.toStdString();
    // The function name is the handler name without "on" and with a small first letter:
    // onModelValueChanged becomes modelValueChanged, with its parameters added. The functions take
    // the place of the whole Connections block. The four blanks that stood before "Connections"
    // are not part of the match, which explains the line holding nothing else.
    EXPECT_EQ(read(mainFile()),
              QByteArray("import QtQuick 2.5\n"
                         "Rectangle {\r\n"
                         "    id: root\r\n"
                         "    \r\n"
                         "\t// Auto-generated code by Torkwin: processing incoming TorkMessages\r\n"
                         "\tfunction messageStrIn(msgStrIn) {\r\n"
                         "\t\tconsole.log(msgStrIn)\r\n"
                         "\t}\r\n"
                         "\tfunction modelValueChanged(dataObjectId, newValue) {\r\n"
                         "\t\tshow(dataObjectId, newValue)\r\n"
                         "\t}\r\n"
                         "\t// End of Auto-generated code by Torkwin\r\n"
                         "\r\n"
                         "    Text { text: \"x\" }\r\n"
                         "}\r\n"));
    // Part.qml is kMain without its first 20 bytes, the import line, and with "Other" as target.
    // No import can change there either, so the block must still be present.
    EXPECT_TRUE(read(path(QStringLiteral("Part.qml"))).contains("Connections {"));
}

TEST_F(QmlPatch, EmptyHandlerBodiesFailWhileTheOthersAreConverted)
{
    write(mainFile(),
          "Item {\r\n"
          "    Connections {\r\n"
          "        target: TorkUi\r\n"
          "        onDesignModeToggled: {\r\n"
          "        }\r\n"
          "        onDynamicUiCreateRequested: {\r\n"
          "            make(uiInstance)\r\n"
          "        }\r\n"
          "    }\r\n"
          "}\r\n");
    // A false result does not mean that the folder is unchanged: the main file has been rewritten
    // with the handlers that could be converted.
    EXPECT_FALSE(patchQmlFolder(mainFile(), error));
    EXPECT_EQ(error, QStringLiteral("Could not patch onDesignModeToggled()\n"));
    const QByteArray text = read(mainFile());
    // The function gets the full parameter list of its signal, five names here, although the body
    // uses just uiInstance.
    EXPECT_TRUE(text.contains("\tfunction dynamicUiCreateRequested(uiInstance, createdDataObjectId, uiFormatPropsMap, "
                              "dataObjectName, initialValue) {\r\n\t\tmake(uiInstance)\r\n\t}\r\n"));
    EXPECT_FALSE(text.contains("designModeToggled"));
    // The Connections block is removed even though one of its handlers failed, so the empty
    // handler leaves no trace except the error line.
    EXPECT_FALSE(text.contains("Connections"));
}

TEST_F(QmlPatch, ConnectionsWithoutHandlersAreRemoved)
{
    write(mainFile(),
          "Item {\r\n"
          "    Connections {\r\n"
          "        target: other\r\n"
          "    }\r\n"
          "    Connections {\r\n"
          "        target: TorkUi\r\n"
          "    }\r\n"
          "}\r\n");
    // Having no handler is not an error. No generated section is written either, so the removed
    // block leaves just its leading blanks.
    EXPECT_TRUE(patchQmlFolder(mainFile(), error)) << error.toStdString();
    // The match starts at the first Connections followed later by the
    // target binding, so the first block is the one that goes.
    EXPECT_EQ(read(mainFile()),
              QByteArray("Item {\r\n"
                         "    \r\n"
                         "    Connections {\r\n"
                         "        target: TorkUi\r\n"
                         "    }\r\n"
                         "}\r\n"));
}

TEST_F(QmlPatch, ObsoleteReferencesFailTheRun)
{
    write(mainFile(), "Item {}\r\n");
    write(path(QStringLiteral("sub/Deep.js")), "TorkUi.send()\n");
    // Deep.js does contain a use of the property. The check reads the files lying directly in the
    // folder, so this one must not count.
    EXPECT_FALSE(usesObsoleteTorkUi(dir.path())) << "sub-folders are not looked at";
    EXPECT_TRUE(patchQmlFolder(mainFile(), error));

    // The suffix is in capitals on purpose of the check: file names have to be matched without
    // regard to case.
    write(path(QStringLiteral("logic.JS")), "function f() { TorkUi.sendMessage(1) }\n");
    EXPECT_TRUE(usesObsoleteTorkUi(dir.path()));
    EXPECT_FALSE(patchQmlFolder(mainFile(), error));
    EXPECT_EQ(error, obsoleteTorkUiMessage() + QLatin1Char('\n'));
    EXPECT_TRUE(error.contains(QStringLiteral("remove all references to \"TorkUi\" from the code")));

    // "TorkUi" alone (a target binding) is not a use of the property.
    QFile::remove(path(QStringLiteral("logic.JS")));
    // The search needs the dot after the name, as in "TorkUi.sendMessage". A target binding has
    // none and is handled by the handler conversion instead.
    write(path(QStringLiteral("Other.qml")), "Connections { target: TorkUi }");
    EXPECT_FALSE(usesObsoleteTorkUi(dir.path()));
}

TEST_F(QmlPatch, ReplacementFilesComeOnlyForPatchedElementSets)
{
    QTemporaryDir program;
    write(program.path() + QStringLiteral("/TorkQtQuickPatch/Dial.qml"), "new dial");
    write(program.path() + QStringLiteral("/TorkQtQuickPatch/ButtonGroup.js"), "new group");
    // The configuration variables are shared by the whole test process, so the old value is kept
    // and put back at the end. Pointing AppExeDir at a temporary folder decides which replacement
    // files count as shipped: here Dial.qml and ButtonGroup.js.
    const QString oldExeDir = configValue(QStringLiteral("AppExeDir"));
    configVariables().insert(QStringLiteral("AppExeDir"), program.path());

    // No import patched: nothing is copied.
    write(mainFile(), "import QtQuick 2.5\r\nItem {}\r\n");
    write(path(QStringLiteral("TorkElement.qml")), "import QtQuick 2.5\r\nItem {}\r\n");
    write(path(QStringLiteral("Dial.qml")), "old dial");
    EXPECT_TRUE(patchQmlFolder(mainFile(), error));
    EXPECT_EQ(read(path(QStringLiteral("Dial.qml"))), QByteArray("old dial"));

    // Imports patched and TorkElement.qml present: the shipped files replace
    // the old ones; a file not shipped is left alone.
    write(path(QStringLiteral("Dial.qml")), "import QtQuick 1.0\r\nold dial");
    write(path(QStringLiteral("TorkTextInput.qml")), "old input");
    // The old import in Dial.qml is what makes this run count as patched, and Dial.qml itself is
    // then overwritten. ButtonGroup.js was not in the folder before, so shipped files are added as
    // well as replaced.
    EXPECT_TRUE(patchQmlFolder(mainFile(), error));
    EXPECT_EQ(read(path(QStringLiteral("Dial.qml"))), QByteArray("new dial"));
    EXPECT_EQ(read(path(QStringLiteral("ButtonGroup.js"))), QByteArray("new group"));
    EXPECT_EQ(read(path(QStringLiteral("TorkTextInput.qml"))), QByteArray("old input"));

    // Without TorkElement.qml nothing is copied even when imports change.
    QFile::remove(path(QStringLiteral("TorkElement.qml")));
    // The copy left by the previous step has to go first, otherwise its absence after the next run
    // would prove nothing.
    QFile::remove(path(QStringLiteral("ButtonGroup.js")));
    write(path(QStringLiteral("Dial.qml")), "import QtQuick 1.0\r\n");
    EXPECT_TRUE(patchQmlFolder(mainFile(), error));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ButtonGroup.js"))));

    // The checks above are EXPECT ones, which do not leave the test, so a failed check does not
    // skip this restore.
    configVariables().insert(QStringLiteral("AppExeDir"), oldExeDir);
}

TEST_F(QmlPatch, AFileWhosePatchFileCannotBeMadeStaysAsItIs)
{
    write(mainFile(), "import QtQuick 1.1\r\nItem {}\r\n");
    write(path(QStringLiteral("Other.qml")), "import QtQuick 1.1\r\nItem {}\r\n");
    // A folder of that name keeps the working file from being opened for writing, on any platform
    // and without touching access rights.
    QDir().mkpath(path(QStringLiteral("Other.qml.patch"))); // a folder in the way
    // A file that was passed over is not reported as an error, and the other files of the folder
    // are still converted.
    EXPECT_TRUE(patchQmlFolder(mainFile(), error)) << error.toStdString();
    EXPECT_EQ(read(path(QStringLiteral("Other.qml"))), QByteArray("import QtQuick 1.1\r\nItem {}\r\n"));
    EXPECT_EQ(read(mainFile()), QByteArray("import QtQuick 2.5\nItem {}\r\n"));
}

TEST(QmlPatchShipped, TheProgramFolderCarriesTheReplacementFiles)
{
    const QString folder = qEnvironmentVariable("TORKWIN_BIN_DIR") + QStringLiteral("/TorkQtQuickPatch/");
    for (const char *name : {"Dial.qml", "ButtonGroup.js", "ButtonColumn.qml", "TorkTextInput.qml"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1String(name)).isFile()) << name;
    // The element files build with the current QtQuick.
    QQmlEngine engine;
    // ButtonGroup.js is left out because it is a script and cannot be created as a component.
    for (const char *name : {"Dial.qml", "ButtonColumn.qml", "TorkTextInput.qml"}) {
        QQmlComponent component(&engine, QUrl::fromLocalFile(folder + QLatin1String(name)));
        // A component from a local file is loaded at once, so create() may follow directly. It
        // returns null on an error, and otherwise the caller owns the object. The object is
        // destroyed before the component and the engine it depends on.
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << name << " " << component.errorString().toStdString();
    }
}
