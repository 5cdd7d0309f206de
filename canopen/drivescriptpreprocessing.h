#pragma once
// The drive-script preprocessor operations that the positioning drive
// needs while it talks to its drive: decoding the trace codes of a debug
// build, making script output readable, and turning new script source into
// its computer form before it is compiled. The scripting library owns the
// real preprocessor; this library cannot link it (the scripting library
// links the gateway), so the drive reaches it through this interface and a
// process-wide factory that the scripting library installs at start-up.
//
// Without an installed factory every drive gets the plain form: no trace
// code is decoded, "targetlib" becomes "drive", and the computer form of a
// script only gains a missing "import drive".
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class DriveScriptPreprocessing
{
public:
    virtual ~DriveScriptPreprocessing();

    // The trace-code scheme of a debug build; the current one is kept.
    virtual void setCodeScheme(int scheme) = 0;
    virtual int codeScheme() const = 0;
    // "%1,%2" with the script line and the watch text for an emergency
    // that carries a trace code; empty for any other emergency.
    virtual QString decodeTraceMessage(quint16 code, quint8 errorRegister, const QByteArray &data) = 0;
    // Every "targetlib", in any letter case, becomes "drive".
    virtual void replaceTargetLib(QString &text) const = 0;
    // Build mode: 0 release, 1 debug, 2 single step; clamped to 0..2.
    virtual void setTraceMode(int mode) = 0;
    virtual int traceMode() const = 0;
    // The computer form of a drive script: "targetlib" becomes "drive", and
    // "import drive" and a line feed are put in front when the script does
    // not import it.
    virtual void toPcScript(QString &text) const = 0;
};

// The plain form used until a real preprocessor is installed.
class PlainDriveScriptPreprocessing : public DriveScriptPreprocessing
{
public:
    void setCodeScheme(int scheme) override { m_scheme = scheme; }
    int codeScheme() const override { return m_scheme; }
    QString decodeTraceMessage(quint16 code, quint8 errorRegister, const QByteArray &data) override;
    void replaceTargetLib(QString &text) const override;
    void setTraceMode(int mode) override;
    int traceMode() const override { return m_traceMode; }
    void toPcScript(QString &text) const override;

private:
    int m_scheme = 0;
    int m_traceMode = 0;
};

using DriveScriptPreprocessingFactory = std::function<std::unique_ptr<DriveScriptPreprocessing>()>;

// Installs the factory every drive uses from then on for its new
// preprocessors; an empty function goes back to the plain form. Any thread.
void setDriveScriptPreprocessingFactory(DriveScriptPreprocessingFactory factory);
// A new preprocessor from the installed factory (the plain form when none
// is installed or the factory gives none). Any thread.
std::unique_ptr<DriveScriptPreprocessing> createDriveScriptPreprocessing();
