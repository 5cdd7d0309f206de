#pragma once
// A simulated CANopen device for tests: an object dictionary served by an
// SDO server (expedited, segmented and block download; expedited and
// segmented upload; aborts), NMT with boot-up messages, and LSS
// configuration of node ID and bit timing. Frames in, frames out: it knows
// nothing of adapters, so it sits on the loopback adapter server's frame
// hook (SimCanOpenBus::attach) or is fed frames directly.
//
// Every method may be called from any thread.
#include "can/frame/canframe.h"

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVector>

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

    quint8 nodeId() const;
    // Objects: the value's size is the object's size (strings any).
    void setObject(quint16 index, quint8 subIndex, const QByteArray &value, bool writable = true);
    void setUnsigned(quint16 index, quint8 subIndex, quint32 value, int size, bool writable = true);
    QByteArray object(quint16 index, quint8 subIndex) const;
    bool hasObject(quint16 index, quint8 subIndex) const;
    // Every access to the object is answered by this abort.
    void setAbort(quint16 index, quint8 subIndex, quint32 code);
    // Each upload of the object (up to 4 bytes) moves its value on by step
    // once it is answered, like a position that changes between reads.
    void setUploadStep(quint16 index, quint8 subIndex, qint32 step);

    // Failure injection.
    void setSilent(bool silent);              // answers nothing at all
    void setBootsOnReset(bool boots);         // boot-up after NMT resets
    void setUploadToggleFault(bool fault);    // upload segments carry the wrong toggle
    void setExpeditedSizeUnindicated(bool on); // expedited uploads as 0x42
    void setBlockSize(int segments);          // block download size; 0 fits the transfer
    void setBlockCrc(bool crc);               // block initiate answered "A4" (CRC supported)
    // The next sub-block is acknowledged with only this many segments; the
    // rest is dropped and awaited again.
    void setShortBlockAck(int segments);
    // The last upload segment goes without the end bit, followed by an
    // empty segment that has it.
    void setLateEndBit(bool late);
    // The segment with this number (from 1) of every segmented or block
    // transfer, download or upload, is answered by the abort; 0: none.
    void setAbortAtSegment(int segment, quint32 code);

    // LSS identity (vendor, product, revision, serial).
    void setLssIdentity(quint32 vendor, quint32 product, quint32 revision, quint32 serial);
    void setLssConfigureRefused(bool refused); // node-ID configure answered with error 1
    bool lssConfigurationMode() const;
    quint8 lssPendingNodeId() const;
    int lssBitTimingIndex() const;
    bool lssStored() const;
    NmtState nmtState() const;
    int downloadCount() const; // completed SDO downloads

    // One frame from the bus; answers are appended to out.
    void handle(const CanFrameRecord &in, QVector<CanFrameRecord> &out);

private:
    struct Object {
        QByteArray value;
        bool writable = true;
        quint32 abort = 0;
        qint32 uploadStep = 0;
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
    static void stepValue(Object &object);

    mutable std::mutex m_mutex;
    quint8 m_nodeId;
    QMap<QPair<quint16, quint8>, Object> m_objects;
    bool m_silent = false;
    bool m_bootsOnReset = true;
    bool m_toggleFault = false;
    bool m_sizeUnindicated = false;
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
    // Feeds one frame to every device.
    QVector<CanFrameRecord> handle(const CanFrameRecord &in);

    // "605h,8,2B 40 60 00 0F 00 00 00" lines: the frames the hosts sent
    // ("> " in front) and the frames the devices answered ("< ").
    QStringList log() const;
    void clearLog();

    static QString frameText(const CanFrameRecord &frame);
    static CanFrameRecord frame(const QString &text);

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimCanOpenDevice>> m_devices;
    QStringList m_log;
};
