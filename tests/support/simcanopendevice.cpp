/*
 * Plays CANopen nodes on a simulated bus: the bus logs a frame, hands it to each device in turn
 * and collects the answers. A device picks the NMT, LSS or SDO handler by CAN identifier and keeps
 * the state of a transfer between frames, while its setters arrange refusals and protocol faults.
 * The device's mutex is held for the whole frame, and the private handlers rely on that. Hooks run
 * under it too, so they must work through their Table: a public method that locks would deadlock.
 */
#include "support/simcanopendevice.h"

#include "support/asciicanadapterserver.h"

namespace {

CanFrameRecord makeFrame(quint32 id, const quint8 *bytes, int length)
{
    CanFrameRecord r;
    r.id = id;
    r.flags = CanFrame::FlagStandard;
    r.length = quint8(length);
    for (int i = 0; i < length && i < 8; ++i)
        r.data[i] = bytes[i];
    return r;
}

quint32 le32(const quint8 *p)
{
    // The bytes 10 27 00 00 give 2710h, which is 10000.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// A number of 1, 2 or 4 bytes, little-endian, sign-extended when asked.
bool numberOf(const QByteArray &bytes, bool isSigned, qint64 &value)
{
    // Other sizes are not numbers; value is then left untouched, so callers set it beforehand.
    const int size = bytes.size();
    if (size != 1 && size != 2 && size != 4)
        return false;
    quint32 u = 0;
    for (int i = 0; i < size; ++i)
        u |= quint32(quint8(bytes.at(i))) << (8 * i);
    value = u;
    // Two's complement by subtraction: FE FF reads as 65534, its top bit is set, and taking off
    // 65536 leaves -2. The 64-bit type keeps this right for four bytes too.
    if (isSigned && (u >> (8 * size - 1)) & 1)
        value -= qint64(1) << (8 * size);
    return true;
}

QByteArray numberBytes(qint64 value, int size)
{
    // Higher bits are cut off, so -2 in two bytes is FE FF and 300 in one byte is 2C.
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((quint64(value) >> (8 * i)) & 0xFF));
    return bytes;
}

QString hexUpper(uint value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// "6040h.0", "3400h.3F"
QString objectName(quint16 index, quint8 sub)
{
    // The width is a minimum: subindex 0 prints as one digit, 3Fh as two.
    return hexUpper(index, 4) + QStringLiteral("h.") + hexUpper(sub, 1);
}

} // namespace

// --- the object table as hooks see it -----------------------------------------------

bool SimCanOpenDevice::Table::has(quint16 index, quint8 subIndex) const
{
    // The Table methods take no lock, because a Table is made only where the device's mutex is
    // already held.
    return m_device.find(index, subIndex) != nullptr;
}

QByteArray SimCanOpenDevice::Table::value(quint16 index, quint8 subIndex) const
{
    const Object *o = m_device.find(index, subIndex);
    return o ? o->value : QByteArray();
}

quint32 SimCanOpenDevice::Table::unsignedValue(quint16 index, quint8 subIndex) const
{
    qint64 v = 0;
    // A missing object and a value of 3 or more than 4 bytes both read as 0; has() tells the first
    // case apart.
    return numberOf(value(index, subIndex), false, v) ? quint32(v) : 0;
}

qint32 SimCanOpenDevice::Table::signedValue(quint16 index, quint8 subIndex) const
{
    qint64 v = 0;
    return numberOf(value(index, subIndex), true, v) ? qint32(v) : 0;
}

void SimCanOpenDevice::Table::setNumber(quint16 index, quint8 subIndex, qint64 value)
{
    // The object keeps its present width and the number is cut to fit. An object that does not
    // exist is not created.
    auto it = m_device.m_objects.find(qMakePair(index, subIndex));
    if (it != m_device.m_objects.end())
        it->value = numberBytes(value, it->value.size());
}

void SimCanOpenDevice::Table::setValue(quint16 index, quint8 subIndex, const QByteArray &value)
{
    // Unlike setNumber(), this can change the object's length, and with it whether an upload is
    // expedited or segmented.
    auto it = m_device.m_objects.find(qMakePair(index, subIndex));
    if (it != m_device.m_objects.end())
        it->value = value;
}

quint8 SimCanOpenDevice::Table::nodeId() const
{
    return m_device.m_nodeId;
}

void SimCanOpenDevice::Table::queueFrame(const CanFrameRecord &frame)
{
    // handle() sends the queue after the direct answer, and also when that answer is suppressed.
    m_device.m_queued.append(frame);
}

void SimCanOpenDevice::Table::queueBootUp()
{
    const quint8 boot[1] = {0};
    m_device.m_queued.append(makeFrame(0x700u + m_device.m_nodeId, boot, 1));
}

void SimCanOpenDevice::Table::suppressAnswer()
{
    // Takes effect once the handler has returned: handle() then removes what the handler appended.
    // State changes, such as a stored value, remain.
    m_device.m_suppress = true;
}

// --- the device -------------------------------------------------------------------------

SimCanOpenDevice::SimCanOpenDevice(quint8 nodeId) : m_nodeId(nodeId) {}

quint8 SimCanOpenDevice::nodeId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nodeId;
}

