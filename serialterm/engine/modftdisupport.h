#pragma once
// Texts of the status codes of the FTDI driver library, as the tap and
// monitoring-device channels report them.
#include <cstdint>
#include <string>

namespace snv {
namespace modFTDISupport {

// The text of an FTDI status code (10001: the core library's own code for
// a missing driver); the empty text for any other code.
std::string ftdiStatusText(int32_t code);

} // namespace modFTDISupport
} // namespace snv
