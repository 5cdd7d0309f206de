#pragma once
// What a remote peer may not ask of a module, as far as a single message
// tells: the rules that the remote control applies to everything it hands
// on, and that a module applies again to a request marked as coming from a
// peer (TorkMessage::fromPeer). Pure functions, no state.
#include <QString>

// True for a property that names a file, a folder or a script, or holds
// script text (ScriptFileName, Script, ConfigFilePath, ...): a peer may
// read such a property but never set it, since the module would later
// read, write or run what it names.
bool namesFileOrScript(const QString &propertyKey);

// The refusal of a property write by a peer, or an empty text when the
// write may go on.
QString peerPropertyRefusal(const QString &propertyKey);
