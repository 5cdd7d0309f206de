#pragma once
// A simulated CANopen device for tests: an object dictionary served by an
// SDO server (expedited, segmented and block download; expedited and
// segmented upload; aborts), NMT with boot-up messages, and LSS
// configuration of node ID and bit timing (selected globally, or by the
// whole LSS address as CiA 305 has it). Frames in, frames out: it knows
// nothing of adapters, so it sits on the loopback adapter server's frame
// hook (SimCanOpenBus::attach) or is fed frames directly.
//
// A device profile (SimCia402Drive) gives it behaviour through hooks that
// run after each stored write and before each served read, and keeps a
// decoded record of the reads, writes and NMT commands it served.
//
// Every method may be called from any thread.
#include "can/frame/canframe.h"

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AsciiCanAdapterServer;

class SimCanOpenDevice
{
public:
    // CiA 301 abort codes the device gives.
    enum AbortCode : quint32 {
        AbortToggle = 0x05030000,
        AbortUnknownCommand = 0x05040001,
        AbortReadOnly = 0x06010002,
        AbortNoObject = 0x06020000,
        AbortLength = 0x06070010,
    };
    enum NmtState { Initialising = 0, Stopped = 4, Operational = 5, PreOperational = 127 };

    explicit SimCanOpenDevice(quint8 nodeId);

    // The object table as hooks see it. Hooks run under the device's lock,
    // so they read and change objects through this view, never through the
    // device's own methods.
    class Table
    {
    public:
        bool has(quint16 index, quint8 subIndex) const;
        QByteArray value(quint16 index, quint8 subIndex) const;
        // Numbers of 1, 2 or 4 bytes, little-endian; 0 for other objects.
        quint32 unsignedValue(quint16 index, quint8 subIndex) const;
        qint32 signedValue(quint16 index, quint8 subIndex) const;
        // Stores a number in the object's own size (an absent object is
        // left absent).
        void setNumber(quint16 index, quint8 subIndex, qint64 value);
        void setValue(quint16 index, quint8 subIndex, const QByteArray &value);
        quint8 nodeId() const;
        // A frame the device puts on the bus after its answer to the frame
        // being handled (an emergency, a boot-up).
        void queueFrame(const CanFrameRecord &frame);
        // The boot-up message of the device's current node ID, queued.
        void queueBootUp();
        // The request being handled goes unanswered (a read hook of a
        // device that is still busy).
        void suppressAnswer();

    private:
        friend class SimCanOpenDevice;
        explicit Table(SimCanOpenDevice &device) : m_device(device) {}
        SimCanOpenDevice &m_device;
    };
    // After a write (expedited, segmented or block) has been stored.
    using WriteHook = std::function<void(Table &table, quint16 index, quint8 subIndex)>;
    // Before a read is served, so that the hook can bring the value up to date.
    using ReadHook = std::function<void(Table &table, quint16 index, quint8 subIndex)>;
    // When the device resets: an NMT reset (81h, 82h) that reaches it, or a
    // power cycle. Runs after a stored LSS configuration has been taken up
    // and before the boot-up message.
    using ResetHook = std::function<void(Table &table)>;

    quint8 nodeId() const;
    // Objects: the value's size is the object's size (strings any).
    void setObject(quint16 index, quint8 subIndex, const QByteArray &value, bool writable = true);
    void setUnsigned(quint16 index, quint8 subIndex, quint32 value, int size, bool writable = true);
    // A signed number: the decoded record shows its written values signed.
    void setSigned(quint16 index, quint8 subIndex, qint32 value, int size, bool writable = true);
    QByteArray object(quint16 index, quint8 subIndex) const;
    bool hasObject(quint16 index, quint8 subIndex) const;
    // Every access to the object is answered by this abort.
    void setAbort(quint16 index, quint8 subIndex, quint32 code);
    // Reads of the object go unanswered, like a device that is cut off
    // while the rest of the bus still works.
    void setReadUnanswered(quint16 index, quint8 subIndex, bool on);
    // Each upload of the object (up to 4 bytes) moves its value on by step
    // once it is answered, like a position that changes between reads.
    void setUploadStep(quint16 index, quint8 subIndex, qint32 step);

