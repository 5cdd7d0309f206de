#pragma once
// Enters the CANopen module types into the type registry.
void registerCanOpenTypes();
