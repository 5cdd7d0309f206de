#pragma once
// The one port map of the system: how a port name of the Windows world
// ("COM3") becomes a device path here.
//
// "COMn" is the link named "COMn" in the port folder ($TORKWIN_SERIAL_DIR,
// else $XDG_CONFIG_HOME/Torkwin/ports, else ~/.config/Torkwin/ports) when
// that link exists, otherwise /dev/ttyS<n-1>. Any other text is taken as a
// device path as it stands.
#include <string>

namespace sio {

// The folder where users link COMn names to devices.
std::string serialPortFolder();

// Device path of COM<comNumber> (1-based); empty for a number below 1.
std::string comPortPath(int comNumber);

// Device path for a port given as text: "COMn" (any letter case) through the
// map, anything else unchanged.
std::string serialPortPath(const std::string &name);

// The folder where named pipes live as AF_UNIX sockets: $TORKWIN_PIPE_DIR,
// else $XDG_RUNTIME_DIR, else /tmp.
std::string pipeFolder();

// Socket path of a named pipe given in the Windows form "\\.\pipe\NAME"
// (or as a bare NAME): the folder above plus NAME. An absolute path is
// taken as it stands.
std::string pipeSocketPath(const std::string &pipeName);

} // namespace sio