void SimCanOpenDevice::setObject(quint16 index, quint8 subIndex, const QByteArray &value, bool writable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Creates the object or updates it. An abort code, a step or the signed mark set earlier stays
    // in force.
    Object &o = m_objects[qMakePair(index, subIndex)];
    o.value = value;
    o.writable = writable;
}

void SimCanOpenDevice::setUnsigned(quint16 index, quint8 subIndex, quint32 value, int size, bool writable)
{
    // No lock here, since setObject() takes it and the mutex is not recursive. The size must not
    // exceed 4, or the shift would go past the value's 32 bits.
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    setObject(index, subIndex, bytes, writable);
}

void SimCanOpenDevice::setSigned(quint16 index, quint8 subIndex, qint32 value, int size, bool writable)
{
    // Does not go through setObject(), so that the value and the signed mark change under one
    // lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    Object &o = m_objects[qMakePair(index, subIndex)];
    o.value = numberBytes(value, size);
    o.writable = writable;
    o.isSigned = true;
}

QByteArray SimCanOpenDevice::object(quint16 index, quint8 subIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Object *o = find(index, subIndex);
    return o ? o->value : QByteArray();
}

bool SimCanOpenDevice::hasObject(quint16 index, quint8 subIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return find(index, subIndex) != nullptr;
}

void SimCanOpenDevice::setAbort(quint16 index, quint8 subIndex, quint32 code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Creates the object when it is missing, so it then counts as present. A code of 0 ends the
    // refusal.
    m_objects[qMakePair(index, subIndex)].abort = code;
}

void SimCanOpenDevice::setReadUnanswered(quint16 index, quint8 subIndex, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Has no effect on an object that does not exist, so set the object first.
    const auto it = m_objects.find(qMakePair(index, subIndex));
    if (it != m_objects.end())
        it->readUnanswered = on;
}

void SimCanOpenDevice::setUploadStep(quint16 index, quint8 subIndex, qint32 step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects[qMakePair(index, subIndex)].uploadStep = step;
}

void SimCanOpenDevice::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

void SimCanOpenDevice::setBootsOnReset(bool boots)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bootsOnReset = boots;
}

void SimCanOpenDevice::setUploadToggleFault(bool fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_toggleFault = fault;
}

void SimCanOpenDevice::setExpeditedSizeUnindicated(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sizeUnindicated = on;
}

void SimCanOpenDevice::setUploadToggleFaultAt(int segment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Segments count from 1 within each upload, so 0 matches none.
    m_toggleFaultSegment = segment;
}

void SimCanOpenDevice::setSegmentedSizeUnindicated(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_segmentedSizeUnindicated = on;
}

void SimCanOpenDevice::setBlockSize(int segments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // 0 or less lets the device work out the block size from the announced length.
    m_blockSize = segments;
}

void SimCanOpenDevice::setFitBlocksOnly(quint16 index, quint8 subIndex, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects[qMakePair(index, subIndex)].fitBlocksOnly = on;
}

void SimCanOpenDevice::setBlockCrc(bool crc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockCrc = crc;
}

void SimCanOpenDevice::setShortBlockAck(int segments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Works once: the next block that is longer than this uses it up.
    m_shortAck = segments;
}

void SimCanOpenDevice::setLateEndBit(bool late)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateEnd = late;
}

void SimCanOpenDevice::setAbortAtSegment(int segment, quint32 code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abortSegment = segment;
    m_abortSegmentCode = code;
}

// Counts the segment and tells the handler whether to stop there. With the code 0 the segment
// simply gets no answer and the transfer stays open; any other code aborts it. The count starts
// again with each transfer, so the fault returns in the next one.
bool SimCanOpenDevice::abortThisSegment(QVector<CanFrameRecord> &out)
{
    ++m_segmentCount;
    if (m_abortSegment <= 0 || m_segmentCount != m_abortSegment)
        return false;
    if (m_abortSegmentCode != 0)
        abort(m_index, m_sub, m_abortSegmentCode, out);
    return true;
}

