#include "can/drivers/torkcandriverulvexnet.h"

using namespace AsciiAdapter;

TorkCanDriverUlvexNet::Profile TorkCanDriverUlvexNet::profile()
{
    Profile p;
    p.capacity = Capacity;
    p.parser.remoteFrames = false;
    p.parser.echoPrefix = false;
    p.parser.acceptUnstamped = false;
    p.parser.deviceErrorFlag = DeviceError;
    p.parser.flowControlEndsLine = false;
    p.parser.keepSurplus = true;
    p.initWaitBeforeMs = 0;
    p.initWaitAfterMs = 300;
    p.oneWritePerFlush = false;
    p.remoteForm = RemoteForm::AsData;
    p.networkErrorFlag = NetworkError;
    return p;
}

TorkCanDriverUlvexNet::TorkCanDriverUlvexNet()
    : TorkAsciiNetDriver(profile())
{
}

QString TorkCanDriverUlvexNet::initSequence(int bitRate) const
{
    return closeCommand() + closeCommand() + serialQuery() + versionQuery() + openCommand()
        + closeCommand() + bitRateCommand(bitRate) + openCommand() + closeCommand()
        + timestampCommand(1) + openCommand();
}

bool TorkCanDriverUlvexNet::status(QString *text, int *ledBits)
{
    text->clear();
    const quint32 flags = takeFlags();
    QString t;
    if (flags & DeviceError)
        t += QStringLiteral("Device Error, ");
    if (flags & NetworkError)
        t += QStringLiteral("Network Error, ");
    if (flags & RxFifoFull)
        t += QStringLiteral("RX_FIFO_FULL, ");
    if (flags & DataOverrun)
        t += QStringLiteral("DATA_OVERRUN, ");
    if (flags & ErrPassive)
        t += QStringLiteral("ERR_PASSIVE, ");
    if (flags & BusError)
        t += QStringLiteral("BUS_ERROR, ");
    if ((flags & ErrWarning) && debugLevel() > 1)
        t += QStringLiteral("ERR_WARNING, ");
    if ((flags & ArbitLost) && debugLevel() > 2)
        t += QStringLiteral("ARBIT_LOST, ");
    if (flags & (NetworkError | DeviceError | BusError | ErrPassive | DataOverrun | RxFifoFull))
        *ledBits |= LedError;
    if (!t.isEmpty()) {
        t.chop(2);
        *text = QStringLiteral("Quarra Lyra-30 status: %1").arg(t);
    }
    return isAlive();
}
