// USB HID device link: one worker per queue id writes the records of its
// transmit queue as output reports and turns input reports into receive
// records, through hidapi.
#include <algorithm>
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/hidreport.h"
#include "serialterm/core/svcorefn.h"

using namespace sio;

namespace {

// The report lengths of an open device, from the report descriptor of its
// hidraw node; a full-speed 64-byte report when that cannot be read.
hid::ReportLengths deviceReportLengths(hid_device *dev)
{
    // 64 data bytes and the report id byte, which both lengths include.
    hid::ReportLengths fallback{65, 65, 0};
    // hidapi owns this structure, so it must not be freed here.
    const hid_device_info *info = hid_get_device_info(dev);
    if (!info || !info->path)
        return fallback;
    const int fd = ::open(info->path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fallback;
    int size = 0;
    hidraw_report_descriptor desc{};
    hid::ReportLengths lengths = fallback;
    // The size is asked for first because HIDIOCGRDESC takes from desc.size how many bytes to
    // copy; the upper bound keeps that within desc.value.
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        desc.size = uint32_t(size);
        if (ioctl(fd, HIDIOCGRDESC, &desc) == 0)
            lengths = hid::reportLengths(desc.value, desc.size);
    }
    ::close(fd);
    return lengths;
}

void hidWorker(HidDeviceEntry &h)
{
    CoreLibrary &lib = core();
    const int16_t queueId = int16_t(h.queueId);
    const bool hasTxQueue = queueId >= 0 && queueId < kTransmitQueues;
    auto *dev = static_cast<hid_device *>(h.device);
    hid_set_nonblocking(dev, 1);
    const int reportSize = std::min(h.reportSize, 4095);
    // Kept within the 4096-byte buffer, and at least 1 when the device has no input length.
    const int readLength = std::clamp(h.inputReportLength, 1, 4096);
    std::vector<uint8_t> in(4096);
    runLinkLoop(
        h.worker.stopFlag,
        [&] {
            bool error = false;
            bool idle = true;
            if (hasTxQueue && lib.tx.words(queueId) > 0) {
                // Held from the look at the front record to its removal, because front points into
                // the queue. Code that needs this lock waits while the reports are sent.
                std::lock_guard<std::mutex> g(lib.tx.lock());
                if (const TransmitRecord *front = lib.tx.frontLocked(queueId)) {
                    std::vector<uint8_t> bytes(front->size());
                    for (size_t i = 0; i < front->size(); ++i)
                        bytes[i] = uint8_t((*front)[i] & 0xFF);
                    const auto reports = hid::outputReports(h.reportId, reportSize, bytes);
                    // One accepted report is enough to count as written, and so is an empty list.
                    // The record is removed either way, so a refused one makes the turn fail and
                    // is not tried again.
                    bool written = reports.empty();
                    for (const auto &r : reports) {
                        if (hid_write(dev, r.data(), r.size()) > 0)
                            written = true;
                    }
                    if (!written)
                        error = true;
                    lib.tx.popFrontLocked(queueId);
                    idle = false;
                }
            }
            // Reads at most one input report per turn and waits up to 1 ms for it, so output
            // queued meanwhile is not held up for long.
            const int n = hid_read_timeout(dev, in.data(), size_t(readLength), 1);
            if (n < 0) {
                error = true;
            } else if (n > 0) {
                ReceiveRecord rec;
                rec.queueId = queueId;
                lib.time.now(&rec.time);
                rec.data = hid::inputData(in.data(), n, h.inputReportLength, h.stripMode == 1);
                lib.rx.append(std::move(rec));
                idle = false;
            }
            // An error outranks traffic: a turn that sent a record but failed to read still counts
            // as Failed.
            return error ? LinkTurn::Failed : idle ? LinkTurn::Idle : LinkTurn::Busy;
        },
        [&] { appendLinkError(lib, queueId); });
    lib.rx.erase();
    // Records still queued are dropped, so a later link on this id does not send them.
    if (hasTxQueue)
        lib.tx.erase(queueId);
    hid_close(dev);
    h.device = nullptr;
}

} // namespace

extern "C" {

int libInitHidDevice(int queueId, int priority, int reportId, int reportSize, int stripMode, int vid, int pid,
                     const char *devicePath)
{
    const int16_t q = int16_t(queueId);
    if (q < 0 || q >= kTransmitQueues)
        return SIO_BAD_PORT;
    HidDeviceEntry &h = core().hids[q];
    // The old worker reads this entry, so it is stopped before the fields change.
    libCloseHidDevice(q);
    h.queueId = q;
    h.reportId = uint8_t(reportId);
    h.reportSize = int16_t(reportSize);
    h.stripMode = int16_t(stripMode);
    const uint16_t v = uint16_t(vid);
    const uint16_t p = uint16_t(pid);
    hid_device *dev = nullptr;
    // Both ids must be nonzero to open by id, and the null serial number accepts the first match.
    // Such a pair wins over the path, which is not tried if that open fails.
    if (v != 0 && p != 0)
        dev = hid_open(v, p, nullptr);
    else if (devicePath)
        dev = hid_open_path(devicePath);
    if (!dev)
        return SIO_NOT_OPENED;
    const hid::ReportLengths lengths = deviceReportLengths(dev);
    h.inputReportLength = lengths.input;
    h.outputReportLength = lengths.output;
    // Without a size from the caller, the device's own output length is used less the id byte: 65
    // gives 64.
    if (h.reportSize <= 0)
        h.reportSize = lengths.output - 1;
    h.device = dev;
    h.worker.stopFlag = false;
    HidDeviceEntry *hp = &h;
    if (!h.worker.start([hp] { hidWorker(*hp); }, int16_t(priority),
                        [hp] { appendLinkError(core(), int16_t(hp->queueId)); })) {
        hid_close(dev);
        h.device = nullptr;
        return SIO_BAD_PORT;
    }
    return 0;
}

int libCloseHidDevice(int queueId)
{
    const int16_t q = int16_t(queueId);
    if (q < 0 || q >= kTransmitQueues)
        return 1;
    HidDeviceEntry &h = core().hids[q];
    int result = 1;
    // No wake-up is passed to stop, since the worker's read waits at most 1 ms.
    if (h.worker.running())
        result = h.worker.stop(nullptr, nullptr) ? 1 : 0;
    if (h.device) {
        hid_close(static_cast<hid_device *>(h.device));
        h.device = nullptr;
    }
    return result;
}

} // extern "C"
