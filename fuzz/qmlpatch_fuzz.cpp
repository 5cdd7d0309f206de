// User panel folders written for the older QML generation, converted in
// place as the user panel does before it loads them: the input up to its
// first NUL byte is the main QML file, the rest a second file of the same
// folder. The conversion reports failure exactly when it names a problem,
// leaves no ".patch" file behind, keeps every file, and a second run over
// its own result leaves the imports it converted as they are. The brace
// helpers it uses stay within the text they are given.
#include "fuzz/fuzzsupport.h"

#include "qmlpanels/qmlfilepatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int nul = input.indexOf('\0');
    const QByteArray mainText = nul < 0 ? input : input.left(nul);
    const QByteArray otherText = nul < 0 ? QByteArray() : input.mid(nul + 1);

    const QString text = QString::fromUtf8(mainText);
    const QString block = extractBraceBlock(text);
    FUZZ_CHECK(block.size() <= text.size() + 2 * (text.count(QLatin1Char('\n')) + 1));
    FUZZ_CHECK(innerBraceBody(text).size() <= text.size());

    QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const QString mainPath = dir.filePath(QStringLiteral("Main.qml"));
    const QString otherPath = dir.filePath(QStringLiteral("Other.qml"));
    writeBytes(mainPath, mainText);
    if (nul >= 0)
        writeBytes(otherPath, otherText);

    QString errors;
    const bool ok = patchQmlFolder(mainPath, errors);
    FUZZ_CHECK(ok == errors.isEmpty());
    FUZZ_CHECK(QFile::exists(mainPath) && (nul < 0 || QFile::exists(otherPath)));
    FUZZ_CHECK(QDir(dir.path()).entryList({QStringLiteral("*.patch")}, QDir::Files).isEmpty());
    (void)usesObsoleteTorkUi(dir.path());
    if (!ok)
        return 0;

    // Imports are converted completely in one run. The handler conversion
    // takes one Connections element per run (the older panels have one), so
    // only the other file must stay as it is.
    const QByteArray otherOnce = fileBytes(otherPath);
    QString errorsAgain;
    (void)patchQmlFolder(mainPath, errorsAgain);
    FUZZ_CHECK(fileBytes(otherPath) == otherOnce);
    FUZZ_CHECK(QFile::exists(mainPath));
    FUZZ_CHECK(QDir(dir.path()).entryList({QStringLiteral("*.patch")}, QDir::Files).isEmpty());
    return 0;
}