void SimCanOpenDevice::setLssStoreRefused(bool refused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lssRefuseStore = refused;
}

void SimCanOpenDevice::setLssIdentity(quint32 vendor, quint32 product, quint32 revision, quint32 serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity[0] = vendor;
    m_identity[1] = product;
    m_identity[2] = revision;
    m_identity[3] = serial;
}

void SimCanOpenDevice::setLssConfigureRefused(bool refused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lssRefuseConfigure = refused;
}

void SimCanOpenDevice::setLssAppliesOnReset(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lssOnReset = on;
}

void SimCanOpenDevice::setBitRate(int bitRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bitRate = bitRate;
}

int SimCanOpenDevice::bitRate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bitRate;
}

CanFrameRecord SimCanOpenDevice::powerCycle()
{
    // The boot-up frame goes back to the caller to be sent, whatever setBootsOnReset() says.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queued.clear();
    return reset();
}

CanFrameRecord SimCanOpenDevice::reset()
{
    // The caller holds the lock. A transfer in progress is forgotten without an abort frame.
    m_transfer = None;
    m_nmt = PreOperational;
    // Pending LSS settings take effect only when they were stored before the reset.
    if (m_lssOnReset && m_lssStored) {
        // FFh, which handleLss() accepts as a node ID, falls outside this range and leaves the
        // current one in place.
        if (m_lssNodeId >= 1 && m_lssNodeId <= 127)
            m_nodeId = m_lssNodeId;
        // CiA 305 bit timing table; index 5 stands for 100 kbit/s here.
        static const int rates[] = {1000000, 800000, 500000, 250000, 125000, 100000, 50000, 20000, 10000};
        if (m_lssBitTiming >= 0 && m_lssBitTiming <= 8)
            m_bitRate = rates[m_lssBitTiming];
    }
    // The hook runs after the new node ID is in place, so it sees the ID that the boot-up frame
    // below carries.
    if (m_resetHook) {
        Table table(*this);
        m_resetHook(table);
    }
    const quint8 boot[1] = {0};
    return makeFrame(0x700u + m_nodeId, boot, 1);
}

bool SimCanOpenDevice::lssConfigurationMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lssConfig;
}

quint8 SimCanOpenDevice::lssPendingNodeId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lssNodeId;
}

int SimCanOpenDevice::lssBitTimingIndex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lssBitTiming;
}

bool SimCanOpenDevice::lssStored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lssStored;
}

SimCanOpenDevice::NmtState SimCanOpenDevice::nmtState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nmt;
}

int SimCanOpenDevice::downloadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downloads;
}

void SimCanOpenDevice::setWriteHook(WriteHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeHook = std::move(hook);
}

void SimCanOpenDevice::setReadHook(ReadHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readHook = std::move(hook);
}

void SimCanOpenDevice::setResetHook(ResetHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resetHook = std::move(hook);
}

void SimCanOpenDevice::withTable(const std::function<void(Table &)> &fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Table table(*this);
    fn(table);
}

QStringList SimCanOpenDevice::accessRecord() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record;
}

void SimCanOpenDevice::clearAccessRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_record.clear();
}

void SimCanOpenDevice::record(const QString &entry)
{
    // Bounded: a long polling test must not grow it without end.
    if (m_record.size() >= 100000)
        m_record.removeFirst();
    m_record.append(entry);
}

CanFrameRecord SimCanOpenDevice::emergencyFrame(quint16 code, quint8 errorRegister, const QByteArray &data) const
{
    // The code goes low byte first: 3210h is sent as 10 32. At most five data bytes follow the
    // error register, and the rest stay 0.
    quint8 bytes[8] = {quint8(code & 0xFF), quint8(code >> 8), errorRegister, 0, 0, 0, 0, 0};
    for (int i = 0; i < data.size() && i < 5; ++i)
        bytes[3 + i] = quint8(data.at(i));
    // nodeId() takes the lock, so this must not be called from a hook.
    return makeFrame(0x80u + nodeId(), bytes, 8);
}

void SimCanOpenDevice::stepValue(Object &o)
{
    // Adds the step modulo the object's width: FFh plus 1 in one byte becomes 00h, and a negative
    // step counts down. Uploads call this for values of one to four bytes, so the shifts stay
    // within 32 bits.
    quint32 v = 0;
    for (int i = 0; i < o.value.size(); ++i)
        v |= quint32(quint8(o.value.at(i))) << (8 * i);
    v += quint32(o.uploadStep);
    for (int i = 0; i < o.value.size(); ++i)
        o.value[i] = char((v >> (8 * i)) & 0xFF);
}

