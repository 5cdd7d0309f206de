/*
 * Registers the channel module's two default properties, the device address and mode 0 (ASCII),
 * and creates a worker whose state machine is rooted in CommRoot.
 */
#include "modules/torkmodcommchannel.h"

#include "modules/commchannelkeys.h"
#include "modules/commchannelstates.h"

const char *const TorkModCommChannel::DefaultChannel = "192.168.1.100:10001";

TorkModCommChannel::TorkModCommChannel(QObject *parent) : TorkModule(parent)
{
    setProperty(QString(CommChannelKeys::Channel) + QLatin1String(" [IP address:TCP Port]"),
                QString::fromLatin1(DefaultChannel), false, true);
    setProperty(QString(CommChannelKeys::Mode) + QLatin1String(" [0:ASCII, 1:Binary]"), QStringLiteral("0"), false,
                true);
}

TorkModCommChannel::~TorkModCommChannel()
{
    // Called here so that the worker ends before this class's part of the module is destroyed.
    workerShutdown();
}

TorkModuleWorker *TorkModCommChannel::createWorker()
{
    return new TorkModCommChannelWorker(this);
}

Macho::StateTarget TorkModCommChannelWorker::rootState() const
{
    return Macho::State<CommChannelStates::CommRoot>();
}
