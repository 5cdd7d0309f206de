#pragma once
// TorkCanDriverQuarra: the maker's own USB interface, the Quendal (USB HID,
// vendor 0x04D8, product 0xF708 or 0x0059 on older units). SLCAN-style
// ASCII commands travel in HID reports (TorkHidReportTransport); the
// driver's thread is the report reader. Besides the CAN channel it reads
// the adapter's firmware version and hardware revision and brings its
// firmware to a target version through the maker's bootloader library.
#include "can/drivers/hid/torkhidreporttransport.h"
#include "can/drivers/threadendhandover.h"
#include "can/drivers/torkabstractcandriver.h"
#include "can/frame/canframe.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class QWaitCondition;
class TorkHidBackend;
class TorkUblLibrary;

class TorkCanDriverQuarra : public TorkAbstractCanDriver, public QThread
{
public:
    static constexpr int Capacity = 1024;
    static constexpr unsigned short VendorId = 0x04D8;
    static constexpr unsigned short ProductId = 0xF708;
    static constexpr unsigned short ProductIdOld = 0x0059;
    static constexpr unsigned short BootloaderProductId = 0x003C;

    // Pending flags raised by the driver itself.
    enum DriverFlags : quint32 {
        FlagRxOverflow = 0x1,
        FlagUsbError = 0x100000,
        FlagTxOverflow = 0x400000,
    };

    // Milliseconds of a monotonic clock; the update's waits are measured
    // with it, so tests can let minutes pass at once.
    using Clock = std::function<qint64()>;

    // backend null: the system's hidapi.
    explicit TorkCanDriverQuarra(QWaitCondition *wake = nullptr, TorkHidBackend *backend = nullptr);
    ~TorkCanDriverQuarra() override;

    bool open(const QString &port, int bitRate, int debugLevel, int reserved, int timestampMode) override;
    void close() override;
    bool read(int *count) override;
    bool frame(int index, QByteArray *out) override;
    bool queue(QByteArray &frame) override;
    bool flush() override;
    bool status(QString *text, int *ledBits) override;
    QString errorText() override;
    bool echoesTransmit() override { return false; }
    bool allowsSecondScanPass() override { return m_secondScanPass; }
    bool startFirmwareUpdate(const QString &targetVersion, QString *fileVersion, QString *filePath) override;
    int firmwareUpdateProgress() override;
    void abortFirmwareUpdate() override;
    QString hardwareVersion() override { return m_versionText; }
    QString versionText(const QString &version) override;
    QString secondVersionText() override { return QString(); }
    bool updateRequired(QString &targetVersion) override;
    bool isAlive() override { return m_transport.isAliveFlag() || m_transport.isLost(); }
    bool isOpen() override { return m_open; }
    bool isDead() override { return !isAlive(); }
    int capacity() override { return Capacity; }

    bool comInitDevice();
    void comCloseDevice(bool skipCloseCommand);
    bool comTryOpen();
    bool comCheckApplication();
    // 0 found, 1 no firmware files, 2 none matches the target.
    int findUpdateFile(const QString &target, QString *filePath, QString *fileVersion);

    // Version helpers.
    static QString normalizedVersion(const QString &text);
    static int versionPart(const QString &text, int index);
    static QString hardwareRevisionPart(const QString &text);
    static QString versionDisplayText(const QString &version);

    // The program folder, below which "Drivers/quarra" holds firmware
    // files and the bootloader library; the executable's folder unless set.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString programFolder() const { return m_programFolder; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    int timestampMode() const { return m_timestampMode; }
    int updateState() const { return m_updateState; }
    QString updateMessage() const { return m_updateMessage; }
    bool hasBootloaderLibrary() const { return m_ubl != nullptr; }
    bool hasDebugLog() const { return !m_log.isNull(); }
    int queuedCount() const { return m_txCount; }
    TorkHidReportTransport &transport() { return m_transport; }

    // The reader thread's passes (also run by tests without a thread).
protected:
    void run() override;

private:
    void log(const QString &line);
    bool openHidDevice();
    void stopReader();
    void readAnswers(const QString &command);
    void parseLine(const QString &line);
    bool isOldHardware() const;
    qint64 now() const { return m_clock(); }
    void restartUpdateTimer() { m_updateTimerStart = now(); }
    qint64 updateElapsed() const { return now() - m_updateTimerStart; }
    void releaseBootloader();

    TorkHidBackend *m_backend;
    TorkHidReportTransport m_transport;
    ThreadEndHandOver m_threadEnd;
    QPointer<QObject> m_log;

    bool m_open = false;
    bool m_deviceOpen = false;
    bool m_secondScanPass = false;
    QStringList m_initCommands;
    QString m_closeCommand;
    int m_debugLevel = 0;
    int m_timestampMode = 0;
    int m_flushLimit = 10;
    QString m_versionText;

    CanFrameRecord m_rx[Capacity];
    CanFrameRecord m_tx[Capacity];
    int m_rxCount = 0;
    int m_txCount = 0;
    QByteArray m_out;

    QElapsedTimer m_stampBase;
    QElapsedTimer m_reconnectTimer;

    QString m_programFolder;
    Clock m_clock;
    int m_updateState = 0;
    QString m_updateMessage;
    QString m_updateFile;
    qint64 m_updateTimerStart = 0;
    std::unique_ptr<TorkUblLibrary> m_ubl;
};