const SimCanOpenDevice::Object *SimCanOpenDevice::find(quint16 index, quint8 sub) const
{
    // The pointer leads into the table itself, so it is good only while the lock is held and the
    // table keeps its entries.
    auto it = m_objects.constFind(qMakePair(index, sub));
    return it == m_objects.constEnd() ? nullptr : &it.value();
}

namespace {
// The ASCII adapter's rate codes: rates that share a code are one rate to
// the bus.
int rateCode(int bitRate)
{
    // Takes the first floor the rate reaches: 500000 gives 6, 100000 gives 3, and both 20000 and
    // 10000 end at 1 and so count as equal.
    static const int floors[] = {1000000, 800000, 500000, 250000, 125000, 100000, 50000};
    for (int i = 0; i < 7; ++i)
        if (bitRate >= floors[i])
            return 8 - i;
    return 1;
}
} // namespace

void SimCanOpenDevice::handle(const CanFrameRecord &in, QVector<CanFrameRecord> &out, int busBitRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_silent || (in.flags & (CanFrame::FlagRemote | CanFrame::FlagExtended)))
        return;
    // A device at another rate hears nothing. When either rate is unknown (0), the frame is let
    // through.
    if (m_bitRate > 0 && busBitRate > 0 && rateCode(m_bitRate) != rateCode(busBitRate))
        return;
    // out may already hold the answers of other devices; suppression cuts back to this mark and
    // leaves those alone.
    const int before = out.size();
    m_queued.clear();
    m_suppress = false;
    // The node ID is compared as it stands now, so after a reset that applied a new ID the device
    // listens at the new address. An SDO request of fewer than 8 bytes is ignored.
    if (in.id == 0)
        handleNmt(in, out);
    else if (in.id == 0x7E5)
        handleLss(in, out);
    else if (in.id == 0x600u + m_nodeId && in.length == 8)
        handleSdo(in, out);
    if (m_suppress)
        out.resize(before);
    // Queued frames follow the direct answer, so a client sees its write confirmed before a frame
    // that the write set off.
    out += m_queued;
    m_queued.clear();
    m_suppress = false;
}

void SimCanOpenDevice::handleNmt(const CanFrameRecord &in, QVector<CanFrameRecord> &out)
{
    // Node 0 addresses all nodes.
    if (in.length < 2 || (in.data[1] != 0 && in.data[1] != m_nodeId))
        return;
    record(QStringLiteral("nmt ") + hexUpper(in.data[0], 2) + QLatin1Char('h'));
    switch (in.data[0]) {
    case 0x01:
        m_nmt = Operational;
        break;
    case 0x02:
        m_nmt = Stopped;
        break;
    case 0x80:
        m_nmt = PreOperational;
        break;
    case 0x81:
    case 0x82: {
        // The reset is carried out in either case; m_bootsOnReset decides only whether the boot-up
        // frame is sent.
        const CanFrameRecord boot = reset();
        if (m_bootsOnReset)
            out.append(boot);
        break;
    }
    default:
        break;
    }
}

void SimCanOpenDevice::handleLss(const CanFrameRecord &in, QVector<CanFrameRecord> &out)
{
    const quint8 cs = in.data[0];
    auto answer = [&](quint8 a, quint8 b) {
        const quint8 bytes[8] = {a, b, 0, 0, 0, 0, 0, 0};
        out.append(makeFrame(0x7E4, bytes, 8));
    };
    if (cs == 0x04) {
        // Global switch: 1 enters configuration mode and any other value leaves it. This service
        // has no answer.
        m_lssConfig = in.data[1] == 1;
        return;
    }
    if (cs >= 0x40 && cs <= 0x43) {
        // Selective switch as CiA 305 has it: vendor, product, revision and
        // serial number in this order, each matching; the serial number
        // completes the address and is confirmed with 44h. Anything else
        // starts the address again.
        const int step = cs - 0x40;
        // The step must equal the number of parts matched so far: 40h needs 0, 41h needs 1. A
        // repeated 40h therefore fails too, as the count is already 1, and sets it back to 0.
        const bool match = le32(in.data + 1) == m_identity[step] && m_lssAddressed == step;
        m_lssAddressed = match ? step + 1 : 0;
        if (match && step == 3) {
            m_lssAddressed = 0;
            m_lssConfig = true;
            answer(0x44, 0);
        }
        return;
    }
    // Outside configuration mode the services below get no answer at all, not an error.
    if (!m_lssConfig)
        return;
    if (cs == 0x11) {
        const quint8 id = in.data[1];
        // FFh stands for an unconfigured node. A valid ID is only pending here; the device keeps
        // answering at its old address.
        const bool valid = !m_lssRefuseConfigure && ((id >= 1 && id <= 127) || id == 0xFF);
        if (valid)
            m_lssNodeId = id;
        answer(0x11, valid ? 0 : 1);
    } else if (cs == 0x13) {
        // Only the standard table (selector 0) with its indexes 0 to 8 is accepted, which keeps
        // the lookup in reset() within its array.
        const bool valid = in.data[1] == 0 && in.data[2] <= 8;
        if (valid)
            m_lssBitTiming = in.data[2];
        answer(0x13, valid ? 0 : 1);
    } else if (cs == 0x17) {
        // Error 2: storage media access error.
        m_lssStored = !m_lssRefuseStore;
        answer(0x17, m_lssRefuseStore ? 2 : 0);
    }
}

