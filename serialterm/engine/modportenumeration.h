#pragma once
// The serial ports of the machine with a short description of each, for
// the built-in variable "SERNOVA_PORTLIST", and the availability test of
// one port. Ports are named as the system's one port map names them: COMn
// is the link COMn of the port folder when there is one, else
// /dev/ttyS<n-1>.
//
// A port counts when its link's target exists, or, without a link, when the
// kernel reports a UART behind /dev/ttyS<n-1> (sysfs "type" not 0), so that
// the sixteen or more ttyS nodes every kernel makes do not show as phantom
// ports. Only reads; never opens a port.
#include <array>
#include <string>

namespace snv {
namespace modPortEnumeration {

// One slot per port number 1..256 (slot n-1); empty means no entry.
using PortTable = std::array<std::string, 256>;

// Lines "COMn  (description)", each ended by CR LF: every link of the port
// folder whose target exists, described by the target's device name and,
// for a USB serial adapter, its product or maker; then the ttyS ports with
// a UART for the numbers without a link.
std::string enumeratePorts();
// Spreads a port list over the slots; a later line for a number replaces an
// earlier one, a line without a blank after the number is skipped.
void portListToTable(const std::string &portList, PortTable &table);
// The value of "SERNOVA_PORTLIST": every non-empty slot of the enumerated
// list in port-number order, each followed by CR LF.
std::string portListText();

// Whether COMn exists (n 1..256).
bool isPortAvailable(int portNumber);

// The root of the kernel's device tree ("/sys"); tests give a tree of
// their own. An empty text restores "/sys". Process-wide.
void setSysfsRoot(const std::string &root);
std::string sysfsRoot();

} // namespace modPortEnumeration
} // namespace snv
