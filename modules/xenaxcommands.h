#pragma once
// Helpers of the linear-axis controller module: controller numbers, the
// command result texts and the initialisation script for an operation mode.
#include <QString>
#include <QStringList>

// Results of one controller command exchange.
enum XenaxCommandResult {
    XenaxOk = 0,
    XenaxNotRecognized = 1,
    XenaxTimeout = 2,
    XenaxNotConnected = 3,
    XenaxCommunication = 4,
};

// "Command not recognized", "Timeout", ...; empty for an unknown code.
QString xenaxResultText(int code);

// A value in increments as the controller takes it: cut toward zero, never
// negative (the controller knows no sign here), NaN as 0 and huge values
// held at a bound that still fits the text of a whole number.
qint64 xenaxIncrements(double value);

// A number cut toward zero to a whole number, held within the int range
// (NaN gives 0).
int xenaxWholeNumber(double value);

// What the initialisation script is built from.
struct XenaxScriptSettings {
    int operationMode = 0;
    int positionVelocity = 0; // mm/s, whole number
    double positionAcceleration = 0; // mm/s²
    uint encoderIncrements = 0; // increments per mm
    double targetPositionMin = 0; // mm
    double targetPositionMax = 0; // mm
};

// The script steps for the settings' operation mode, first step first.
QStringList xenaxInitScript(const XenaxScriptSettings &s);
