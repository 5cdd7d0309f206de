#pragma once
// Where a port name given on a command line leads on this system.
#include <string>

namespace ulfwupdate {

// The folder of port links: $TORKWIN_SERIAL_DIR, else
// $XDG_CONFIG_HOME/Torkwin/ports (XDG_CONFIG_HOME defaulting to ~/.config).
std::string serialPortFolder();

// The device path behind a port name. A leading "\\.\" is dropped; a name
// linked in the port folder ("COM3 -> /dev/ttyUSB0") leads to its link;
// "COMn" without a link is /dev/ttyS<n-1>; anything else is a path as given.
std::string serialPortDevicePath(const std::string &port);

} // namespace ulfwupdate
