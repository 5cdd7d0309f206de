#pragma once
// The one interface through which the CAN interface module drives every
// CAN adapter. The module creates a driver, calls every operation from its
// own thread, and deletes it after close().
//
// Frames cross this interface as 19-byte CanFrameBytes records (see
// can/frame/canframe.h); drivers keep CanFrameRecord arrays inside and
// convert at frame() and queue().
//
// The order of the virtual operations is part of the contract: keep it.
#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

class TorkAbstractCanDriver
{
public:
    // Indicator bits a driver ORs into status()'s ledBits.
    enum LedBits {
        LedTransmit = 0x1,
        LedReceive = 0x2,
        LedError = 0x4,
        LedBusError = 0x8,
    };

    // Ends the connection to the adapter and frees its resources.
    virtual ~TorkAbstractCanDriver() = default;

    // Starts with close(). Connects to the adapter named by port, sets the
    // bit rate (bit/s), resets counts, pending flags and the time-stamp base.
    // reserved is always 0. timestampMode: 0 none, 1 16-bit, 2 32-bit, for
    // adapters that offer a choice. True when the adapter is ready.
    virtual bool open(const QString &port, int bitRate, int debugLevel, int reserved, int timestampMode) = 0;
    // Nothing when not open. Afterwards alive is true, recovery false.
    virtual void close() = 0;
    // Moves the frames received since the previous call into the receive
    // array (*count of them, at most capacity()). Sets *count to 0 first.
    virtual bool read(int *count) = 0;
    // Receive record index as CanFrameBytes; false outside the array.
    virtual bool frame(int index, QByteArray *out) = 0;
    // Appends one CanFrameBytes record to the transmit array; a record that
    // is not 19 bytes is refused. May stamp the caller's bytes with the
    // estimated adapter time of the transmission.
    virtual bool queue(QByteArray &frame) = 0;
    // Sends every queued frame; false when closed, nothing was queued or
    // the transfer failed.
    virtual bool flush() = 0;
    // Takes and clears the pending flags and reports them as text.
    virtual bool status(QString *text, int *ledBits) = 0;
    // The last failure, empty when there is none.
    virtual QString errorText() = 0;
    // True when the adapter reports every transmitted frame itself (marked
    // with the echo flag 0x80).
    virtual bool echoesTransmit() { return false; }
    // True when the bit-rate scan may run its second pass over this adapter.
    virtual bool allowsSecondScanPass() { return false; }
    virtual bool startFirmwareUpdate(const QString &targetVersion, QString *fileVersion, QString *filePath)
    {
        return false;
    }
    // 1..99 running, 100 or more done, below 0 failed.
    virtual int firmwareUpdateProgress() { return 0; }
    virtual void abortFirmwareUpdate() {}
    virtual QString hardwareVersion() { return QString(); }
    virtual QString versionText(const QString &version) { return version; }
    virtual QString secondVersionText() { return QString(); }
    virtual bool updateRequired(QString &targetVersion) { return false; }
    // Alive, or trying to get a lost device back. False only after an open
    // that failed.
    virtual bool isAlive() = 0;
    virtual bool isOpen() = 0;
    virtual bool isDead() = 0;
    // Size of the receive array.
    virtual int capacity() = 0;

    // --- waking the module when data arrive --------------------------------
    // A descriptor that becomes readable when received data waits (a
    // network adapter's socket), -1 when there is none. The module thread
    // waits on it beside its message queue; read() then never blocks.
    virtual int receiveDescriptor() { return -1; }
    // True when the driver wakes its module by itself, through its
    // descriptor or from its own reader thread (notifyReceived), so that
    // the module need not poll it.
    virtual bool wakesOnReceive() { return receiveDescriptor() >= 0; }

    // True while the driver is getting a lost adapter back: a frame queued
    // now goes nowhere, so requests that need the bus fail at once.
    virtual bool isReconnecting() { return false; }

    // Set by the module before open(): called whenever received data is
    // waiting. Drivers with a reader thread of their own call
    // notifyReceived() from it.
    void setReceiveNotifier(std::function<void()> notifier)
    {
        std::lock_guard<std::mutex> lock(m_notifierMutex);
        m_notifier = std::move(notifier);
    }

protected:
    // The notifier the module set: a reader thread whose state may outlive
    // its driver keeps a copy in that state instead of calling the driver.
    std::function<void()> receiveNotifier()
    {
        std::lock_guard<std::mutex> lock(m_notifierMutex);
        return m_notifier;
    }

    void notifyReceived()
    {
        std::function<void()> notifier;
        {
            std::lock_guard<std::mutex> lock(m_notifierMutex);
            notifier = m_notifier;
        }
        if (notifier)
            notifier();
    }

private:
    std::mutex m_notifierMutex;
    std::function<void()> m_notifier;
};
