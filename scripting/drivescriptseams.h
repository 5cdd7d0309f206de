#pragma once
// The scripting library's drive-script preprocessor and image compiler
// behind the two process-wide seams of the positioning drive (canopen/),
// which cannot link this library. registerScriptingTypes() installs them.
#include "canopen/drivescriptcompiler.h"
#include "canopen/drivescriptpreprocessing.h"
#include "scripting/drivescriptpreprocessor.h"

#include <memory>

class PythonBridge;

// The drive's preprocessor operations on a DriveScriptPreprocessor.
class ScriptingDrivePreprocessing : public DriveScriptPreprocessing
{
public:
    void setCodeScheme(int scheme) override { m_preprocessor.setCodeScheme(scheme); }
    int codeScheme() const override { return m_preprocessor.codeScheme(); }
    // The error register is no part of a trace report: only the code and
    // the bytes after the register are decoded.
    QString decodeTraceMessage(quint16 code, quint8 errorRegister, const QByteArray &data) override;
    void replaceTargetLib(QString &text) const override { m_preprocessor.replaceTargetLib(text); }
    void setTraceMode(int mode) override { m_preprocessor.setTraceMode(mode); }
    int traceMode() const override { return m_preprocessor.traceMode(); }
    void toPcScript(QString &text) const override { DriveScriptPreprocessor::toPcScript(text); }

private:
    DriveScriptPreprocessor m_preprocessor;
};

// The drive's compiler on a PythonBridge of its own: the real interpreter
// (loaded when made, released when destroyed) under the process-wide run
// lock, and our image creator.
class ScriptingDriveCompiler : public DriveScriptCompiler
{
public:
    ScriptingDriveCompiler();
    ~ScriptingDriveCompiler() override;
    bool isAvailable() const override;
    QString libraryName() const override;
    bool compileDriveScript(const QString &sourceFile, DriveScriptCompilation &result) override;

private:
    std::unique_ptr<PythonBridge> m_bridge;
};

// Installs both behind the seams (and back to the defaults with false).
void installDriveScriptSeams(bool install);
