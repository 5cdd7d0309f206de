#pragma once
// DriveScriptPreprocessor: converts drive scripts between the PC form
// ("import drive", "drive.X(...)") and the drive form ("import targetlib",
// "targetlib.X(...)"), turns dictionary calls ("#dict 'file' as d" and
// "d.r(obj, sub)") into plain object accesses, instruments debug builds
// with trace calls, watch reports and single-step checks, and decodes the
// trace reports that the drive sends back as emergencies (code 509Bh).
//
// Nothing is thrown: a dictionary that cannot be loaded or a call that
// cannot be translated leaves a failure line in the script, which is not
// Python, so the compile that follows fails and shows it. One thread per
// instance; nothing is locked.
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class TorkDeviceDictModel;

class DriveScriptPreprocessor
{
public:
    // The trace codes of scheme 2: base + the script line.
    static constexpr int LineCodeBase2 = 0x7FF00000;
    static constexpr int WatchCodeBase2 = 0x7FE00000;
    // The emergency error code that carries a trace code.
    static constexpr int TraceEmergencyCode = 0x509B;

    DriveScriptPreprocessor();
    ~DriveScriptPreprocessor();
    DriveScriptPreprocessor(const DriveScriptPreprocessor &) = delete;
    DriveScriptPreprocessor &operator=(const DriveScriptPreprocessor &) = delete;

    // Drive form or mixed text to the PC form; the drive API's names get
    // their own spelling, also inside longer words.
    static void toPcScript(QString &script);
    // Every "targetlib", in any letter case, becomes "drive".
    void replaceTargetLib(QString &text) const;
    // 0 Release, 1 Debug, 2 Dbg/SingleStep (clamped); resets the decoding.
    void setTraceMode(int mode);
    int traceMode() const { return m_traceMode; }
    // Only scheme 2 defines codes; others (clamped to 0..2) switch decoding
    // off and keep the bases and templates. Resets the decoding.
    void setCodeScheme(int scheme);
    int codeScheme() const { return m_codeScheme; }
    // The drive form; with a trace mode above 0 the instrumented drive form.
    void toDriveScript(QString &script);
    // The input line the output line of the last build came from; 0 if none.
    int sourceLine(int outputLine) const { return m_lineMap.value(outputLine, 0); }
    // The watch expression reported before the input line; empty if none.
    QString watchExpression(int inputLine) const { return m_watchExpressions.value(inputLine); }
    // "line,text" of a trace report (data: the bytes after the error
    // register); empty for any other emergency.
    QString decodeTraceMessage(int errorCode, const QByteArray &data);
    // The object list of a debug command: 1 pause, 2 continue, 3 single
    // step; empty for any other value.
    static QString debugCommandList(int command);

    // The instrumented text of the last build.
    QString instrumentedText() const { return m_outputLines.join(QLatin1Char('\n')); }

private:
    struct LineInfo {
        QString indentation;
        QString code;
        QString comment;
        bool continues = false;
        bool endsWithColon = false;
    };

    void processDictionaries(QString &text);
    void processDictionaryLine(QString &line);
    bool loadDictionary(const QString &file, const QString &alias);
    QString translateDictionaryCall(const QString &alias, const QString &object, const QString &subIndex, bool write,
                                    const QString &value) const;
    void clearDictionaries();
    void resetOutput();
    LineInfo analyseLine(const QString &line);
    void appendGenerated(int lineNo, const QString &indentation, const QString &text);
    void instrument(const QString &text);

    QVector<int> m_bracketDepth;
    QVector<QChar> m_openBrackets;
    QVector<QChar> m_closeBrackets;
    QMap<int, int> m_lineMap;
    QStringList m_outputLines;
    int m_traceMode = 0;
    int m_codeScheme = 0;
    int m_lineCodeBase = 0;
    int m_watchCodeBase = 0;
    QString m_lineTemplate;
    QString m_watchTemplate;
    QString m_stepCheckLine;
    bool m_watchPending = false;
    int m_lastWatchValue = -31;
    int m_currentNumber = 0;
    QMap<QString, QPointer<TorkDeviceDictModel>> m_dictionaries;
    QMap<int, QString> m_watchExpressions;
};