void SimCanOpenDevice::sdoAnswer(const quint8 (&bytes)[8], QVector<CanFrameRecord> &out)
{
    out.append(makeFrame(0x580u + m_nodeId, bytes, 8));
}

void SimCanOpenDevice::abort(quint16 index, quint8 sub, quint32 code, QVector<CanFrameRecord> &out)
{
    // An abort always ends the transfer, so the next segment is refused as an unknown command.
    m_transfer = None;
    // Index and code go low byte first: code 05040003h is sent as 03 00 04 05.
    const quint8 bytes[8] = {0x80,
                             quint8(index & 0xFF),
                             quint8(index >> 8),
                             sub,
                             quint8(code & 0xFF),
                             quint8((code >> 8) & 0xFF),
                             quint8((code >> 16) & 0xFF),
                             quint8((code >> 24) & 0xFF)};
    sdoAnswer(bytes, out);
}

// On false the abort frame is already in out, and the caller must return without adding a
// confirmation. The checks are made again here because a segmented or block transfer spans several
// frames, during which the object may have been changed.
bool SimCanOpenDevice::storeValue(quint16 index, quint8 sub, const QByteArray &value, QVector<CanFrameRecord> &out)
{
    auto it = m_objects.find(qMakePair(index, sub));
    if (it == m_objects.end()) {
        abort(index, sub, AbortNoObject, out);
        return false;
    }
    if (it->abort) {
        abort(index, sub, it->abort, out);
        return false;
    }
    if (!it->writable) {
        abort(index, sub, AbortReadOnly, out);
        return false;
    }
    it->value = value;
    // Refused writes are neither counted nor recorded.
    ++m_downloads;
    qint64 number = 0;
    record(QStringLiteral("write %1 = %2")
               .arg(objectName(index, sub),
                    numberOf(value, it->isSigned, number) ? QString::number(number)
                                                          : QStringLiteral("<%1 bytes>").arg(value.size())));
    // The hook sees the new value in the table and may replace it. The caller adds the
    // confirmation afterwards, so suppressAnswer() called here covers that too.
    if (m_writeHook) {
        Table table(*this);
        m_writeHook(table, index, sub);
    }
    return true;
}

