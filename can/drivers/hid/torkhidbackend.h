#pragma once
// The few HID calls the HID CAN adapter drivers make, behind one seam: the
// program uses hidapi (hidBackendSystem()); tests hand a driver a
// simulated adapter instead. The calls keep hidapi's meaning and results.
#include <QString>

#include <cstddef>
#include <memory>

// One open HID device. Destroying it closes the device (hid_close).
class TorkHidDevice
{
public:
    virtual ~TorkHidDevice() = default;
    // hid_write: the bytes written, or -1.
    virtual int write(const unsigned char *data, std::size_t length) = 0;
    // hid_read_timeout: the bytes read (0 when the time-out passed), or -1
    // when the device is gone.
    virtual int readTimeout(unsigned char *data, std::size_t length, int milliseconds) = 0;
    // hid_set_nonblocking: 0 on success, -1 on error.
    virtual int setNonBlocking(int nonBlocking) = 0;
    // hid_error of this device; empty when there is none.
    virtual QString errorText() = 0;
};

class TorkHidBackend
{
public:
    virtual ~TorkHidBackend() = default;
    // hid_open of the first device with these IDs (no serial number); null
    // when there is none.
    virtual std::unique_ptr<TorkHidDevice> open(unsigned short vendorId, unsigned short productId) = 0;
};

// The process-wide hidapi backend.
TorkHidBackend &hidBackendSystem();
