#pragma once
// Emergency messages of a positioning drive: what the drive script printed
// (code FF50h), errors of the script's virtual machine (6200h), trace codes
// of a debug build (decoded by the drive-script preprocessor) and ordinary
// emergencies.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class DriveScriptPreprocessing;

// One TM_CANOPEN_EMERGENCY text of the gateway, "node,code,register,data":
// node, code and register in decimal, the data bytes as hexadecimal digit
// pairs (blanks ignored).
struct DriveEmergency {
    int node = 0;
    quint16 code = 0;
    quint8 errorRegister = 0;
    QByteArray data;
};
// False when the text is no emergency text.
bool readDriveEmergency(const QString &text, DriveEmergency &emergency);

// The texts of the PyMite return codes (24 of them).
QMap<int, QString> pyMiteErrorTexts();

// What the drive keeps between emergencies: the script output line being
// collected, the script line last reported, its preprocessor and the
// PyMite texts.
struct DriveEmergencyContext {
    QString &outputLine;
    int &scriptLine;
    DriveScriptPreprocessing &preprocessor;
    const QMap<int, QString> &pyMiteErrors;
};

struct DriveEmergencyOutcome {
    QStringList outputLines; // complete, non-empty lines the script printed
    QStringList traceMessages; // "line,watch text" of decoded trace codes
    QString errorText; // a script error or an emergency not decoded
};

// Decodes one emergency of the own drive. debugHostType is the module's
// ScriptDebugHostType: it selects the preprocessor's code scheme, and 0
// resets the reported script line.
DriveEmergencyOutcome decodeDriveEmergency(const DriveEmergency &emergency, int debugHostType,
                                           DriveEmergencyContext &context);