void SimCanOpenDevice::handleSdo(const CanFrameRecord &in, QVector<CanFrameRecord> &out)
{
    const quint8 c = in.data[0];
    // Low byte first: 41 60 is index 6041h.
    const quint16 index = quint16(in.data[1] | (in.data[2] << 8));
    const quint8 sub = in.data[3];

    // Inside a block download every frame is a segment.
    if (m_transfer == BlockDownload) {
        // This comes before the command is decoded, because the first byte here is a sequence
        // number with the end flag in bit 7, and its bits could pass for a command.
        const int seq = c & 0x7F;
        if (seq != m_blockSeq + 1) {
            abort(m_index, m_sub, 0x05040003, out); // invalid sequence number
            return;
        }
        if (abortThisSegment(out))
            return;
        m_blockSeq = seq;
        // All seven bytes are kept, padding included; the end frame says how many to cut off.
        m_buffer.append(reinterpret_cast<const char *>(in.data + 1), 7);
        if ((c & 0x80) || seq == m_blockSegments) {
            int acked = seq;
            if (m_shortAck > 0 && m_shortAck < seq) {
                // The segments after the acknowledged ones are dropped.
                acked = m_shortAck;
                m_shortAck = 0;
                // With 10 segments received and 4 acknowledged, 6 times 7 = 42 bytes are dropped,
                // and the client sends that data again in the next block. The segment count goes
                // back by 6 as well, so data sent again keeps its segment number for
                // setAbortAtSegment().
                m_buffer.chop((seq - acked) * 7);
                m_segmentCount -= seq - acked;
            }
            const quint8 bytes[8] = {0xA2, quint8(acked), quint8(m_blockSegments), 0, 0, 0, 0, 0};
            sdoAnswer(bytes, out);
            // Numbering restarts at 1 in the next block.
            m_blockSeq = 0;
            // If the final segment was among those dropped, the transfer stays open for it to come
            // again.
            if ((c & 0x80) && acked == seq)
                m_transfer = BlockEnd;
        }
        return;
    }

    // The top three bits name the client's command.
    const int ccs = c >> 5;
    switch (ccs) {
    case 1: { // initiate download
        const Object *o = find(index, sub);
        if (!o) {
            abort(index, sub, AbortNoObject, out);
            return;
        }
        // A configured abort code goes before the read-only check, so a read-only object can still
        // report another code.
        if (o->abort) {
            abort(index, sub, o->abort, out);
            return;
        }
        if (!o->writable) {
            abort(index, sub, AbortReadOnly, out);
            return;
        }
        const bool expedited = c & 0x02;
        const bool sized = c & 0x01;
        if (expedited) {
            // Bits 2 and 3 count the unused bytes: 2Bh has 2 of them and carries a 2-byte value.
            // Without the size bit all four bytes are data.
            const int n = sized ? (c >> 2) & 3 : 0;
            const QByteArray value(reinterpret_cast<const char *>(in.data + 4), 4 - n);
            // The length must match an object of one to four bytes. An empty or longer object
            // takes any length.
            if (!o->value.isEmpty() && o->value.size() <= 4 && value.size() != o->value.size()) {
                abort(index, sub, AbortLength, out);
                return;
            }
            if (!storeValue(index, sub, value, out))
                return;
        } else {
            // The bytes gather in m_buffer, and the object keeps its old value until the last
            // segment has passed the size check.
            m_transfer = Download;
            m_segmentCount = 0;
            m_index = index;
            m_sub = sub;
            m_size = le32(in.data + 4);
            m_buffer.clear();
            m_toggle = 0;
        }
        const quint8 bytes[8] = {0x60, in.data[1], in.data[2], sub, 0, 0, 0, 0};
        sdoAnswer(bytes, out);
        return;
    }
    case 0: { // download segment
        if (m_transfer != Download) {
            abort(index, sub, AbortUnknownCommand, out);
            return;
        }
        const int t = (c >> 4) & 1;
        // The bit starts at 0 and flips with each accepted segment, which shows up a lost or
        // repeated one.
        if (t != m_toggle) {
            abort(m_index, m_sub, AbortToggle, out);
            return;
        }
        if (abortThisSegment(out))
            return;
        // Ten bytes come as 7 under 00h and 3 under 19h: toggle 1, 4 unused bytes and the end bit.
        const int n = (c >> 1) & 7;
        m_buffer.append(reinterpret_cast<const char *>(in.data + 1), 7 - n);
        // Built before the toggle flips, since the answer repeats the bit of the request.
        const quint8 bytes[8] = {quint8(0x20 | (t << 4)), 0, 0, 0, 0, 0, 0, 0};
        m_toggle ^= 1;
        if (c & 0x01) {
            m_transfer = None;
            if (quint32(m_buffer.size()) != m_size) {
                abort(m_index, m_sub, AbortLength, out);
                return;
            }
            if (!storeValue(m_index, m_sub, m_buffer, out))
                return;
        }
        sdoAnswer(bytes, out);
        return;
    }
    case 2: { // initiate upload
        // Runs before the lookup, so a value the hook sets is the one this read returns.
        if (m_readHook) {
            Table table(*this);
            m_readHook(table, index, sub);
        }
        const Object *o = find(index, sub);
        if (!o) {
            abort(index, sub, AbortNoObject, out);
            return;
        }
        if (o->abort) {
            abort(index, sub, o->abort, out);
            return;
        }
        // The request goes unrecorded, though the read hook has already run.
        if (o->readUnanswered)
            return;
        record(QStringLiteral("read ") + objectName(index, sub));
        const QByteArray &v = o->value;
        if (!v.isEmpty() && v.size() <= 4) {
            // The command holds the number of unused bytes: a 2-byte value gives 4Bh and four
            // bytes give 43h. 42h leaves the size open.
            quint8 bytes[8] = {quint8(m_sizeUnindicated ? 0x42 : (0x43 | ((4 - v.size()) << 2))),
                               in.data[1],
                               in.data[2],
                               sub,
                               0,
                               0,
                               0,
                               0};
            for (int i = 0; i < v.size(); ++i)
                bytes[4 + i] = quint8(v.at(i));
            sdoAnswer(bytes, out);
            // Stepped after the answer is built, so the first read returns the starting value and
            // the next one the stepped value.
            if (o->uploadStep)
                stepValue(m_objects[qMakePair(index, sub)]);
            return;
        }
        // Values longer than four bytes, and empty ones, are sent in segments.
        m_transfer = Upload;
        m_segmentCount = 0;
        m_lateEndPending = false;
        m_index = index;
        m_sub = sub;
        // The value is taken as it is now, so a change during the upload does not mix old and new
        // bytes.
        m_buffer = v;
        m_offset = 0;
        m_toggle = 0;
        const quint32 size = m_segmentedSizeUnindicated ? 0 : quint32(v.size());
        const quint8 bytes[8] = {quint8(m_segmentedSizeUnindicated ? 0x40 : 0x41),
                                 in.data[1],
                                 in.data[2],
                                 sub,
                                 quint8(size),
                                 quint8(size >> 8),
                                 quint8(size >> 16),
                                 quint8(size >> 24)};
        sdoAnswer(bytes, out);
        return;
    }
    case 3: { // upload segment
        if (m_transfer != Upload) {
            abort(index, sub, AbortUnknownCommand, out);
            return;
        }
        const int t = (c >> 4) & 1;
        if (t != m_toggle) {
            abort(m_index, m_sub, AbortToggle, out);
            return;
        }
        if (abortThisSegment(out))
            return;
        const QByteArray part = m_buffer.mid(m_offset, 7);
        m_offset += part.size();
        bool last = m_offset >= m_buffer.size();
        // Only the bit sent is wrong; m_toggle keeps the right count, so the client's next request
        // is still judged correctly.
        const int sentToggle = m_toggleFault || m_segmentCount == m_toggleFaultSegment ? t ^ 1 : t;
        // Ten bytes go out as 7 under 00h and 3 under 19h, which has 4 unused. An empty value is
        // one segment, 0Fh.
        int unused = last ? 7 - part.size() : 0;
        if (last && m_lateEnd && !m_lateEndPending) {
            // The data without the end bit; an empty segment ends it.
            m_lateEndPending = true;
            // The transfer stays open for one more request, which finds no data left and gets the
            // empty segment.
            last = false;
        } else if (m_lateEndPending) {
            unused = 7;
        }
        quint8 bytes[8] = {quint8((sentToggle << 4) | (unused << 1) | (last ? 1 : 0)), 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < part.size(); ++i)
            bytes[1 + i] = quint8(part.at(i));
        m_toggle ^= 1;
        if (last)
            m_transfer = None;
        sdoAnswer(bytes, out);
        return;
    }
    case 6: { // block download
        // Bit 0 tells the start of a block download (0) from its end (1).
        if ((c & 0x01) == 0) {
            const Object *o = find(index, sub);
            if (!o || o->abort || !o->writable) {
                // The reasons keep the order of a normal download: missing, configured code,
                // read-only.
                abort(index, sub, !o ? AbortNoObject : o->abort ? o->abort : quint32(AbortReadOnly), out);
                return;
            }
            m_transfer = BlockDownload;
            m_segmentCount = 0;
            m_index = index;
            m_sub = sub;
            m_size = le32(in.data + 4);
            m_buffer.clear();
            m_blockSeq = 0;
            // Rounds up to whole segments: 20 bytes need 3 and 1000 need 143, which is limited to
            // 127 a block. A size of 0 still gets one segment.
            const int needed = int((m_size + 6) / 7);
            m_blockSegments = m_blockSize > 0 ? m_blockSize : qBound(1, needed, 127);
            // Such an object refuses a configured block size that differs from the one its data
            // calls for.
            if (o->fitBlocksOnly && m_blockSegments != qBound(1, needed, 127)) {
                abort(index, sub, 0x05040002, out); // invalid block size
                return;
            }
            const quint8 bytes[8] = {quint8(m_blockCrc ? 0xA4 : 0xA0), in.data[1], in.data[2], sub,
                                     quint8(m_blockSegments),          0,          0,          0};
            sdoAnswer(bytes, out);
            return;
        }
        // The end is accepted only after a final segment that was acknowledged in full.
        if (m_transfer != BlockEnd) {
            abort(index, sub, AbortUnknownCommand, out);
            return;
        }
        m_transfer = None;
        // The number of padding bytes in the last segment: 20 bytes fill 3 segments of 7, so the
        // client sends C5h and 1 byte is cut off.
        const int n = (c >> 2) & 7;
        m_buffer.chop(n);
        if (quint32(m_buffer.size()) != m_size) {
            abort(m_index, m_sub, AbortLength, out);
            return;
        }
        if (!storeValue(m_index, m_sub, m_buffer, out))
            return;
        const quint8 bytes[8] = {0xA1, 0, 0, 0, 0, 0, 0, 0};
        sdoAnswer(bytes, out);
        return;
    }
    case 4: // abort from the client
        // An abort from the client gets no answer. Bytes left in m_buffer do no harm, as the start
        // of a transfer replaces them.
        m_transfer = None;
        return;
    // Block upload, command 5, ends here too.
    default:
        abort(index, sub, AbortUnknownCommand, out);
        return;
    }
}

