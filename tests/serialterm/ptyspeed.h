#pragma once
// The output speed set on a terminal device as a number, for every rate
// (also those set through the termios2 interface): read from a descriptor
// of its own on the device path; 0 when it cannot be read.
#include <string>

unsigned terminalSpeed(const std::string &devicePath);
