#pragma once
// Registers the content types of the drive commissioning panels with the
// type registry ("drive_canopen_objects": the object dictionary editor;
// "nodeconfig": the parameter editor; "netmanager": the network manager).
void registerDrivePanelTypes();