    // Failure injection.
    void setSilent(bool silent); // answers nothing at all
    void setBootsOnReset(bool boots); // boot-up after NMT resets
    void setUploadToggleFault(bool fault); // upload segments carry the wrong toggle
    // Only the upload segment with this number (from 1) carries the wrong
    // toggle; 0: none.
    void setUploadToggleFaultAt(int segment);
    void setExpeditedSizeUnindicated(bool on); // expedited uploads as 0x42
    void setSegmentedSizeUnindicated(bool on); // segmented upload initiates as 0x40
    void setBlockSize(int segments); // block download size; 0 fits the transfer
    // Block downloads of the object are aborted at their start (invalid
    // block size) unless the block size equals the segments the transfer
    // needs: a bootloader that flashes one record per sub-block.
    void setFitBlocksOnly(quint16 index, quint8 subIndex, bool on);
    void setBlockCrc(bool crc); // block initiate answered "A4" (CRC supported)
    // The next sub-block is acknowledged with only this many segments; the
    // rest is dropped and awaited again.
    void setShortBlockAck(int segments);
    // The last upload segment goes without the end bit, followed by an
    // empty segment that has it.
    void setLateEndBit(bool late);
    // The segment with this number (from 1) of every segmented or block
    // transfer, download or upload, is answered by the abort; 0: none.
    // Code 0: that segment goes unanswered, like a lost frame.
    void setAbortAtSegment(int segment, quint32 code);

    // LSS identity (vendor, product, revision, serial).
    void setLssIdentity(quint32 vendor, quint32 product, quint32 revision, quint32 serial);
    void setLssConfigureRefused(bool refused); // node-ID configure answered with error 1
    void setLssStoreRefused(bool refused); // store configuration answered with error 2
    // Like a drive: a node ID and bit timing configured and stored by LSS
    // are taken up only when the device resets (an NMT reset to its current
    // ID, or a power cycle); until then it keeps both.
    void setLssAppliesOnReset(bool on);
    // The bit rate the device works at (bit/s); 0: it hears every rate.
    // At a rate it does not use it is silent. A stored LSS bit timing
    // becomes the rate when the device takes it up.
    void setBitRate(int bitRate);
    int bitRate() const;
    // The voltage reset: the device takes up a stored LSS configuration,
    // resets and gives the boot-up message that is returned.
    CanFrameRecord powerCycle();
    bool lssConfigurationMode() const;
    quint8 lssPendingNodeId() const;
    int lssBitTimingIndex() const;
    bool lssStored() const;
    NmtState nmtState() const;
    int downloadCount() const; // completed SDO downloads

    void setWriteHook(WriteHook hook);
    void setReadHook(ReadHook hook);
    void setResetHook(ResetHook hook);
    // Runs fn under the device's lock, for a profile that changes its
    // state from another thread.
    void withTable(const std::function<void(Table &table)> &fn);

    // What the device served, in order: "read 6041h.0", "write 6040h.0 = 6"
    // (the value in decimal, signed for objects set with setSigned; longer
    // values as "<n bytes>") and "nmt 82h" for NMT commands to this node or
    // to all nodes. Aborted accesses are not recorded.
    QStringList accessRecord() const;
    void clearAccessRecord();

    // The emergency message of this node (identifier 80h + node ID): error
    // code, error register and up to five data bytes.
    CanFrameRecord emergencyFrame(quint16 code, quint8 errorRegister, const QByteArray &data) const;

    // One frame from the bus; answers are appended to out. busBitRate is
    // the rate the frame was sent at (bit/s; 0 unknown, heard at any rate).
    void handle(const CanFrameRecord &in, QVector<CanFrameRecord> &out, int busBitRate = 0);

private:
    struct Object {
        QByteArray value;
        bool writable = true;
        bool isSigned = false;
        quint32 abort = 0;
        bool readUnanswered = false;
        qint32 uploadStep = 0;
        bool fitBlocksOnly = false;
    };
    enum Transfer { None, Download, Upload, BlockDownload, BlockEnd };

