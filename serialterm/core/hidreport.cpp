/*
 * Works out how long a HID device's reports are and converts between plain bytes and reports. The
 * lengths come from a single walk over the report descriptor that adds up field bits per kind and
 * report id. The two conversion functions don't look at a descriptor; they take their lengths as
 * arguments. Nothing is kept between calls.
 */
#include "serialterm/core/hidreport.h"

#include <algorithm>
#include <map>

namespace sio::hid {

ReportLengths reportLengths(const uint8_t *d, size_t size)
{
    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    // Bits per report id, per kind (0 input, 1 output, 2 feature).
    std::map<uint32_t, uint64_t> bits[3];
    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) { // long item: size, tag, data
            if (i + 1 >= size)
                break;
            // Three header bytes plus the data are skipped: a size byte of 5 moves i by 8.
            i += 3 + d[i + 1];
            continue;
        }
        static const int kSizes[4] = {0, 1, 2, 4};
        const int n = kSizes[prefix & 3];
        // A truncated last item ends the walk; the bits summed before it still count.
        if (i + 1 + size_t(n) > size)
            break;
        uint32_t value = 0;
        for (int k = 0; k < n; ++k)
            value |= uint32_t(d[i + 1 + size_t(k)]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) { // global
            switch (tag) {
            case 7:
                g.reportSize = value;
                break;
            case 8:
                g.reportId = value;
                break;
            case 9:
                g.reportCount = value;
                break;
            case 10:
                stack.push_back(g);
                break;
            case 11:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        } else if (type == 0) { // main
            const int kind = tag == 8 ? 0 : tag == 9 ? 1 : tag == 11 ? 2 : -1;
            if (kind >= 0)
                bits[kind][g.reportId] += uint64_t(g.reportSize) * g.reportCount;
        }
        i += 1 + size_t(n);
    }
    int len[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        uint64_t most = 0;
        for (const auto &entry : bits[k])
            most = std::max(most, entry.second);
        // Rounds up to whole bytes and adds the id byte: 64 fields of 8 bits are 512 bits, hence
        // 65.
        if (most > 0)
            len[k] = int(std::min<uint64_t>((most + 7) / 8 + 1, 1 << 16));
    }
    return ReportLengths{len[0], len[1], len[2]};
}

// reportSize excludes the id byte, which ReportLengths counts: an output length of 65 corresponds
// to a reportSize of 64.
std::vector<std::vector<uint8_t>> outputReports(uint8_t reportId, int reportSize, const std::vector<uint8_t> &bytes)
{
    std::vector<std::vector<uint8_t>> reports;
    if (reportSize <= 0)
        return reports;
    // With reportSize 8, ten bytes make two reports of 9 bytes, the second holding 2 data bytes
    // and 6 zeros.
    for (size_t pos = 0; pos < bytes.size(); pos += size_t(reportSize)) {
        std::vector<uint8_t> r(size_t(reportSize) + 1, 0);
        r[0] = reportId;
        const size_t n = std::min(bytes.size() - pos, size_t(reportSize));
        std::copy(bytes.begin() + long(pos), bytes.begin() + long(pos + n), r.begin() + 1);
        reports.push_back(std::move(r));
    }
    return reports;
}

std::vector<int16_t> inputData(const uint8_t *report, int n, int inputReportLength, bool strip)
{
    int start = 0;
    int end = n;
    if (strip) {
        if (n == inputReportLength)
            start = 1;
        // {0, 0x41, 0, 0} at full length becomes {0x41}; an all-zero report keeps one zero.
        while (end - start > 1 && report[end - 1] == 0)
            --end;
    }
    std::vector<int16_t> data;
    for (int i = start; i < end; ++i)
        data.push_back(int16_t(report[i]));
    return data;
}

} // namespace sio::hid
