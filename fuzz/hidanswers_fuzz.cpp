// What the HID CAN adapters (Quarra, Ferrovo) answer: input reports as the
// device returns them, through the report layer both drivers share, and the
// version texts of the Quarra adapter through its version helpers. The
// first byte picks the variant; then each report is a length byte (0xFF: the
// device is gone) and that many bytes. Every report gives at most its
// payload; the seven-bit variant passes only 0x01..0x7F; a BEL raises the
// command-error flag; a lost device is marked lost.
#include "fuzz/fuzzsupport.h"

#include "can/drivers/hid/torkcandriverquarra.h"
#include "can/drivers/hid/torkhidbackend.h"
#include "can/drivers/hid/torkhidreporttransport.h"

#include <QWaitCondition>

#include <cstring>
#include <deque>
#include <vector>

namespace {

// A device whose reads return the queued reports, one per read.
class ScriptedDevice : public TorkHidDevice
{
public:
    std::deque<std::vector<uint8_t>> reports; // empty vector with lost = a gone device
    std::deque<bool> lost;

    int write(const unsigned char *, std::size_t length) override { return int(length); }
    int readTimeout(unsigned char *data, std::size_t length, int) override
    {
        if (reports.empty())
            return 0;
        const std::vector<uint8_t> report = reports.front();
        const bool gone = lost.front();
        reports.pop_front();
        lost.pop_front();
        if (gone)
            return -1;
        // A device may claim more than it was asked for; the transport must
        // not believe it.
        if (!report.empty())
            std::memcpy(data, report.data(), std::min(report.size(), length));
        return int(report.size());
    }
    int setNonBlocking(int) override { return 0; }
    QString errorText() override { return QString(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TorkwinFuzz::ensureGuiApplication();
    TorkHidReportTransport::Variant variant;
    variant.sevenBitOnly = data[0] & 1;
    variant.fill = (data[0] & 2) ? 0x00 : 0x55;
    QWaitCondition wake;
    TorkHidReportTransport transport(variant, &wake);

    auto device = std::make_unique<ScriptedDevice>();
    ScriptedDevice *scripted = device.get();
    for (size_t at = 1; at < size;) {
        const uint8_t length = data[at++];
        const bool gone = length == 0xFF;
        const size_t n = gone ? 0 : std::min<size_t>(length % 70, size - at);
        scripted->reports.emplace_back(data + at, data + at + n);
        scripted->lost.push_back(gone);
        at += n;
    }
    const size_t reports = scripted->reports.size();
    transport.setDevice(std::move(device));
    transport.resetForOpen();

    for (size_t i = 0; i < reports; ++i) {
        const bool gone = scripted->lost.front();
        const std::vector<uint8_t> report = scripted->reports.front();
        QByteArray out;
        const bool got = transport.lockedReadReport(out, 0);
        FUZZ_CHECK(gone ? transport.isLost() : true);
        FUZZ_CHECK(!got || (!out.isEmpty() && out.size() <= TorkHidReportTransport::MaxPayload + 1));
        FUZZ_CHECK(out.size() <= int(report.size()));
        if (variant.sevenBitOnly) {
            for (const char c : out)
                FUZZ_CHECK(uchar(c) >= 0x01 && uchar(c) <= 0x7F);
        }
        transport.setLost(false);
    }

    // The same reports once more through the reader's pass, which turns them
    // into receive text and follows BEL and XON/XOFF.
    auto again = std::make_unique<ScriptedDevice>();
    for (size_t at = 1; at < size;) {
        const uint8_t length = data[at++];
        if (length == 0xFF)
            continue;
        const size_t n = std::min<size_t>(length % 70, size - at);
        again->reports.emplace_back(data + at, data + at + n);
        again->lost.push_back(false);
        at += n;
    }
    const size_t passes = again->reports.size();
    transport.setDevice(std::move(again));
    transport.resetForOpen();
    for (size_t i = 0; i < passes; ++i)
        transport.readerPass();
    QString text;
    transport.withReceiveText([&](QString &received) { text = received; });
    FUZZ_CHECK(!text.contains(QChar(0x07)) && !text.contains(QChar(0x11)) && !text.contains(QChar(0x13)));

    // Version answers of the Quarra adapter, line by line.
    for (const QString &line : text.split(QLatin1Char('\r'))) {
        const QString version = TorkCanDriverQuarra::normalizedVersion(line);
        for (int part = 0; part < 4; ++part)
            (void)TorkCanDriverQuarra::versionPart(version, part);
        (void)TorkCanDriverQuarra::hardwareRevisionPart(line);
        (void)TorkCanDriverQuarra::versionDisplayText(version);
    }
    return 0;
}
