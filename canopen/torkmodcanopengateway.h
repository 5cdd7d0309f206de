#pragma once
// TorkModCanOpenGateway: the via module between a module that speaks
// CANopen (node, drive, network manager, data logger, automation, remote
// control) and the CAN interface module below it.
//
// It turns the master's interview steps (SDOReadObject, SDOWriteObject,
// SDODownload, SDOAbortDownload, NmtModuleControl, ScanIds,
// LSSNodeParameters) into interviews of "CAN" steps that the CAN interface
// executes, decodes the answers and answers the master's steps. Frames
// from the bus are watched for boot-up and emergency messages.
//
// The module host inserts it on each link from a master that registered
// it (registerCanOpenGatewayVia) to a CAN interface.
#include "core/torkmodule.h"

class TorkModCanOpenGateway : public TorkModule
{
    Q_OBJECT
public:
    explicit TorkModCanOpenGateway(QObject *parent = nullptr);
    ~TorkModCanOpenGateway() override;

    QString autoSlaveTypes() const override;
    QString name() const override;
    QString type() const override;
    QString description() const override;
    int statusPeriodMs() const override;
    bool oneInterviewAtATime() const override;
    TorkModuleWorker *createWorker() override;
};
