/*
 * Adds drive defaults, a gateway choice by drive type and access-key tracking to the node module.
 * checkProperty records a changed key under the mutex, and the drive's side later collects that
 * change once through takeAccessKeyChanged.
 */
#include "canopen/torkmodposdrive.h"

#include "canopen/drivekeys.h"
#include "canopen/nodekeys.h"
#include "canopen/torkmodposdriveworker.h"

TorkModPosDrive::TorkModPosDrive(QObject *parent) : TorkModNode(parent)
{
    using namespace DriveKeys;
    const struct {
        QLatin1String key;
        const char *value;
    } defaults[] = {
        {TargetVelocity, "1000"},
        {TargetPosition, "0"},
        {TargetPositionMin, "-2047"},
        {TargetPositionMax, "2047"},
        {TargetVelocityMin, "-2000"},
        {TargetVelocityMax, "2000"},
        {Acceleration, "5000"},
        {Deceleration, "5000"},
        {PositionVelocity, "1000"},
        {MaxCurrent, "100"},
        {HomingOffset, "0"},
        {HomingVelocitySeekSwitch, "500"},
        {HomingVelocitySeekZero, "100"},
        {HomingAcceleration, "10"},
        {HomingHomeSwitch, "1"},
        {HomingLeftSwitch, "2"},
        {HomingRightSwitch, "3"},
        {QuendalUpdateFile, "quendalupdate"},
        {ScriptDebugHostType, "0"},
    };
    for (const auto &d : defaults)
        setProperty(d.key, QLatin1String(d.value), true);
}

TorkModPosDrive::~TorkModPosDrive()
{
    // Has to happen here and not only in the base destructor: the mutex and key members are
    // destroyed right after this body. The base destructor calls it a second time.
    workerShutdown();
}

QString TorkModPosDrive::autoSlaveTypes() const
{
    return type() == QLatin1String("drive_qdlT9") ? QStringLiteral("quendal") : QStringLiteral("canusb,ethernet");
}

bool TorkModPosDrive::checkProperty(const QString &key, QString &value)
{
    if (key == NodeKeys::AccessKeySet) {
        // Fields after the second do not count: going from "1,abc,5" to "1,abc,6" leaves "1,abc"
        // and raises no change.
        const QString keyPart = value.section(QLatin1Char(','), 0, 1);
        std::lock_guard<std::mutex> lock(m_accessKeyMutex);
        if (keyPart != m_lastAccessKeySet) {
            m_lastAccessKeySet = keyPart;
            m_accessKeyChanged = true;
        }
    }
    // The base result is dropped; the call is made for its effect of registering the key as a
    // secret.
    TorkModNode::checkProperty(key, value);
    return true;
}

TorkModuleWorker *TorkModPosDrive::createWorker()
{
    return new TorkModPosDriveWorker(this);
}

bool TorkModPosDrive::takeAccessKeyChanged()
{
    std::lock_guard<std::mutex> lock(m_accessKeyMutex);
    // Reading and clearing under one lock keeps a change set by another thread in between from
    // being lost.
    const bool changed = m_accessKeyChanged;
    m_accessKeyChanged = false;
    return changed;
}

void TorkModPosDrive::forgetAccessKey()
{
    std::lock_guard<std::mutex> lock(m_accessKeyMutex);
    m_accessKeyChanged = false;
    // With the remembered part empty, setting the same key again counts as a change.
    m_lastAccessKeySet.clear();
}

QString TorkModPosDrive::lastAccessKeySet() const
{
    std::lock_guard<std::mutex> lock(m_accessKeyMutex);
    return m_lastAccessKeySet;
}
