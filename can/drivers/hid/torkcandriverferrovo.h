#pragma once
// TorkCanDriverFerrovo: the Talvec interface, Ferrovo's USB service
// interface (USB HID, vendor 0x04D8, product 0xFA85 or 0x0059). The ASCII
// command set travels in HID reports with blank fill; the adapter echoes
// the frames it sent ("e" lines) and holds the host back with XON/XOFF.
// The driver's thread is the report reader.
#include "can/drivers/hid/torkhidreporttransport.h"
#include "can/drivers/threadendhandover.h"
#include "can/drivers/torkabstractcandriver.h"
#include "can/drivers/torkasciilineparser.h"
#include "can/frame/canframe.h"

#include <QElapsedTimer>
#include <QThread>

class QWaitCondition;
class TorkHidBackend;

class TorkCanDriverFerrovo : public TorkAbstractCanDriver, public QThread
{
public:
    static constexpr int Capacity = 1024;
    static constexpr unsigned short VendorId = 0x04D8;
    static constexpr unsigned short ProductId = 0xFA85;
    static constexpr unsigned short ProductIdOther = 0x0059;

    enum DriverFlags : quint32 {
        FlagUsbError = 0x100000,
        FlagTxOverflow = 0x400000,
    };

    // backend null: the system's hidapi.
    explicit TorkCanDriverFerrovo(QWaitCondition *wake = nullptr, TorkHidBackend *backend = nullptr);
    ~TorkCanDriverFerrovo() override;

    bool open(const QString &port, int bitRate, int debugLevel, int reserved, int timestampMode) override;
    void close() override;
    bool read(int *count) override;
    bool frame(int index, QByteArray *out) override;
    bool queue(QByteArray &frame) override;
    bool flush() override;
    bool status(QString *text, int *ledBits) override;
    QString errorText() override;
    bool isAlive() override { return m_transport.isAliveFlag() || m_transport.isLost(); }
    bool isOpen() override { return m_open; }
    bool isDead() override { return !isAlive(); }
    int capacity() override { return Capacity; }

    bool initDevice();
    void closeDevice(bool quiet);

    int queuedCount() const { return m_txCount; }
    TorkHidReportTransport &transport() { return m_transport; }

protected:
    void run() override;

private:
    void stopReader();

    TorkHidBackend *m_backend;
    TorkHidReportTransport m_transport;
    ThreadEndHandOver m_threadEnd;
    TorkAsciiLineParser m_parser;

    bool m_open = false;
    bool m_deviceOpen = false;
    int m_debugLevel = 0;
    QString m_initSequence;
    QString m_closeCommand;
    QString m_statusQuery;

    CanFrameRecord m_rx[Capacity];
    CanFrameRecord m_tx[Capacity];
    int m_rxCount = 0;
    int m_txCount = 0;
    QByteArray m_out;

    QElapsedTimer m_statusTimer;
    QElapsedTimer m_reconnectTimer;
    QElapsedTimer m_receiveTimer;
    bool m_stampBaseValid = false;
    quint16 m_lastStamp = 0;
};
