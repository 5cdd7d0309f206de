/*
 * Passes the drive's decode and compile calls on to a preprocessor and a Python bridge, which the
 * drive obtains through the factories registered at the end.
 */
#include "scripting/drivescriptseams.h"

#include "scripting/pythonbridge.h"

QString ScriptingDrivePreprocessing::decodeTraceMessage(quint16 code, quint8, const QByteArray &data)
{
    return m_preprocessor.decodeTraceMessage(code, data);
}

ScriptingDriveCompiler::ScriptingDriveCompiler() : m_bridge(std::make_unique<PythonBridge>()) {}

// Defined here, where PythonBridge is a complete type, since unique_ptr cannot delete the type the
// header only forward-declares.
ScriptingDriveCompiler::~ScriptingDriveCompiler() = default;

bool ScriptingDriveCompiler::isAvailable() const
{
    return m_bridge->isAvailable();
}

QString ScriptingDriveCompiler::libraryName() const
{
    return PythonBridge::libraryName();
}

bool ScriptingDriveCompiler::compileDriveScript(const QString &sourceFile, DriveScriptCompilation &result)
{
    result = DriveScriptCompilation();
    const bool ok = m_bridge->compileDriveScript(sourceFile, result.imageFile, result.libraryText, result.creatorError);
    // Read after the compile and whether or not it succeeded, so a failed one still hands its
    // messages to the caller.
    result.output = m_bridge->outputText();
    result.errorOutput = m_bridge->errorText();
    return ok;
}

void installDriveScriptSeams(bool install)
{
    if (!install) {
        setDriveScriptPreprocessingFactory(nullptr);
        setDriveScriptCompilerFactory(nullptr);
        return;
    }
    // Each factory call makes a new object, so trace mode and decoding state are not shared
    // between holders.
    setDriveScriptPreprocessingFactory([] { return std::make_unique<ScriptingDrivePreprocessing>(); });
    setDriveScriptCompilerFactory([] { return std::make_unique<ScriptingDriveCompiler>(); });
}
