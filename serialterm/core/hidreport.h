#pragma once
// HID report helpers of the HID device link: report lengths from the
// report descriptor, output reports from transmit data, and the data of an
// input report.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sio::hid {

// Report lengths in bytes as the Windows HID class gives them: the longest
// report of each kind plus one byte for the report id, whether or not the
// device numbers its reports. 0 for a kind the device does not have.
struct ReportLengths {
    int input = 0;
    int output = 0;
    int feature = 0;
};
ReportLengths reportLengths(const uint8_t *descriptor, size_t size);

// The output reports for bytes: the report id followed by up to reportSize
// data bytes, padded with zero bytes to reportSize + 1 bytes.
std::vector<std::vector<uint8_t>> outputReports(uint8_t reportId, int reportSize, const std::vector<uint8_t> &bytes);

// The record data of an input report of n bytes. In strip mode a report of
// the full input length loses its report id byte, then trailing zero bytes
// are dropped as long as more than one byte remains.
std::vector<int16_t> inputData(const uint8_t *report, int n, int inputReportLength, bool strip);

} // namespace sio::hid
