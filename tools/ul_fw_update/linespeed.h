#pragma once
// Any baud rate on a serial line, also those without a B constant
// (250000, 3000000 on every driver that can).

namespace ulfwupdate {

// Sets input and output speed; false with errno set when the driver refuses.
// Speed 0 is refused (EINVAL): on a terminal it would mean hang-up.
bool setLineSpeed(int fd, unsigned baud);

// The output speed currently set on the line, 0 when it cannot be read.
unsigned lineSpeed(int fd);

} // namespace ulfwupdate
