#pragma once
// Registers the auxiliary module types ("remotecontrol", "joystick",
// "commchannel") and the remote-control panel with the
// project's type registry. The program calls it once at start-up, before
// the first project is created; calling it again changes nothing.
void registerModuleTypes();
