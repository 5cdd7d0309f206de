#pragma once
// TorkModPosDrive: the module of one CiA 402 positioning drive on the CAN
// bus ("drive_canopen", "drive_hmz", and "drive_qdlT9" for the T9 drive
// behind the USB interface device). A node module (TorkModNode) whose
// states start the drive, run it in profile position, velocity and homing
// mode, poll its status, and start, stop and query its script.
//
// The access-key flags are set by checkProperty in whatever thread sets
// the property and taken by the drive states in the module thread; one
// mutex of their own guards them.
#include "canopen/torkmodnode.h"

#include <mutex>

class TorkModPosDrive : public TorkModNode
{
    Q_OBJECT
public:
    explicit TorkModPosDrive(QObject *parent = nullptr);
    ~TorkModPosDrive() override;

    QString autoSlaveTypes() const override;
    // "AccessKeySet": notes whether its key part (class and key, the first
    // two comma fields) changed. Accepts every property.
    bool checkProperty(const QString &key, QString &value) override;
    TorkModuleWorker *createWorker() override;

    // True once after the key part of AccessKeySet changed.
    bool takeAccessKeyChanged();
    // Forgets the key part seen last and any change not taken yet.
    void forgetAccessKey();
    QString lastAccessKeySet() const;

private:
    mutable std::mutex m_accessKeyMutex;
    bool m_accessKeyChanged = false;
    QString m_lastAccessKeySet;
};