    void handleSdo(const CanFrameRecord &in, QVector<CanFrameRecord> &out);
    void handleNmt(const CanFrameRecord &in, QVector<CanFrameRecord> &out);
    void handleLss(const CanFrameRecord &in, QVector<CanFrameRecord> &out);
    void abort(quint16 index, quint8 sub, quint32 code, QVector<CanFrameRecord> &out);
    // Counts a segment of the running transfer; true when it is the one to
    // abort (the abort is then given).
    bool abortThisSegment(QVector<CanFrameRecord> &out);
    void sdoAnswer(const quint8 (&bytes)[8], QVector<CanFrameRecord> &out);
    bool storeValue(quint16 index, quint8 sub, const QByteArray &value, QVector<CanFrameRecord> &out);
    const Object *find(quint16 index, quint8 sub) const;
    // Takes up a stored LSS configuration (when asked to), runs the reset
    // hook and gives the boot-up message.
    CanFrameRecord reset();
    void record(const QString &entry);
    static void stepValue(Object &object);

    mutable std::mutex m_mutex;
    WriteHook m_writeHook;
    ReadHook m_readHook;
    ResetHook m_resetHook;
    QVector<CanFrameRecord> m_queued;
    bool m_suppress = false;
    bool m_lssOnReset = false;
    int m_bitRate = 0;
    QStringList m_record;
    quint8 m_nodeId;
    QMap<QPair<quint16, quint8>, Object> m_objects;
    bool m_silent = false;
    bool m_bootsOnReset = true;
    bool m_toggleFault = false;
    bool m_sizeUnindicated = false;
    bool m_segmentedSizeUnindicated = false;
    int m_toggleFaultSegment = 0;
    int m_blockSize = 0;
    bool m_blockCrc = false;
    int m_shortAck = 0;
    bool m_lateEnd = false;
    bool m_lateEndPending = false;
    int m_abortSegment = 0;
    quint32 m_abortSegmentCode = 0;
    int m_segmentCount = 0; // segments of the running transfer
    NmtState m_nmt = PreOperational;
    int m_downloads = 0;

    Transfer m_transfer = None;
    quint16 m_index = 0;
    quint8 m_sub = 0;
    QByteArray m_buffer;
    quint32 m_size = 0;
    int m_toggle = 0;
    int m_offset = 0;
    int m_blockSeq = 0;
    int m_blockSegments = 0;

    quint32 m_identity[4] = {0, 0, 0, 0};
    bool m_lssConfig = false;
    bool m_lssRefuseConfigure = false;
    bool m_lssRefuseStore = false;
    int m_lssAddressed = 0; // parts of the LSS address matched so far
    quint8 m_lssNodeId = 0;
    int m_lssBitTiming = -1;
    bool m_lssStored = false;
};

// Devices on one simulated bus, with a log of the frames that crossed it.
class SimCanOpenBus
{
public:
    void addDevice(std::shared_ptr<SimCanOpenDevice> device);
    // Makes the devices answer what hosts transmit through the server.
    void attach(AsciiCanAdapterServer &server);
    // Feeds one frame to every device (sent at busBitRate, bit/s; 0 heard
    // at any rate).
    QVector<CanFrameRecord> handle(const CanFrameRecord &in, int busBitRate = 0);
    // Power-cycles the device and puts its boot-up message on the bus.
    void powerCycle(SimCanOpenDevice &device);
    // The bit rate of the ASCII adapter's rate code (S1..S8); 0 unknown.
    static int adapterBitRate(int code);
    // Puts a frame of a device on the bus (an emergency, a boot-up) through
    // the attached server, and logs it as answered ("< ").
    void transmit(const CanFrameRecord &frame);

    // "605h,8,2B 40 60 00 0F 00 00 00" lines: the frames the hosts sent
    // ("> " in front) and the frames the devices answered ("< ").
    QStringList log() const;
    void clearLog();

    static QString frameText(const CanFrameRecord &frame);
    static CanFrameRecord frame(const QString &text);

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimCanOpenDevice>> m_devices;
    // The frames as they crossed (true: sent by a host); their text is made
    // only when the log is read, so a benchmark's thousands of frames cost
    // no formatting.
    std::vector<std::pair<bool, CanFrameRecord>> m_log;
    AsciiCanAdapterServer *m_server = nullptr;
};
