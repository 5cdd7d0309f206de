#pragma once
// What the system tells about the device behind a serial port, in place of
// a device manager's friendly name.
#include <string>

namespace ulfwupdate {

// The kernel's name of a terminal device path: /dev/ttyUSB0 -> "ttyUSB0",
// /dev/pts/3 -> "pts!3" (as the class folder spells nested names). Links
// are followed; an empty text when the path does not exist.
std::string ttyClassName(const std::string &devicePath);

// The friendly name of the terminal <name> under <sysfsRoot>/class/tty:
// "USB Serial Port (<name>)" for a port of a USB serial converter driver,
// followed by the USB interface, product and maker texts of the device.
// Empty for a terminal without a device behind it.
std::string ttyFriendlyName(const std::string &sysfsRoot, const std::string &name);

// Whether a friendly name belongs to an adapter the updater recognises.
bool isAdapterFriendlyName(const std::string &friendlyName);

} // namespace ulfwupdate
