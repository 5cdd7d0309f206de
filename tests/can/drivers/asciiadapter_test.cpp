/*
 * Pins the texts exchanged with ASCII CAN adapters: the code and command for a bit rate, the line
 * that sends a frame, and the readable form of the status flags. Each test walks a table of inputs
 * and expected results through free functions, so no adapter, driver or call order is involved.
 * The rows sit mostly at the edges, where a rate, a remote frame or a debug level changes the
 * outcome.
 */
#include "can/drivers/asciiadapter.h"

#include "recordtext.h"

#include <gtest/gtest.h>

using namespace AsciiAdapter;

TEST(AsciiAdapter, BitRateCodes)
{
    // A rate between two steps takes the lower one: 999999 gives 7 like 800000, and 124999 gives 3
    // like 100000. The ends are clamped, so 2000000 stays at 8 and 0 at 1.
    const struct {
        int rate;
        int code;
    } rows[] = {
        {2000000, 8}, {1000000, 8}, {999999, 7}, {800000, 7}, {500000, 6}, {250000, 5}, {125000, 4},
        {124999, 3},  {100000, 3},  {50000, 2},  {49999, 1},  {20000, 1},  {10000, 1},  {0, 1},
    };
    for (const auto &row : rows)
        EXPECT_EQ(bitRateCode(row.rate), row.code) << row.rate;
    EXPECT_EQ(bitRateCommand(1000000), QStringLiteral("S8\r"));
    EXPECT_EQ(bitRateCommand(125000), QStringLiteral("S4\r"));
    EXPECT_EQ(timestampCommand(1), QStringLiteral("Z1\r"));
}

TEST(AsciiAdapter, TransmitLines)
{
    // A line is the type letter, three identifier digits for a standard frame or eight for an
    // extended one, one length digit, the data and a carriage return.
    const CanFrameRecord sdo = makeRecord(0x601, QByteArray::fromHex("4000100000000000"));
    const CanFrameRecord ext = makeRecord(0x123, QByteArray::fromHex("abcd"), CanFrame::FlagExtended);
    // The same remote frame is sent in three forms. AsData gives up the remote mark and writes a
    // plain "t" line; NoData writes "r" with the length digit but no bytes; WithData writes "r"
    // and the bytes too.
    const CanFrameRecord rtr =
        makeRecord(0x123, QByteArray::fromHex("0102"), CanFrame::FlagStandard | CanFrame::FlagRemote);
    const CanFrameRecord extRtr =
        makeRecord(0x1fffffff, QByteArray::fromHex("01"), CanFrame::FlagExtended | CanFrame::FlagRemote);
    // A record may carry a length code above 8; only 8 data bytes exist.
    const CanFrameRecord tooLong =
        makeRecord(0x7ff, QByteArray::fromHex("0102030405060708"), CanFrame::FlagStandard, 15);

    const struct {
        const CanFrameRecord &record;
        RemoteForm form;
        const char *line;
    } rows[] = {
        {sdo, RemoteForm::AsData, "t60184000100000000000\r"},
        {ext, RemoteForm::NoData, "T000001232abcd\r"},
        {rtr, RemoteForm::AsData, "t12320102\r"},
        {rtr, RemoteForm::NoData, "r1232\r"},
        {rtr, RemoteForm::WithData, "r12320102\r"},
        {extRtr, RemoteForm::NoData, "R1fffffff1\r"},
        {extRtr, RemoteForm::AsData, "T1fffffff101\r"},
        {tooLong, RemoteForm::AsData, "t7ff80102030405060708\r"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(frameLine(row.record, row.form), QByteArray(row.line)) << row.line;
}

// The ASCII adapters' "F" flags after a driver's own rows, by debug level.
TEST(AsciiAdapter, StatusTextsByDebugLevel)
{
    using namespace AsciiAdapter;
    // The level is the debug level from which a flag is shown: the first four flags appear at 0,
    // ErrWarning from 2 and ArbitLost from 3.
    struct Row {
        quint32 flags;
        int level;
        const char *text;
    } rows[] = {
        {0, 3, ""},
        {RxFifoFull, 0, "P: RX_FIFO_FULL"},
        {DataOverrun, 0, "P: DATA_OVERRUN"},
        {ErrPassive, 0, "P: ERR_PASSIVE"},
        {BusError, 0, "P: BUS_ERROR"},
        {ErrWarning, 1, ""},
        {ErrWarning, 2, "P: ERR_WARNING"},
        {ArbitLost, 2, ""},
        {ArbitLost, 3, "P: ARBIT_LOST"},
        {0x100, 0, "P: Own"},
        {0x1FF, 3, "P: Own, RX_FIFO_FULL, DATA_OVERRUN, ERR_PASSIVE, BUS_ERROR, ERR_WARNING, ARBIT_LOST"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        // The driver's own row has level -1, so it shows even at level 0, and its text comes
        // before the shared ones.
        EXPECT_EQ(adapterStatusText(QStringLiteral("P"), row.flags, row.level, {{0x100, "Own", -1}}),
                  QString::fromLatin1(row.text));
    }
}
