#pragma once
// Registers the module and panel types of every subsystem with the type
// registry; the program calls it once at start-up, before the first project.
void registerTorkwinTypes();
