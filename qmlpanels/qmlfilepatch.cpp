/*
 * Converts a folder of old panel QML in one pass of patchQmlFolder: each readable *.qml file is
 * read line by line, old imports are swapped, and the main file also goes through convertHandlers
 * before replaceFileText puts the result in place. The brace helpers cut the handler bodies out of
 * the text and rely on CR LF line ends. Copying the replacement elements and the final search for
 * "TorkUi." come last, since they depend on what the pass changed and left behind. Problems found
 * on the way are gathered in errorText.
 */
#include "qmlpanels/qmlfilepatch.h"

#include "project/config/configvariables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The pattern finds the start of a handler and runs to the end of the block, head opens the
// function that replaces it, and failure is the line added to errorText when no body results.
struct Handler {
    const char *pattern;
    const char *head;
    const char *failure;
};

// In the order the handlers are converted.
const Handler kHandlers[] = {
    {"onMessageStrIn\\s*:\\s*\\{[\\s\\S]*", "function messageStrIn(msgStrIn) {", "Could not patch onMessageStrIn()"},
    {"onDesignModeToggled\\s*:\\s*\\{[\\s\\S]*", "function designModeToggled(designModeChecked) {",
     "Could not patch onDesignModeToggled()"},
    {"onModelValueChanged\\s*:\\s*\\{[\\s\\S]*", "function modelValueChanged(dataObjectId, newValue) {",
     "Could not patch onModelValueChanged()"},
    {"onDynamicUiCreateRequested\\s*:\\s*\\{[\\s\\S]*",
     "function dynamicUiCreateRequested(uiInstance, createdDataObjectId, uiFormatPropsMap, dataObjectName, "
     "initialValue) {",
     "Could not patch onDynamicUiCreateRequested()"},
};

const char *const kReplacementFiles[] = {"Dial.qml", "ButtonGroup.js", "ButtonColumn.qml", "TorkTextInput.qml"};

// Converts the Connections element on TorkUi of the main file into root
// functions; false when a handler was found whose body could not be cut out.
bool convertHandlers(QString &text, QString &errorText)
{
    static const QRegularExpression connections(QStringLiteral("\\s*Connections[\\s\\S]+target\\s*:\\s*TorkUi"));
    const QRegularExpressionMatch match = connections.match(text);
    if (!match.hasMatch())
        return true;

    // The match can begin with blanks and line ends, which must be trimmed: extractBraceBlock
    // stops after a first line without an open brace, so a blank one would end the block at once.
    const QString block = extractBraceBlock(text.mid(match.capturedStart()).trimmed());
    bool ok = true;
    QString functions;
    for (const Handler &handler : kHandlers) {
        const QRegularExpression pattern(QLatin1String(handler.pattern));
        const QRegularExpressionMatch found = pattern.match(block);
        if (!found.hasMatch())
            continue;
        // A handler of three lines, "onMessageStrIn: {", "show(msgStrIn)" and "}", is first cut
        // out as a block of its own and then reduced to "show(msgStrIn)".
        const QString body = innerBraceBody(extractBraceBlock(block.mid(found.capturedStart()).trimmed()));
        if (body.isEmpty()) {
            errorText += QLatin1String(handler.failure) + QLatin1Char('\n');
            ok = false;
            continue;
        }
        functions += QLatin1Char('\t') + QLatin1String(handler.head) + kCrLf + QStringLiteral("\t\t") + body + kCrLf
            + QStringLiteral("\t}") + kCrLf;
    }

    // Replacing an empty string would insert the new text between all characters.
    if (block.isEmpty())
        return ok;
    if (functions.isEmpty()) {
        text.replace(block, QString());
    } else {
        const QString replacement = kCrLf
            + QStringLiteral("\t// Auto-generated code by Torkwin: processing incoming TorkMessages") + kCrLf
            + functions + QStringLiteral("\t// End of Auto-generated code by Torkwin") + kCrLf;
        // The block is found again in the text because extractBraceBlock joins the lines with the
        // same CR LF it split them at.
        text.replace(block, replacement);
    }
    return ok;
}

