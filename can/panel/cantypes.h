#pragma once
// Registers the CAN interface module and panel types ("canusb",
// "quendal") and the CAN monitor and sender panels ("canmonitor",
// "cansender") with the project's type registry. The program calls it once
// at start-up, before the first project is created; calling it again
// changes nothing.
void registerCanTypes();
