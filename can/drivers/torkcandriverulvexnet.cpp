/*
 * Fits the shared ASCII network driver to one adapter: profile() hands the base class its parser,
 * timing and sending choices at construction, initSequence() builds the start-up commands, and
 * status() turns the gathered flags into text and an LED bit.
 */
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

TorkCanDriverUlvexNet::TorkCanDriverUlvexNet() : TorkAsciiNetDriver(profile()) {}

QString TorkCanDriverUlvexNet::initSequence(int bitRate) const
{
    // Bit rate and time stamps are each set between a close and the next open, as ASCII adapters
    // of this kind accept them only while the channel is closed.
    return closeCommand() + closeCommand() + serialQuery() + versionQuery() + openCommand() + closeCommand()
        + bitRateCommand(bitRate) + openCommand() + closeCommand() + timestampCommand(1) + openCommand();
}

bool TorkCanDriverUlvexNet::status(QString *text, int *ledBits)
{
    // Taken once, so the text and the LED judge the same set of flags.
    const quint32 flags = takeFlags();
    *text = AsciiAdapter::adapterStatusText(QStringLiteral("Quarra Lyra-30 status"), flags, debugLevel(),
                                            {{DeviceError, "Device Error", -1}, {NetworkError, "Network Error", -1}});
    if (flags & (NetworkError | DeviceError | BusError | ErrPassive | DataOverrun | RxFifoFull))
        *ledBits |= LedError;
    return isAlive();
}