// Writes the text next to the file and renames it over the file, so a
// failed write leaves the original as it was.
bool replaceFileText(const QString &path, const QString &text)
{
    const QString patchPath = path + QStringLiteral(".patch");
    QFile out(patchPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    // The flush brings errors of buffered data, such as a full disk, to light before the file is
    // renamed.
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (!written || out.error() != QFileDevice::NoError) {
        QFile::remove(patchPath);
        return false;
    }
    if (std::rename(QFile::encodeName(patchPath).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(patchPath);
        return false;
    }
    return true;
}

} // namespace

QString obsoleteTorkUiMessage()
{
    return QStringLiteral("The loaded QML files (or included .js script files) use the obsolete context property "
                          "TorkUi. Please remove all references to \"TorkUi\" from the code. Consult the "
                          "documentation for more information.");
}

QString TorkQmlPatchInternal::replacementFolder()
{
    QString program = configValue(QStringLiteral("AppExeDir"));
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath();
    return program + QStringLiteral("/TorkQtQuickPatch");
}

// Adds up the depth line by line and stops at the first line that leaves it at zero or below. The
// lines "A {", "b: 1" and "}" give 1, 1 and 0, so the third ends the block; if the depth never
// returns to zero, the whole text comes back.
QString extractBraceBlock(const QString &text)
{
    const QStringList lines = text.split(kCrLf);
    QString result;
    int depth = 0;
    for (const QString &line : lines) {
        result += line + kCrLf;
        if (line.contains(QLatin1Char('{')))
            depth += line.count(QLatin1Char('{'));
        else if (line.contains(QLatin1Char('}')))
            depth -= line.count(QLatin1Char('}'));
        if (depth <= 0)
            break;
    }
    return result.trimmed();
}

// The last closing brace is taken so that nested braces stay in the body: "f { if (a) { b() } }"
// gives "if (a) { b() }".
QString innerBraceBody(const QString &text)
{
    const int open = text.indexOf(QLatin1Char('{'));
    if (open < 0)
        return QString();
    const QString rest = text.mid(open + 1);
    const int close = rest.lastIndexOf(QLatin1Char('}'));
    if (close < 0)
        return QString();
    return rest.left(close).trimmed();
}

bool usesObsoleteTorkUi(const QString &folder)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files);
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        // The dot matters: "target: TorkUi" or a name like TorkUiMain does not count, while a
        // mention inside a comment does.
        if (QString::fromUtf8(bytes).contains(QLatin1String("TorkUi.")))
            return true;
    }
    return false;
}

bool patchQmlFolder(const QString &mainFilePath, QString &errorText)
{
    errorText.clear();
    // Versions 1.x and 2.0 match, so "import QtQuick 2.3" stays as it is; the space after QtQuick
    // keeps QtQuick.Controls imports out.
    static const QRegularExpression oldQuick(QStringLiteral(".*((import QtQuick 1\\.)|(import QtQuick 2\\.0)).*"));
    static const QRegularExpression oldDesktop(QStringLiteral(".*import QtDesktop.*"));

    const QFileInfo mainInfo(mainFilePath);
    const QDir dir = mainInfo.absoluteDir();
    const QString mainPath = mainInfo.absoluteFilePath();
    bool importsPatched = false;
    bool failed = false;

    const QStringList files = dir.entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::NoSort);
    for (const QString &name : files) {
        const QString path = dir.absoluteFilePath(name);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // The ".patch" file must be creatable before anything is read.
        QFile probe(path + QStringLiteral(".patch"));
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        probe.close();

        QString text;
        bool readOk = true;
        while (!in.atEnd()) {
            const QByteArray raw = in.readLine();
            // A blank line still holds its line end, so empty data with an error set means that
            // the read failed; the file is then left as it was.
            if (raw.isEmpty() && in.error() != QFileDevice::NoError) {
                readOk = false;
                break;
            }
            const QString line = QString::fromUtf8(raw);
            if (oldQuick.match(line).hasMatch()) {
                text += QStringLiteral("import QtQuick 2.5\n");
                importsPatched = true;
            } else if (oldDesktop.match(line).hasMatch()) {
                text += QStringLiteral("import QtQuick.Controls 1.4\n");
                importsPatched = true;
            } else {
                text += line;
            }
        }
        in.close();
        if (!readOk) {
            QFile::remove(path + QStringLiteral(".patch"));
            continue;
        }

        // A handler that could not be converted does not keep the file from being written; it only
        // makes the result false.
        if (path.compare(mainPath, Qt::CaseInsensitive) == 0 && !convertHandlers(text, errorText))
            failed = true;
        if (!replaceFileText(path, text))
            QFile::remove(path + QStringLiteral(".patch"));
    }

    if (importsPatched && dir.exists(QStringLiteral("TorkElement.qml"))) {
        const QDir source(TorkQmlPatchInternal::replacementFolder());
        for (const char *name : kReplacementFiles) {
            const QString from = source.filePath(QLatin1String(name));
            if (!QFileInfo(from).isFile())
                continue;
            const QString to = dir.filePath(QLatin1String(name));
            if (QFileInfo::exists(to))
                QFile::remove(to);
            QFile::copy(from, to);
        }
    }

    // Runs after all the rewriting, so it reports what is still left, also in .js files, which the
    // conversion does not touch.
    if (usesObsoleteTorkUi(dir.absolutePath()))
        errorText += obsoleteTorkUiMessage() + QLatin1Char('\n');

    if (failed)
        return false;
    return errorText.isEmpty();
}
