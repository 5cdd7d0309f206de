/*
 * Connects the HID seam to hidapi. The backend opens a device and returns it as an owning object,
 * whose destructor closes it; opening and closing share one process-wide lock. Reads and writes go
 * straight to hidapi without that lock, so a waiting read does not hold up other drivers.
 */
#include "can/drivers/hid/torkhidbackend.h"

#include <hidapi.h>

#include <mutex>

namespace {

// hidapi's enumeration and its global state are not thread-safe; every
// driver of the process opens and closes through this one lock.
std::mutex &openCloseLock()
{
    static std::mutex lock;
    return lock;
}

class HidapiDevice : public TorkHidDevice
{
public:
    explicit HidapiDevice(hid_device *device) : m_device(device) {}
    ~HidapiDevice() override
    {
        // The mutex is not recursive: a device must not be destroyed by code that already holds
        // this lock.
        std::lock_guard<std::mutex> lock(openCloseLock());
        hid_close(m_device);
    }

    int write(const unsigned char *data, std::size_t length) override { return hid_write(m_device, data, length); }
    int readTimeout(unsigned char *data, std::size_t length, int milliseconds) override
    {
        return hid_read_timeout(m_device, data, length, milliseconds);
    }
    int setNonBlocking(int nonBlocking) override { return hid_set_nonblocking(m_device, nonBlocking); }
    QString errorText() override
    {
        const wchar_t *text = hid_error(m_device);
        return text ? QString::fromWCharArray(text) : QString();
    }

private:
    hid_device *m_device;
};

class HidapiBackend : public TorkHidBackend
{
public:
    std::unique_ptr<TorkHidDevice> open(unsigned short vendorId, unsigned short productId) override
    {
        std::lock_guard<std::mutex> lock(openCloseLock());
        // The flag is set only after success, so a failed hid_init() is tried again at the next
        // open.
        if (!m_initialised) {
            if (hid_init() != 0)
                return nullptr;
            m_initialised = true;
        }
        hid_device *device = hid_open(vendorId, productId, nullptr);
        if (!device)
            return nullptr;
        return std::make_unique<HidapiDevice>(device);
    }

private:
    bool m_initialised = false; // guarded by openCloseLock()
};

} // namespace

TorkHidBackend &hidBackendSystem()
{
    // Created at the first call and shared by all callers.
    static HidapiBackend backend;
    return backend;
}