// --- the bus ------------------------------------------------------------------------

void SimCanOpenBus::addDevice(std::shared_ptr<SimCanOpenDevice> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back(std::move(device));
}

void SimCanOpenBus::transmit(const CanFrameRecord &frame)
{
    AsciiCanAdapterServer *server = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.emplace_back(false, frame);
        // The pointer is copied so that sendFrame() runs without the bus lock, which handle()
        // needs when the server calls in. With no server attached the frame is only logged.
        server = m_server;
    }
    if (server)
        server->sendFrame(frame);
}

void SimCanOpenBus::attach(AsciiCanAdapterServer &server)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The server is not owned. The handler below captures this bus as well, so both must live
        // as long as frames can arrive.
        m_server = &server;
    }
    AsciiCanAdapterServer *s = &server;
    server.setFrameHandler([this, s](int connection, const CanFrameRecord &in, QVector<CanFrameRecord> &out) {
        out += handle(in, adapterBitRate(s->channelBitRateCode(connection)));
    });
}

int SimCanOpenBus::adapterBitRate(int code)
{
    static const int rates[] = {20000, 50000, 100000, 125000, 250000, 500000, 800000, 1000000};
    // Code 6 is 500000. An unknown code gives 0, with which devices skip the rate check.
    return code >= 1 && code <= 8 ? rates[code - 1] : 0;
}

