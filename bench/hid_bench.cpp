// Throughput of the HID report layer with a device that answers at once:
// what the transport itself costs per report, apart from USB.
#include "can/drivers/hid/torkhidreporttransport.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Takes every report; every read returns the same full input report.
class InstantDevice : public TorkHidDevice
{
public:
    explicit InstantDevice(const QByteArray &payload)
    {
        std::memset(m_report, 0, sizeof m_report);
        m_report[1] = 0x01;
        m_report[2] = quint8(payload.size());
        std::memcpy(m_report + 3, payload.constData(), size_t(payload.size()));
    }
    int write(const unsigned char *, std::size_t length) override { return int(length); }
    int readTimeout(unsigned char *data, std::size_t length, int) override
    {
        const std::size_t n = length < sizeof m_report ? length : sizeof m_report;
        std::memcpy(data, m_report, n);
        return int(n);
    }
    int setNonBlocking(int) override { return 0; }
    QString errorText() override { return QString(); }

private:
    unsigned char m_report[65];
};

// Ten standard frames with eight data bytes: one flush of the Quendal.
QByteArray tenFrames()
{
    QByteArray text;
    for (int i = 0; i < 10; ++i)
        text += "t18180102030405060708\r";
    return text;
}

void BM_WriteTenFrames(benchmark::State &state)
{
    TorkHidReportTransport t(TorkHidReportTransport::Variant{0x00, true}, nullptr);
    t.setDevice(std::make_unique<InstantDevice>(QByteArray("z\r")));
    const QByteArray message = tenFrames();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.hidWriteReports(message));
    state.SetItemsProcessed(state.iterations() * 10);
    state.SetBytesProcessed(state.iterations() * message.size());
}
BENCHMARK(BM_WriteTenFrames);

void BM_ReaderPass(benchmark::State &state)
{
    // Two frame lines and an XON in one 62-byte report.
    QByteArray payload = "t18180102030405060708AB\rt18180102030405060708AB\r\x11";
    payload += QByteArray(62 - payload.size(), 'z');
    TorkHidReportTransport t(TorkHidReportTransport::Variant{0x00, state.range(0) != 0}, nullptr);
    t.setDevice(std::make_unique<InstantDevice>(payload));
    for (auto _ : state) {
        t.readerPass();
        t.withReceiveText([](QString &text) { text.clear(); });
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 62);
}
BENCHMARK(BM_ReaderPass)->Arg(0)->Arg(1)->ArgName("sevenBitOnly");

} // namespace

BENCHMARK_MAIN();
