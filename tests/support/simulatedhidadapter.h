#pragma once
// A USB HID CAN adapter in the test process, behind the drivers' HID seam
// (TorkHidBackend): it takes 65-byte output reports, runs the ASCII
// command set through AsciiCanAdapterChannel and answers in 64-byte input
// reports (with or without the report ID in front). Tests plug and unplug
// it, push raw reports or payload text, put frames on its bus, let writes
// fail, and read back the commands and frames it received.
//
// Quendal additions: "V" and "H" answer with the texts set here, "Z0".."Z2"
// are acknowledged, and "Q" sends the adapter into its bootloader: once
// the host closes the device it leaves the bus until plugged again.
#include "can/drivers/hid/torkhidbackend.h"
#include "can/frame/canframe.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <memory>

class SimulatedHidAdapter : public TorkHidBackend
{
public:
    explicit SimulatedHidAdapter(unsigned short productId = 0xF708);
    ~SimulatedHidAdapter() override;

    std::unique_ptr<TorkHidDevice> open(unsigned short vendorId, unsigned short productId) override;

    // Presence on the bus. Unplugging fails every read and write of the
    // handles open so far; they stay failed after a new plug.
    void plug();
    void unplug();
    bool isPlugged() const;
    void setProductId(unsigned short productId);

    // Answers of the Quendal to "V" and "H"; empty: a bell.
    void setVersionAnswer(const QByteArray &answer);
    void setHardwareAnswer(const QByteArray &answer);

    // Input: payload text split into reports of up to 62 bytes, or one
    // report exactly as given (the read returns its size).
    void pushPayload(const QByteArray &text);
    void pushRawReport(const QByteArray &report);
    // A frame from the bus, as the open channel reports it.
    bool sendBusFrame(const CanFrameRecord &frame);
    // Reads return 65 bytes with the report ID (default) or 64 without.
    void setReportIdOnRead(bool on);
    // Empty reads wait at most this long instead of the whole time-out
    // (negative: the whole time-out, as a real device).
    void setEmptyReadWaitCapMs(int ms);

    // Write number `index` (counting every write from 0) and all later
    // ones fail with -1; negative: none fails.
    void failWritesFrom(int index);
    // Writes take only this many bytes (0: all).
    void setShortWrites(int bytes);

    // What the host did.
    QList<QByteArray> commands() const; // complete command lines, without CR
    QList<QByteArray> writtenReports() const;
    QVector<CanFrameRecord> transmittedFrames() const;
    int openCount() const; // successful opens
    QList<unsigned short> openedProductIds() const; // every open attempt
    int openDevices() const; // handles not yet closed
    int nonBlockingCalls() const;
    int bitRateCode() const;
    bool channelOpen() const;
    bool inBootloader() const;
    void clearLog();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
