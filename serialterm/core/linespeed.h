#pragma once
// Any baud rate on a serial line through the kernel's termios2 interface:
// the standard rates as their B constants (so that other programs read them
// as usual), every other rate (14400, 31250, 250000, ...) as BOTHER. Shared
// by the core library's ports and the console tools.
//
// Kept free of <termios.h>: the kernel's termios2 header cannot share a
// translation unit with it.

namespace sio {

// Sets input and output speed and reads back what the driver settled on.
// False with errno set when the driver refuses the rate or settles more
// than 3 % away from it (EINVAL); the previous speed is then back in force.
// Speed 0 is refused (EINVAL): on a terminal it would mean hang-up.
bool setLineSpeed(int fd, unsigned baud);

// The output speed currently set on the line, 0 when it cannot be read.
unsigned lineSpeed(int fd);

} // namespace sio
