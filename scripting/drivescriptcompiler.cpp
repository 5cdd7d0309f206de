// PythonBridge::compileDriveScript: a drive script to its image through the
// image creator that lies beside the program.
#include "scripting/pythonbridge.h"

#include "project/config/appresources.h"
#include "project/files/filehelpers.h"
#include "scripting/drivescriptpreprocessor.h"
#include "scripting/pythontext.h"
#include "scripting/scriptfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The program that drives the image creator. The paths go in as string
// literals that no file name can end or extend.
QString creatorProgram(int version, const QString &libraryFolder, const QString &tmpSource, const QString &tmpImage)
{
    QString program;
    program += QStringLiteral("import pmImgCreator\n");
    program += QStringLiteral("outfn = %1\n").arg(pythonStringLiteral(tmpImage));
    program += QStringLiteral("imgtyp = \".bin\"\n");
    program += QStringLiteral("imgtarget = \"std\"\n");
    program += QStringLiteral("memspace = \"flash\"\n");
    program += QStringLiteral("natfn = None\n");
    program += QStringLiteral("fns = [%1]\n").arg(pythonStringLiteral(tmpSource));
    if (version == 8)
        program += QStringLiteral("pic = pmImgCreator.PmImgCreator()\n");
    else
        program += QStringLiteral("pic = pmImgCreator.PmImgCreator(%1)\n")
                       .arg(pythonStringLiteral(libraryFolder + QStringLiteral("/pmfeatures.py")));
    program += QStringLiteral("pic.set_options(outfn, imgtyp, imgtarget, memspace, natfn, fns)\n");
    program += QStringLiteral("pic.convert_files()\n");
    program += QStringLiteral("pic.write_image_file()\n");
    return program;
}

// The source's folder, its file name without the last suffix, ".pymbin".
QString imagePathOf(const QString &source)
{
    const QFileInfo info(source);
    QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return info.absolutePath() + QLatin1Char('/') + name + QStringLiteral(".pymbin");
}

} // namespace

QString PythonBridge::driveScriptLibraryRoot()
{
    return TorkConfigInternal::programFolder() + QStringLiteral("/pythonlib");
}

bool PythonBridge::compileDriveScript(const QString &source, QString &outputImage, QString &libraryFolder,
                                      QString &error)
{
    outputImage.clear();
    libraryFolder.clear();
    error.clear();
    m_outputText.clear();
    m_errorText.clear();
    errorLine = 0;

    QString text;
    if (!readScriptFile(source, text)) {
        error = QStringLiteral("source file not found: %1").arg(source);
        return false;
    }
    if (text.isEmpty()) {
        error = QStringLiteral("source file empty: %1").arg(source);
        return false;
    }
    const int version = text.contains(QLatin1String("pymite-08"), Qt::CaseInsensitive) ? 8 : 9;
    libraryFolder =
        driveScriptLibraryRoot() + (version == 8 ? QStringLiteral("/pymite-08") : QStringLiteral("/pymite-09"));

    // A private folder of this compile: nobody else's files are touched,
    // and the process's current folder stays where it is.
    const QString pattern = QDir::tempPath() + QStringLiteral("/torkwin-pymite-XXXXXX");
    QTemporaryDir tmp(pattern);
    if (!tmp.isValid()) {
        error = QStringLiteral("could not create tmp folder: %1").arg(pattern);
        return false;
    }
    const QString tmpSource = tmp.path() + QStringLiteral("/sample.py");
    const QString tmpImage = tmp.path() + QStringLiteral("/sample.pymbin");
    const QString image = imagePathOf(source);

    QString again;
    bool written = readScriptFile(source, again) && !again.isEmpty();
    if (written) {
        DriveScriptPreprocessor preprocessor;
        preprocessor.toDriveScript(again);
        // In the encoding the source's coding line names, so that the
        // image creator reads back the text the source holds.
        written = writeFileBytes(tmpSource, encodeScriptText(again));
    }
    if (!written) {
        error = QStringLiteral("could not copy from '%1' to '%2'").arg(source, tmpSource);
        return false;
    }

    m_errorFile = tmpSource;
    const bool created =
        runScript(creatorProgram(version, libraryFolder, tmpSource, tmpImage), libraryFolder, CaptureFile, CaptureFile);
    m_errorFile.clear();
    if (!created)
        return false;

    // The new image goes in beside the old one and is renamed over it, so
    // a failed copy keeps the old image.
    QFile built(tmpImage);
    bool copied = built.open(QIODevice::ReadOnly);
    if (copied) {
        const QByteArray bytes = built.readAll();
        copied = built.error() == QFileDevice::NoError && writeFileBytes(image, bytes);
    }
    if (!copied) {
        error = QStringLiteral("could not copy output from '%1' to '%2'").arg(tmpImage, image);
        return false;
    }
    outputImage = image;
    return true;
}
