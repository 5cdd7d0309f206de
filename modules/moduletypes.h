#pragma once
// Registers the auxiliary module types ("remotecontrol", "joystick",
// "commchannel", "drive_xenax", "testcycle", "sernova") and the
// remote-control and test cycle panels with the project's type registry.
// The program calls it once at start-up, before the first project is created; calling it again
// changes nothing.
void registerModuleTypes();
