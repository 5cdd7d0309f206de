#pragma once
// The one check of what a remote peer asks for, made where the remote
// control hands a message on (towards its slaves as a server, towards its
// master as a client). A peer reaches module requests, never code and never
// files outside the open project's folder:
//   - a script start may not carry script text or a script file (a peer
//     may start and stop the module's own configured script);
//   - a property that names a file or a script cannot be set;
//   - paths in download, recording, block-download and serial-terminal
//     requests must stay inside the project's folder;
//   - the serial-terminal module's environment read is refused;
//   - a message wrapped for a node to send on is checked like the rest.
// The remote control answers a refused request TS_REJECT and notes the
// reason in its log; what it hands on is marked TorkMessage::fromPeer.
#include "core/torkmessage.h"

#include <QString>

// The reason the request is refused, or an empty text when it may be handed
// on. projectFolder is the folder relative paths are resolved in.
QString peerRequestRefusal(const TorkMessage &msg, const QString &projectFolder);