void SimCanOpenBus::powerCycle(SimCanOpenDevice &device)
{
    // The device's lock is already released when the boot-up frame is sent.
    transmit(device.powerCycle());
}

QVector<CanFrameRecord> SimCanOpenBus::handle(const CanFrameRecord &in, int busBitRate)
{
    std::vector<std::shared_ptr<SimCanOpenDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Devices are called from this copy without the bus lock, so a hook may use the bus, and a
        // device added meanwhile hears the next frame.
        devices = m_devices;
        m_log.emplace_back(true, in);
    }
    QVector<CanFrameRecord> out;
    for (const auto &d : devices)
        d->handle(in, out, busBitRate);
    // Answers are logged after the last device has run, in the order the devices were added;
    // frames sent meanwhile stand before them.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const CanFrameRecord &f : out)
        m_log.emplace_back(false, f);
    return out;
}

QStringList SimCanOpenBus::log() const
{
    std::vector<std::pair<bool, CanFrameRecord>> frames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock and turned into text outside it, so a long log does not hold up
        // the traffic.
        frames = m_log;
    }
    QStringList lines;
    lines.reserve(int(frames.size()));
    for (const auto &f : frames)
        lines.append((f.first ? QStringLiteral("> ") : QStringLiteral("< ")) + frameText(f.second));
    return lines;
}

void SimCanOpenBus::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

QString SimCanOpenBus::frameText(const CanFrameRecord &frame)
{
    QStringList bytes;
    for (int i = 0; i < frame.length && i < 8; ++i)
        bytes.append(QStringLiteral("%1").arg(frame.data[i], 2, 16, QLatin1Char('0')).toUpper());
    // Gives for example "603h,4,40 41 60 00".
    return QStringLiteral("%1h,%2,").arg(QString::number(frame.id, 16).toUpper()).arg(frame.length)
        + bytes.join(QLatin1Char(' '));
}

CanFrameRecord SimCanOpenBus::frame(const QString &text)
{
    QByteArray bytes;
    CanFrameRecord r;
    // Text that cannot be read as a frame gives the record as it was first made, with no error
    // reported.
    if (canFrameFromText(text, bytes))
        canFrameBytesToRecord(bytes, r);
    return r;
}
