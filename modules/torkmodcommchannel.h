#pragma once
// TorkModCommChannel: the TCP communication channel module (type
// "commchannel"). TM_COMM_DATA requests from the master are written to one
// TCP device; what the device sends goes up as TM_COMM_DATA information, in
// ASCII mode cut into pieces at carriage returns, in binary mode as raw
// bytes. A manual command, a status override while connected, a
// time-stamped traffic log and a simulation mode ("sim...") come with it.
// Shown with the default module panel, whose Start and Stop act like
// TM_COMM_OPEN and TM_COMM_CLOSE.
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

class TorkModCommChannel : public TorkModule
{
    Q_OBJECT
public:
    // Where the device is expected unless the project says otherwise.
    static const char *const DefaultChannel;

    explicit TorkModCommChannel(QObject *parent = nullptr);
    ~TorkModCommChannel() override;

    TorkModuleWorker *createWorker() override;
};

class TorkModCommChannelWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModCommChannelWorker(TorkModule *module) : TorkModWorkerWithMacho(module) {}
    Macho::StateTarget rootState() const override;
};
