#pragma once
// Drive access keys are secrets: they never appear in a debug log and are
// never written into a project.
#include <QString>

class TorkModule;

// Masks the key wherever a debug log line holds it as a number of its own:
// the text as given (trimmed, any letter case) and its decimal form; and
// masks the data bytes of every CAN frame in the line ("605h,8,...") that
// carries the key's little-endian bytes (at least two of them). A
// text that is no number, or the key 0 (no key), registers nothing. Each
// form is registered once per process. Any thread.
void registerAccessKeySecret(const QString &keyText);

// Keeps the module's "AccessKeySet" in memory only: the key the user set
// and the result the drive gave are never written into the project.
// Modules with access keys call it before they declare the property.
void keepAccessKeysOutOfProject(TorkModule *module);
