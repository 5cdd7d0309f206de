/*
 * Feeds the ASCII network base driver with what is special to this adapter: a settings table
 * handed over at construction and the init commands for a bit rate.
 */
#include "can/drivers/torkcandriverqrnet.h"

using namespace AsciiAdapter;

TorkCanDriverQRNet::Profile TorkCanDriverQRNet::profile()
{
    Profile p;
    p.capacity = Capacity;
    p.parser.remoteFrames = true;
    p.parser.echoPrefix = true;
    p.parser.acceptUnstamped = true;
    p.parser.deviceErrorFlag = 0;
    p.parser.flowControlEndsLine = true;
    p.parser.keepSurplus = true;
    p.initWaitBeforeMs = 50;
    p.initWaitAfterMs = 50;
    p.oneWritePerFlush = true;
    p.remoteForm = RemoteForm::NoData;
    p.networkErrorFlag = 0;
    return p;
}

TorkCanDriverQRNet::TorkCanDriverQRNet() : TorkAsciiNetDriver(profile()) {}

QString TorkCanDriverQRNet::initSequence(int bitRate) const
{
    return closeCommand() + bitRateCommand(bitRate) + openCommand();
}

bool TorkCanDriverQRNet::status(QString *text, int *)
{
    text->clear();
    // The result is dropped, and ledBits stays as the caller set it.
    takeFlags();
    return isAlive();
}
