#pragma once
// Checks on what a server, a catalogue or a downloaded archive may make the
// program do: credentials travel only over https or to this machine, names
// taken from downloaded data never leave their target folder, and files are
// compared with the checksums a catalogue gives for them.
#include <QString>

class QUrl;

// True for https, and for any scheme to a loopback host (localhost,
// 127.0.0.0/8, ::1): the only places a password is sent to.
bool credentialsAllowedFor(const QUrl &url);
// True when the URL goes over https or stays on this machine, so what it
// delivers cannot have been changed on the way.
bool isTrustedTransport(const QUrl &url);

// True when the text can stand as one file or folder name inside a target
// folder: not empty, not "." or "..", without "/", "\" or control
// characters.
bool isSafeDataName(const QString &name);
// The name with "/", "\" and control characters replaced by "_"; a name
// that is then empty, "." or ".." becomes the fallback.
QString safeFolderName(const QString &name, const QString &fallback);

// The SHA-256 of a file as lower-case hex; empty when it cannot be read.
QString sha256OfFile(const QString &path);

// Unpacks an archive into the target folder without letting any entry land
// outside it: the archive's listing must hold only relative names without
// "..", it is unpacked into a fresh folder below stagingParent, the result
// must hold only plain folders and regular files (no links), and those are
// then copied into the target folder, replacing files of the same name.
// The staging folder is removed again. False when any step fails or the
// archive is refused.
bool extractArchiveInside(const QString &archive, const QString &targetFolder, const QString &stagingParent);
