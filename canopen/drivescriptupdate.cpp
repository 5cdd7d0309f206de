// DriveScriptUpdate: new script source from a script-control request is
// written to the script file, compiled into a PyMite image by the
// installed drive-script compiler, and handed to Downloading (mode "s").
#include "canopen/drivekeys.h"
#include "canopen/drivescriptcompiler.h"
#include "canopen/drivescriptpreprocessing.h"
#include "canopen/drivestates.h"
#include "core/torkmodule.h"

#include <QSaveFile>

namespace TorkNodeStates {

void DriveScriptUpdate::entry()
{
    DriveScriptUpdateData &b = box();
    setProperty(DriveKeys::ScriptFileName, QStringLiteral("DriveScript.py"));
    setProperty(DriveKeys::ScriptDebugHostType, QStringLiteral("0"));
    DriveScriptPreprocessing &preprocessor = *driveBox().preprocessor;
    preprocessor.setTraceMode(0);
    const QString payload = node().currentRequest.data.toString();
    QString source = payload.mid(payload.indexOf(QLatin1Char(',')) + 1);
    preprocessor.toPcScript(source);

    // A bare name lies in the current folder. The file is replaced as a
    // whole or not at all: a half-written script is never compiled.
    b.scriptFile = property(DriveKeys::ScriptFileName);
    QSaveFile file(b.scriptFile);
    const QByteArray bytes = source.toUtf8();
    b.written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    finishRequest(b.written);
}

void DriveScriptUpdate::cycle()
{
    DriveScriptUpdateData &b = box();
    b.imageFile.clear();
    if (!b.written) {
        // Compiling whatever the file holds would download a stale script.
        node().errorText = tr("Cannot write %1").arg(b.scriptFile);
        setState<Error>();
        return;
    }
    // Made here and destroyed at the end of the tick: loads the
    // interpreter for this compilation only.
    const std::unique_ptr<DriveScriptCompiler> compiler = createDriveScriptCompiler();
    const bool loaded = compiler->isAvailable();
    sendScriptOutput(QStringLiteral("\nPython '%1' DLL Loader: %2\n")
                         .arg(compiler->libraryName(), loaded ? QStringLiteral("Success") : QStringLiteral("Error")),
                     !loaded);
    bool made = false;
    if (loaded) {
        DriveScriptCompilation result;
        made = compiler->compileDriveScript(b.scriptFile, result);
        b.imageFile = result.imageFile;
        sendScriptOutput(QStringLiteral("\nPyMite image creator library %1\n").arg(result.libraryText), false);
        if (!result.output.isEmpty())
            sendScriptOutput(QStringLiteral("Python output:\n%1\n").arg(result.output), false);
        if (!result.errorOutput.isEmpty())
            sendScriptOutput(QStringLiteral("\nPython error:\n%1\n").arg(result.errorOutput), true);
        if (!result.creatorError.isEmpty())
            sendScriptOutput(QStringLiteral("\nImage creator error: %1\n").arg(result.creatorError), true);
    }
    made = made && !b.imageFile.isEmpty();
    setRuntimeInfo(made ? tr("Python image file creator: OK")
                        : tr("Python image file creator: ERROR (see details above)"));
    if (!made) {
        setState<Error>();
        return;
    }
    TorkMessage request(TM_DRIVE_DOWNLOAD_START, TS_REQUEST, QStringLiteral("s,%1").arg(b.imageFile));
    request.id = TorkMessage::nextId();
    if (module())
        request.setSource(module()->name());
    node().currentRequest = request;
    setState<Downloading>();
}

} // namespace TorkNodeStates
